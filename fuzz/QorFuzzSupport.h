// What the fuzz targets share: the check of a property, a directory of the target's own, and
// automation strings from UTF-8.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "QorSystem.h"
#include "QorUnicodeString.h"

// When the property does not hold, says which one and stops, so that libFuzzer keeps the
// input that broke it.
#define QOR_FUZZ_CHECK(condition)                                                           \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

// A fresh directory named after `target`, in memory where the system has a memory file
// system (making and removing files on a disk would slow every input down), removed with
// all it holds when the process ends.
inline const std::string& QorFuzzDirectory(const char* target) {
  static std::string directory;
  const bool memory = ::access("/dev/shm", W_OK | X_OK) == 0;
  std::string pattern =
      std::string(memory ? "/dev/shm" : QorGetTempDirectory()) + "/qor-fuzz-" + target + "-XXXXXX";
  QOR_FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  directory = pattern;
  std::atexit([] { QorDeleteDirectory(directory.c_str()); });
  return directory;
}

// A new automation string; the caller frees it.
inline BSTR QorFuzzText(const std::string& utf8) {
  BSTR text = QorUnicodeString(utf8.c_str()).ConvertToBSTR();
  QOR_FUZZ_CHECK(text != nullptr);
  return text;
}
