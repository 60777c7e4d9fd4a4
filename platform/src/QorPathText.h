// Splitting path text, shared by the path primitives and the system-specific code.
#pragma once

#include <cstddef>
#include <string_view>

// Where the directory part and the last component of a path lie. `rooted` means the
// directory part is the root, a single separator (also for "//" or "//etc").
struct QorPathParts {
  std::size_t directoryLength = 0;
  bool rooted = false;
  std::size_t lastBegin = 0;
  std::size_t lastLength = 0;
};

// Trailing separators are ignored ("a/b/" gives "a" and "b"), doubled ones count as one;
// "" gives "" and "", a path made only of separators gives the root and "".
template <class Char>
QorPathParts QorSplitPathText(std::basic_string_view<Char> path, Char slash) {
  QorPathParts parts;
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == slash) {
    --end;
  }
  if (end == 0) {
    parts.rooted = !path.empty();
    return parts;
  }
  const std::size_t separator = path.rfind(slash, end - 1);
  if (separator == std::basic_string_view<Char>::npos) {
    parts.lastLength = end;
    return parts;
  }
  parts.lastBegin = separator + 1;
  parts.lastLength = end - parts.lastBegin;
  std::size_t directoryEnd = separator;
  while (directoryEnd > 0 && path[directoryEnd - 1] == slash) {
    --directoryEnd;
  }
  parts.rooted = directoryEnd == 0;
  parts.directoryLength = directoryEnd;
  return parts;
}

// The separator that the path-text primitives use: the native one, or the one a test set
// with QorSetSlashForTest.
char16_t QorReportedSlash();
// The system's own file separator and path-list separator.
const char* QorNativeSlash();
