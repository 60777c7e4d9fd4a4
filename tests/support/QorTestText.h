// Automation strings in tests: one made for a call and freed after it, and one handed out
// by an operation, taken back as UTF-8.
#pragma once

#include <string>

#include "QorBSTR.h"
#include "QorUnicodeString.h"

class QorTestBSTR {
 public:
  explicit QorTestBSTR(const char* utf8) : text_(QorUnicodeString(utf8).ConvertToBSTR()) {}
  explicit QorTestBSTR(const std::string& utf8) : QorTestBSTR(utf8.c_str()) {}
  ~QorTestBSTR() { QorFreeString(text_); }
  QorTestBSTR(const QorTestBSTR&) = delete;
  QorTestBSTR& operator=(const QorTestBSTR&) = delete;
  const BSTR& get() const { return text_; }

 private:
  BSTR text_;
};

// Frees the string; its text as UTF-8.
inline std::string QorTakeString(BSTR text) {
  QorUnicodeString value;
  value.BuildFromBSTR(text);
  QorFreeString(text);
  return value.CastToCharPtr();
}
