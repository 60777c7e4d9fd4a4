// Path splitting and making, with either separator: the properties the folder tree relies on.
// Splitting a made path gives back its parts; repeated splitting ends at the root or at an
// empty directory part, every step shorter than the last; the two splitting functions agree,
// also when the output is the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "QorFuzzSupport.h"
#include "QorSystem.h"
#include "QorTestHooks.h"
#include "QorUnicodeString.h"

namespace {

QorUnicodeString Text(const std::u16string& wide) {
  QorUnicodeString text;
  QOR_FUZZ_CHECK(text.BuildFromWChar(wide.data(), static_cast<int>(wide.size())) >= 0);
  return text;
}

struct Split {
  std::u16string directory;
  std::u16string last;
};

Split SplitOf(const std::u16string& path) {
  QorUnicodeString directory("sentinel");
  QorUnicodeString last("sentinel");
  QOR_FUZZ_CHECK(QorSplitPath(Text(path), directory, &last) >= 0);
  QorUnicodeString directoryEx;
  QorUnicodeString lastEx;
  QOR_FUZZ_CHECK(QorSplitPathEx(Text(path), directoryEx, &lastEx) >= 0);
  QOR_FUZZ_CHECK(directoryEx == directory && lastEx == last);
  // The path itself as the output.
  QorUnicodeString inPlace = Text(path);
  QOR_FUZZ_CHECK(QorSplitPath(inPlace, inPlace, nullptr) >= 0);
  QOR_FUZZ_CHECK(inPlace == directory);
  return {directory.Wide(), last.Wide()};
}

std::u16string Made(const std::u16string& directory, const std::u16string& component) {
  QorUnicodeString made = Text(directory);
  QOR_FUZZ_CHECK(QorMakePath(made, Text(component)) >= 0);
  return made.Wide();
}

std::u16string WithoutTrailing(std::u16string text, char16_t slash) {
  while (!text.empty() && text.back() == slash) text.pop_back();
  return text;
}

void CheckSplit(const std::u16string& path, char16_t slash) {
  const std::u16string root(1, slash);
  std::u16string current = path;
  for (std::size_t step = 0;; ++step) {
    QOR_FUZZ_CHECK(step <= path.size() + 1);
    const Split parts = SplitOf(current);
    QOR_FUZZ_CHECK(parts.last.find(slash) == std::u16string::npos);
    QOR_FUZZ_CHECK(current.compare(0, parts.directory.size(), parts.directory) == 0);
    if (!parts.last.empty()) {
      // The last component ends the path, bar trailing separators.
      const std::u16string trimmed = WithoutTrailing(current, slash);
      QOR_FUZZ_CHECK(
          trimmed.size() >= parts.last.size() &&
          trimmed.compare(trimmed.size() - parts.last.size(), parts.last.size(), parts.last) == 0);
      const Split again = SplitOf(Made(parts.directory, parts.last));
      QOR_FUZZ_CHECK(again.directory == parts.directory && again.last == parts.last);
    }
    if (parts.directory == current) {
      // Only the two ends split into themselves, and they have no last component.
      QOR_FUZZ_CHECK(current.empty() || current == root);
      QOR_FUZZ_CHECK(parts.last.empty());
      return;
    }
    current = parts.directory;
  }
}

void CheckMade(const std::u16string& directory, const std::u16string& component, char16_t slash) {
  const std::u16string made = Made(directory, component);
  if (component.empty()) {
    QOR_FUZZ_CHECK(made == directory);
    return;
  }
  if (component.find(slash) != std::u16string::npos) return;
  const Split parts = SplitOf(made);
  QOR_FUZZ_CHECK(parts.last == component);
  const std::u16string trimmed = WithoutTrailing(directory, slash);
  const std::u16string expected =
      directory.empty() ? u"" : (trimmed.empty() ? std::u16string(1, slash) : trimmed);
  QOR_FUZZ_CHECK(parts.directory == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool backslash = input.ConsumeBool();
  QorSetSlashForTest(backslash ? "\\" : nullptr);
  const char16_t slash = backslash ? u'\\' : u'/';
  // Texts come as UTF-8, so that separators are easy to reach; bytes that are no UTF-8 give
  // escaped characters.
  const std::string first = input.ConsumeRandomLengthString(512);
  const std::string second = input.ConsumeRemainingBytesAsString();
  const std::u16string directory = QorNarrowToWide(first.data(), first.size());
  const std::u16string component = QorNarrowToWide(second.data(), second.size());
  CheckSplit(directory, slash);
  CheckSplit(component, slash);
  CheckMade(directory, component, slash);
  return 0;
}
