/*
 * Pins down how path text is split, joined and tested for being absolute, working on strings
 * alone. Tables drive the split and join tests row by row, while further tests feed one function's
 * result into the next, as when a split must undo a join. The separator is state shared by these
 * functions: one fixture switches it to a backslash through a test hook and restores it
 * afterwards, so the other tests can count on the forward slash.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "QorResult.h"
#include "QorScriptEnvironment.h"
#include "QorSystem.h"
#include "QorTestHooks.h"

namespace {

// One row: path goes in, directory and last are the expected outputs. The name ends up in the
// test's name, so it must be unique within the table.
struct SplitCase {
  const char* name;
  const char* path;
  const char* directory;
  const char* last;
};

class QorSplitPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(QorSplitPathTest, SplitsOffTheLastComponent) {
  const SplitCase& c = GetParam();
  // Both outputs start with other text, so a row that expects "" passes only if the function
  // really writes the empty string.
  QorUnicodeString directory("sentinel");
  QorUnicodeString last("sentinel");
  EXPECT_EQ(QorSplitPath(c.path, directory, &last), S_OK);
  EXPECT_EQ(directory, c.directory);
  EXPECT_EQ(last, c.last);

  QorUnicodeString directoryEx("sentinel");
  EXPECT_EQ(QorSplitPathEx(c.path, directoryEx, nullptr), S_OK);
  EXPECT_EQ(directoryEx, c.directory);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, QorSplitPathTest,
    ::testing::Values(SplitCase{"Empty", "", "", ""}, SplitCase{"Root", "/", "/", ""},
                      SplitCase{"DoubledRoot", "//", "/", ""}, SplitCase{"Name", "a", "", "a"},
                      SplitCase{"NameWithTrailingSlash", "a/", "", "a"},
                      SplitCase{"Relative", "a/b", "a", "b"},
                      SplitCase{"TrailingSlash", "a/b/", "a", "b"},
                      SplitCase{"DoubledInside", "a//b", "a", "b"},
                      SplitCase{"DoubledKeptFurtherUp", "a//b/c", "a//b", "c"},
                      SplitCase{"BelowRoot", "/etc", "/", "etc"},
                      // A child built as "/" + "/" + name still belongs to the root.
                      SplitCase{"ChildOfRootFolder", "//etc", "/", "etc"},
                      SplitCase{"Absolute", "/usr/lib/x.so", "/usr/lib", "x.so"},
                      SplitCase{"BackslashIsAName", "a\\b", "", "a\\b"},
                      SplitCase{"Dots", "a/./..", "a/.", ".."}),
    [](const auto& info) { return std::string(info.param.name); });

// Splitting repeatedly ends in "" for a relative path and in "/" for an absolute one.
TEST(QorSplitPath, RepeatedSplittingEndsAtEmptyOrRoot) {
  for (const auto& [path, end, components] :
       {std::tuple{"a/b//c/", "", 3}, std::tuple{"/usr//lib/", "/", 2}}) {
    // For "a/b//c/" rest becomes "a/b", "a" and "", with c, b and a counted; for "/usr//lib/" it
    // becomes "/usr" and "/", with lib and usr counted.
    QorUnicodeString rest(path);
    int count = 0;
    // The bound turns a split that never settles into a failed comparison instead of an endless
    // loop.
    for (int guard = 0; guard < 10; ++guard) {
      QorUnicodeString directory;
      QorUnicodeString last;
      ASSERT_EQ(QorSplitPathEx(rest, directory, &last), S_OK);
      if (last.GetLengthInChar() > 0) ++count;
      // Splitting "" or "/" gives the same directory back and an empty last component, so this
      // final round adds nothing to the count.
      if (directory == rest || rest.GetLengthInChar() == 0) break;
      rest = directory;
    }
    EXPECT_EQ(rest, end) << path;
    EXPECT_EQ(count, components) << path;
  }
}

TEST(QorSplitPath, OutputMayBeTheInput) {
  QorUnicodeString path("a/b");
  // Input and output are one object, so the result may not depend on input that has already been
  // overwritten.
  EXPECT_EQ(QorSplitPath(path, path, nullptr), S_OK);
  EXPECT_EQ(path, "a");
  QorUnicodeString other("x/y");
  QorUnicodeString directory;
  EXPECT_EQ(QorSplitPath(other, directory, &other), S_OK);
  EXPECT_EQ(directory, "x");
  EXPECT_EQ(other, "y");
}

struct MakeCase {
  const char* name;
  const char* directory;
  const char* component;
  const char* expected;
};

class QorMakePathTest : public ::testing::TestWithParam<MakeCase> {};

TEST_P(QorMakePathTest, JoinsWithOneSeparator) {
  const MakeCase& c = GetParam();
  QorUnicodeString path(c.directory);
  EXPECT_EQ(QorMakePath(path, c.component), S_OK);
  EXPECT_EQ(path, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, QorMakePathTest,
    ::testing::Values(MakeCase{"Plain", "a", "b", "a/b"}, MakeCase{"AfterRoot", "/", "tmp", "/tmp"},
                      MakeCase{"AfterTrailingSlash", "/usr/", "lib", "/usr/lib"},
                      MakeCase{"ComponentWithLeadingSlash", "a", "/b", "a/b"},
                      MakeCase{"EmptyDirectory", "", "b", "b"},
                      MakeCase{"EmptyComponent", "a", "", "a"},
                      MakeCase{"BackslashIsNoSeparator", "a\\", "b", "a\\/b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QorMakePath, SplitUndoesMake) {
  // None of these folders but the root ends in a slash: "a/" would join to "a/name" and come back
  // as "a".
  for (const char* folder : {"/", "/usr", "a", "a/b"}) {
    QorUnicodeString path(folder);
    ASSERT_EQ(QorMakePath(path, "name"), S_OK);
    QorUnicodeString directory;
    QorUnicodeString last;
    ASSERT_EQ(QorSplitPath(path, directory, &last), S_OK);
    EXPECT_EQ(directory, folder);
    EXPECT_EQ(last, "name");
  }
}

// Zero means absolute and any other value means not, the reverse of a truth value. Null counts as
// not absolute.
TEST(QorIsAbsolutePath, OnlyALeadingSlash) {
  EXPECT_EQ(QorIsAbsolutePath("/", 0), 0);
  EXPECT_EQ(QorIsAbsolutePath("/tmp/x", 0), 0);
  EXPECT_NE(QorIsAbsolutePath("tmp/x", 0), 0);
  EXPECT_NE(QorIsAbsolutePath("", 0), 0);
  EXPECT_NE(QorIsAbsolutePath("\\tmp", 0), 0);
  EXPECT_NE(QorIsAbsolutePath(nullptr, 0), 0);
}

// With a backslash reported, the path text follows it, as on a backslash-native system.
class QorPathTextWithBackslash : public ::testing::Test {
 protected:
  void SetUp() override { QorSetSlashForTest("\\"); }
  // Runs even when an assertion has ended the test early; without it the backslash would stay in
  // force for later tests.
  void TearDown() override { QorSetSlashForTest(nullptr); }
};

TEST_F(QorPathTextWithBackslash, SplitMakeAndAbsoluteUseIt) {
  EXPECT_EQ(QorScriptEnvironment::GetSlash(), "\\");
  QorUnicodeString directory;
  QorUnicodeString last;
  // Here "/" is an ordinary character, so "x/y" is one component. The doubled backslash stays
  // because the split happens further on; the next split falls right on it and leaves the
  // one-character root.
  EXPECT_EQ(QorSplitPath("\\\\etc\\x/y", directory, &last), S_OK);
  EXPECT_EQ(directory, "\\\\etc");
  EXPECT_EQ(last, "x/y");
  EXPECT_EQ(QorSplitPath("\\\\etc", directory, &last), S_OK);
  EXPECT_EQ(directory, "\\");
  EXPECT_EQ(last, "etc");
  QorUnicodeString path("\\");
  EXPECT_EQ(QorMakePath(path, "tmp"), S_OK);
  EXPECT_EQ(path, "\\tmp");
  EXPECT_EQ(QorMakePath(path, "x"), S_OK);
  EXPECT_EQ(path, "\\tmp\\x");
  EXPECT_EQ(QorIsAbsolutePath("\\tmp", 0), 0);
  EXPECT_NE(QorIsAbsolutePath("/tmp", 0), 0);
}

TEST_F(QorPathTextWithBackslash, RestoringGivesTheNativeSlash) {
  QorSetSlashForTest(nullptr);
  EXPECT_EQ(QorScriptEnvironment::GetSlash(), "/");
  QorUnicodeString path("a");
  EXPECT_EQ(QorMakePath(path, "b"), S_OK);
  EXPECT_EQ(path, "a/b");
}

}  // namespace
