// "Do not overwrite" holds at the open that makes the file: a file that another process makes
// between the root's existence test and that open is never emptied or replaced, and the
// call fails saying why.
#include <gtest/gtest.h>

#include <string>

#include "QorAutoRelease.h"
#include "QorErrorDescription.h"
#include "QorIAFile.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorTestFiles.h"
#include "QorTestHooks.h"
#include "QorTestLimit.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"

namespace {

// The text differs from the source file's "copied", so the assertions can tell whose content
// survived.
void MakeRacingFile(int, const char* name) { QorWriteTestFile(name, "made in between"); }

class QorNoOverwriteClientTest : public ::testing::Test {
 protected:
  QorNoOverwriteClientTest() {
    QorWriteTestFile(temp.Child("source"), "copied");
    EXPECT_EQ(QorIAFileSystemImpl::CreateFileSystem(fs.out()), S_OK);
  }
  ~QorNoOverwriteClientTest() override {
    // A hook still armed when a test ends early would otherwise reach into a later test.
    QorBeforeNextCreateForTest(nullptr);
    // Members are destroyed only after this body, so the root must be let go here or it would
    // still count as live.
    fs.reset();
    EXPECT_EQ(QorLiveTieCount(), 0);
  }

  QorTempDirectory temp;
  QorAutoRelease<QorIAFileSystem> fs;
};

TEST_F(QorNoOverwriteClientTest, AFileMadeInBetweenIsKept) {
  const std::string created = temp.Child("created");
  // Nothing exists at this path when the call starts, so the refusal has to come from the open
  // itself.
  QorBeforeNextCreateForTest(MakeRacingFile);
  QorAutoRelease<QorIAFile> file;
  HRESULT rc = fs->CreateFileW(QorTestBSTR(created).get(), VARIANT_FALSE, file.out());
  EXPECT_EQ(rc, E_FILE_EXISTS);
  EXPECT_FALSE(file);
  EXPECT_STREQ(QorGetErrorReason(rc), "the file exists and overwrite is false");
  EXPECT_EQ(QorReadTestFile(created), "made in between");

  const std::string copied = temp.Child("copied");
  QorBeforeNextCreateForTest(MakeRacingFile);
  rc = fs->CopyFileW(QorTestBSTR(temp.Child("source")).get(), QorTestBSTR(copied).get(),
                     VARIANT_FALSE);
  EXPECT_EQ(rc, E_FILE_EXISTS);
  // The code is the same as for the refused create, but the reason must now be the copy's own.
  EXPECT_STREQ(QorGetErrorReason(rc), "the destination exists and overwrite is false");
  EXPECT_EQ(QorReadTestFile(copied), "made in between");

  // Allowed to overwrite, both replace what they find.
  QorBeforeNextCreateForTest(MakeRacingFile);
  EXPECT_EQ(fs->CopyFileW(QorTestBSTR(temp.Child("source")).get(),
                          QorTestBSTR(temp.Child("replaced")).get(), VARIANT_TRUE),
            S_OK);
  // Replacing must also cut the old length: "copied" written over the 15 bytes of "made in
  // between" without truncation would read "copiedn between".
  EXPECT_EQ(QorReadTestFile(temp.Child("replaced")), "copied");
  QorBeforeNextCreateForTest(MakeRacingFile);
  EXPECT_EQ(fs->CreateFileW(QorTestBSTR(temp.Child("emptied")).get(), VARIANT_TRUE, file.out()),
            S_OK);
  EXPECT_EQ(QorReadTestFile(temp.Child("emptied")), "");
}

TEST_F(QorNoOverwriteClientTest, ADeviceIsNoSourceOfACopy) {
  const std::string copy = temp.Child("copy");
  // /dev/zero never ends, so a copy that did read it would stop at 1,048,576 bytes instead of
  // filling the disk.
  QorScopedLimit fileSize(RLIMIT_FSIZE, 1 << 20);
  const HRESULT rc =
      fs->CopyFileW(QorTestBSTR("/dev/zero").get(), QorTestBSTR(copy).get(), VARIANT_TRUE);
  EXPECT_EQ(rc, E_BAD_FILE_TYPE);
  EXPECT_STREQ(QorGetErrorReason(rc), "not a regular file");
  // Even with overwriting allowed, the refused copy leaves no empty destination behind.
  EXPECT_FALSE(QorTestPathExists(copy));
}

}  // namespace
