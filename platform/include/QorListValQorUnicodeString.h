// A list of strings by value, indexed from 1.
#pragma once

#include <vector>

#include "QorUnicodeString.h"

class QOR_PLATFORM_API QorListValQorUnicodeString {
 public:
  void Append(const QorUnicodeString& value);
  int Size() const;
  // Position from 1 to Size(). Out-of-range access is a programming error (checked by assert).
  QorUnicodeString& operator[](int position);
  const QorUnicodeString& operator[](int position) const;
  void RemoveAll();

 private:
  std::vector<QorUnicodeString> items_;
};
