// The script environment, the environment primitives and the level information.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>

#include "QorResult.h"
#include "QorScriptEnvironment.h"
#include "QorSystem.h"
#include "QorTestHooks.h"

namespace {

TEST(QorScriptEnvironment, ReportsTheSystem) {
  struct utsname name {};
  ASSERT_EQ(uname(&name), 0);
  // The expected name comes from uname itself, so the check holds on whichever Unix system runs
  // it.
  EXPECT_EQ(QorScriptEnvironment::GetOs(), name.sysname);
  EXPECT_EQ(QorScriptEnvironment::GetSlash(), "/");
  EXPECT_EQ(QorScriptEnvironment::GetSeparator(), ":");
}

TEST(QorGetTempDirectory, FollowsTmpdir) {
  ASSERT_EQ(setenv("TMPDIR", "/var/tmp/qor", 1), 0);
  EXPECT_STREQ(QorGetTempDirectory(), "/var/tmp/qor");
  // An empty TMPDIR counts as no TMPDIR: both this case and the unset one below must fall back to
  // /tmp.
  ASSERT_EQ(setenv("TMPDIR", "", 1), 0);
  EXPECT_STREQ(QorGetTempDirectory(), "/tmp");
  ASSERT_EQ(unsetenv("TMPDIR"), 0);
  EXPECT_STREQ(QorGetTempDirectory(), "/tmp");
}

TEST(QorGetEnv, ValueOrNull) {
  // A variable set to nothing gives an empty string, not null; null is kept for a variable that is
  // not set and for a null name.
  ASSERT_EQ(setenv("QOR_TEST_VARIABLE", "", 1), 0);
  ASSERT_NE(QorGetEnv("QOR_TEST_VARIABLE"), nullptr);
  EXPECT_STREQ(QorGetEnv("QOR_TEST_VARIABLE"), "");
  ASSERT_EQ(unsetenv("QOR_TEST_VARIABLE"), 0);
  EXPECT_EQ(QorGetEnv("QOR_TEST_VARIABLE"), nullptr);
  EXPECT_EQ(QorGetEnv(nullptr), nullptr);
}

TEST(QorGetQorIALevelInfo, BuildConstantsThenTestOverride) {
  QorIALevelInfo level;
  // The value -99 is none of the expected results, so a field the call leaves unwritten shows up.
  level.version = level.release = level.servicePack = -99;
  EXPECT_EQ(QorGetQorIALevelInfo(level), 0);
  EXPECT_EQ(level.version, 6);
  EXPECT_EQ(level.release, 423);
  EXPECT_EQ(level.servicePack, 1);

  // Callers read the service pack as the third 32-bit word.
  QorIALevelInfo planted;
  planted.servicePack = -7;
  // The second argument becomes the return value of the next query, here 5 in place of the 0
  // above.
  QorSetQorIALevelInfoForTest(planted, 5);
  QorIALevelInfo got;
  EXPECT_EQ(QorGetQorIALevelInfo(got), 5);
  std::int32_t words[3];
  std::memcpy(words, &got, sizeof(words));
  EXPECT_EQ(words[2], -7);
}

}  // namespace
