// A file or folder object's own name: its units in one block of the framework's allocator
// sized for them, so that an object and its name take two small blocks and no more.
#pragma once

#include <cstddef>
#include <string_view>

#include "QorUnicodeString.h"

class QorItemName {
 public:
  QorItemName() = default;
  // Throws std::bad_alloc when the memory cannot be had.
  explicit QorItemName(std::u16string_view text);
  ~QorItemName();
  QorItemName(const QorItemName&) = delete;
  QorItemName& operator=(const QorItemName&) = delete;
  void swap(QorItemName& other) noexcept;

  std::u16string_view View() const { return {text_, length_}; }
  std::size_t Length() const { return length_; }
  // The name as a string object. May throw std::bad_alloc.
  QorUnicodeString Text() const { return QorUnicodeString(View()); }

 private:
  char16_t* text_ = nullptr;
  std::size_t length_ = 0;
};
