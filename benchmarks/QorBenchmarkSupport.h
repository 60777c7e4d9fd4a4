// What the benchmark files share: a scratch directory, automation strings, releasing.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "QorBSTR.h"
#include "QorIATextStream.h"
#include "QorUnicodeString.h"

// A directory of its own under the temporary directory, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = std::filesystem::temp_directory_path() / "zandrel-bench-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A new automation string for the caller to free.
inline BSTR Text(const std::string& narrow) {
  return QorUnicodeString(narrow.c_str()).ConvertToBSTR();
}

// The middle value (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class T>
void Drop(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// A script's loop over a stream: while not at its end, read a line. The number of lines read.
inline long ReadEveryLine(QorIATextStream* stream) {
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  long lines = 0;
  while (stream->get_AtEndOfStream(atEnd) >= 0 && !atEnd) {
    BSTR line = nullptr;
    if (stream->ReadLine(line) < 0) break;
    QorFreeString(line);
    ++lines;
  }
  return lines;
}
