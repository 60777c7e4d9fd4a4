// Automation strings in tests: one made for a call and freed after it, and one handed out
// by an operation, taken back as UTF-8.
#pragma once

#include <string>

#include "QorBSTR.h"
#include "QorUnicodeString.h"

class QorTestBSTR {
 public:
  explicit QorTestBSTR(const char* utf8) : text_(QorUnicodeString(utf8).ConvertToBSTR()) {}
  // Every byte, zero bytes too.
  explicit QorTestBSTR(const std::string& utf8)
      : text_(QorNarrowToBSTR(utf8.data(), utf8.size())) {}
  // Exactly these characters, NULs and lone surrogates included.
  explicit QorTestBSTR(const std::u16string& text)
      : text_(QorAllocString(text.data(), static_cast<std::uint32_t>(text.size()))) {}
  ~QorTestBSTR() { QorFreeString(text_); }
  QorTestBSTR(const QorTestBSTR&) = delete;
  QorTestBSTR& operator=(const QorTestBSTR&) = delete;
  const BSTR& get() const { return text_; }

 private:
  BSTR text_;
};

// Frees the string; its text as UTF-8, zero characters included ("" when it has no UTF-8
// form).
inline std::string QorTakeString(BSTR text) {
  std::string narrow;
  QorWideToNarrow(text, QorStringLength(text), narrow);
  QorFreeString(text);
  return narrow;
}
