// What a C++ client learns of a failure beside its code: the reason and the path, read with
// QorGetErrorDescription right after the call, and gone once the next call begins.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QorAutoRelease.h"
#include "QorErrorDescription.h"
#include "QorIAFile.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFolder.h"
#include "QorIATextStream.h"
#include "QorTestFiles.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"

namespace {

class QorFailureReasonClientTest : public ::testing::Test {
 protected:
  // The tree folder is made first because the other entries lie in it. A constructor cannot use
  // ASSERT macros, which return from the function, so the result is checked with EXPECT.
  QorFailureReasonClientTest() {
    QorMakeTestDirectory(temp.Child("tree"));
    QorMakeTestDirectory(At("sub"));
    QorWriteTestFile(At("f.txt"), "x");
    QorWriteTestFile(At("sub/f.txt"), "y");
    EXPECT_EQ(QorIAFileSystemImpl::CreateFileSystem(fs.out()), S_OK);
  }
  ~QorFailureReasonClientTest() override {
    // Members are destroyed only after this body, so without the explicit reset the file system
    // itself would still be counted below.
    fs.reset();
    EXPECT_EQ(QorLiveTieCount(), 0);
  }
  std::string At(const std::string& relative) const { return temp.Child("tree/" + relative); }
  // In the table the returned holder is a temporary: it keeps the file alive during the failing
  // call and lets go before the description is read, so the description has to survive that
  // release.
  QorAutoRelease<QorIAFile> File(const std::string& relative) {
    QorAutoRelease<QorIAFile> file;
    EXPECT_EQ(fs->GetFile(QorTestBSTR(At(relative)).get(), file.out()), S_OK);
    return file;
  }
  QorAutoRelease<QorIAFolder> Folder(const std::string& relative) {
    QorAutoRelease<QorIAFolder> folder;
    EXPECT_EQ(fs->GetFolder(QorTestBSTR(At(relative)).get(), folder.out()), S_OK);
    return folder;
  }

  QorTempDirectory temp;
  QorAutoRelease<QorIAFileSystem> fs;
};

struct FailingCall {
  const char* name;
  HRESULT rc;
  std::string description;  // "TREE" stands for the tree's path
  std::function<HRESULT()> call;
};

TEST_F(QorFailureReasonClientTest, EachFailureSaysWhyUntilTheNextCall) {
  // The string lives until the end of the full expression that calls this, long enough for the
  // call that receives its pointer.
  auto path = [this](const std::string& relative) { return QorTestBSTR(At(relative)); };
  const FailingCall calls[] = {
      {"MissingFolder", E_FAIL, "TREE/missing: no such file or folder",
       [&] {
         // A plain pointer is enough here because the call is expected to fail and leave nothing
         // to release.
         QorIAFolder* folder = nullptr;
         return fs->GetFolder(path("missing").get(), folder);
       }},
      {"FileWithASlash", E_FAIL, "TREE/f.txt/: a file stands where a folder is needed",
       [&] {
         QorIAFile* file = nullptr;
         return fs->GetFile(path("f.txt/").get(), file);
       }},
      {"FolderAsFile", E_FAIL, "TREE/sub: is a folder, not a file",
       [&] {
         QorIAFile* file = nullptr;
         return fs->GetFile(path("sub").get(), file);
       }},
      {"CopyOntoItself", E_INVALIDARG, "TREE/f.txt: source and destination are the same file",
       [&] { return fs->CopyFileW(path("f.txt").get(), path("f.txt").get(), VARIANT_TRUE); }},
      {"CopyNoOverwrite", E_FAIL, "TREE/sub/f.txt: the destination exists and overwrite is false",
       [&] { return fs->CopyFileW(path("f.txt").get(), path("sub/f.txt").get(), VARIANT_FALSE); }},
      {"NoHoldingFolder", E_FILE_NOT_FOUND,
       "TREE/no/x: the folder that would hold it does not exist",
       [&] {
         QorIAFolder* folder = nullptr;
         return fs->CreateFolder(path("no/x").get(), folder);
       }},
      {"SameName", E_FAIL, "the new name is the old one",
       [&] { return File("f.txt")->put_Name(QorTestBSTR("f.txt").get()); }},
      {"NameTaken", E_FAIL,
       "TREE/sub/f.txt: something of that name exists in the destination folder",
       [&] { return File("f.txt")->Move(Folder("sub").get()); }},
      {"BadMode", E_FAIL,
       "Forreading: the mode is one of \"ForReading\", \"ForWriting\" or \"ForAppending\", "
       "spelled so",
       [&] {
         // The mode differs from an accepted one only by its lower-case r, which shows that case
         // matters.
         QorIATextStream* stream = nullptr;
         return File("f.txt")->OpenAsTextStream(QorTestBSTR("Forreading").get(), stream);
       }},
  };
  const std::string tree = temp.Child("tree");
  for (const FailingCall& c : calls) {
    SCOPED_TRACE(c.name);
    std::string expected = c.description;
    // Only a leading TREE is replaced; texts that begin otherwise, such as the one for SameName,
    // are compared as written.
    if (expected.compare(0, 4, "TREE") == 0) expected.replace(0, 4, tree);
    const HRESULT rc = c.call();
    // Stops the test on a wrong code, since the lookup below is made with rc and would say little
    // about the description.
    ASSERT_EQ(rc, c.rc);
    const char* description = QorGetErrorDescription(rc);
    // Has to be fatal, because building a std::string from a null pointer is undefined.
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(std::string(description), expected);
    // The next call, which succeeds, starts without it.
    VARIANT_BOOL exists = VARIANT_FALSE;
    EXPECT_EQ(fs->FolderExists(path("sub").get(), exists), S_OK);
    // Asks with the same code as before, so null means the stored reason is gone and not that
    // another code was looked up.
    EXPECT_EQ(QorGetErrorDescription(rc), nullptr);
  }
  // Nothing the failures touched changed.
  EXPECT_EQ(QorReadTestFile(At("f.txt")), "x");
  // CopyNoOverwrite and NameTaken both aim at this file; its content differs from that of the
  // source, so an overwrite would read "x" here.
  EXPECT_EQ(QorReadTestFile(At("sub/f.txt")), "y");
}

}  // namespace
