/*
 * A list of strings over a zero-based container, addressed by its callers with positions 1 to
 * Size().
 */
#include "QorListValQorUnicodeString.h"

#include <cassert>

void QorListValQorUnicodeString::Append(const QorUnicodeString& value) { items_.push_back(value); }

int QorListValQorUnicodeString::Size() const { return static_cast<int>(items_.size()); }

QorUnicodeString& QorListValQorUnicodeString::operator[](int position) {
  assert(position >= 1 && position <= Size());
  // Position 1 reads items_[0] and position Size() the last item; an empty list has no valid
  // position.
  return items_[static_cast<std::size_t>(position - 1)];
}

const QorUnicodeString& QorListValQorUnicodeString::operator[](int position) const {
  assert(position >= 1 && position <= Size());
  return items_[static_cast<std::size_t>(position - 1)];
}

void QorListValQorUnicodeString::RemoveAll() { items_.clear(); }
