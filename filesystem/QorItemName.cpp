/*
 * Copies a name's units into one exactly sized block, without a terminator.
 */
#include "QorItemName.h"

#include <cstring>
#include <new>
#include <utility>

#include "QorAllocator.h"

QorItemName::QorItemName(std::u16string_view text) {
  if (text.empty()) return;
  text_ = static_cast<char16_t*>(QorAllocateSized(text.size() * sizeof(char16_t)));
  if (!text_) throw std::bad_alloc();
  std::memcpy(text_, text.data(), text.size() * sizeof(char16_t));
  length_ = text.size();
}

QorItemName::~QorItemName() {
  // The size must equal the one allocated: three units give back 6 bytes.
  if (text_) QorDeallocateSized(text_, length_ * sizeof(char16_t));
}

void QorItemName::swap(QorItemName& other) noexcept {
  // Each length travels with its block, because the destructor computes the freed size from it.
  std::swap(text_, other.text_);
  std::swap(length_, other.length_);
}
