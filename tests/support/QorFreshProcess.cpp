#include "QorFreshProcess.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Runs `body` and prints its failures where the calling test shows them: the fresh
// process's own output of results is not read.
[[noreturn]] void RunAndExit(const std::function<void()>& body) {
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    body();
  }
  std::fflush(nullptr);
  int failures = 0;
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    ++failures;
    std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                 result.line_number(), result.message());
  }
  std::_Exit(failures ? 1 : 0);
}
}  // namespace

void QorRunInAFreshProcess(const std::function<void()>& body) {
  // The death test's style that starts the program again, rather than one that forks it
  // with everything settled so far.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndExit(body), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}
