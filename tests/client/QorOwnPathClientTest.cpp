// Every object stands for its own absolute path, as another module meets it: a call on an
// object never reaches another file, whatever happened to the tree around it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "QorAutoRelease.h"
#include "QorCallOnExit.h"
#include "QorIAFile.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFolder.h"
#include "QorIATextStream.h"
#include "QorTestFiles.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"

namespace {

// A tree, and a current directory holding files of the same names as the tree's.
class QorOwnPathClientTest : public ::testing::Test {
 protected:
  QorOwnPathClientTest() {
    QorMakeTestDirectory(temp.Child("tree"));
    QorMakeTestDirectory(temp.Child("tree/d"));
    QorWriteTestFile(temp.Child("tree/d/x.txt"), "in the tree");
    QorWriteTestFile(temp.Child("cwd/x.txt"), "in the current directory");
    EXPECT_EQ(QorIAFileSystemImpl::CreateFileSystem(fs.out()), S_OK);
  }
  ~QorOwnPathClientTest() override {
    fs.reset();
    EXPECT_EQ(QorReadTestFile(temp.Child("cwd/x.txt")), "in the current directory");
    EXPECT_EQ(QorLiveTieCount(), 0);
  }

  static std::string MadeDirectory(const std::string& path) {
    QorMakeTestDirectory(path);
    return path;
  }

  // A file object that lost its place: no path, and opening it for writing empties nothing.
  static void ExpectNamesNoFile(QorIAFile* file) {
    auto* sentinel = reinterpret_cast<BSTR>(0x1);
    BSTR path = sentinel;
    EXPECT_EQ(file->get_Path(path), E_FAIL);
    EXPECT_EQ(path, sentinel);
    QorAutoRelease<QorIATextStream> stream;
    EXPECT_EQ(file->OpenAsTextStream(QorTestBSTR("ForWriting").get(), stream.out()), E_FAIL);
    EXPECT_FALSE(stream);
  }

  QorTempDirectory temp;
  QorTestCurrentDirectory cwd{MadeDirectory(temp.Child("cwd"))};
  QorAutoRelease<QorIAFileSystem> fs;
};

TEST_F(QorOwnPathClientTest, AFileHeldPastTheExitRoutinesTouchesNothing) {
  QorAutoRelease<QorIAFile> held;
  ASSERT_EQ(fs->GetFile(QorTestBSTR(temp.Child("tree/d/x.txt")).get(), held.out()), S_OK);
  fs.reset();
  QorRunExitFunctions();

  ExpectNamesNoFile(held.get());
  EXPECT_EQ(QorReadTestFile(temp.Child("tree/d/x.txt")), "in the tree");
}

// A folder renamed outside the object model leaves its cached object stale; when another
// folder takes the name through the model, the stale one and everything cached below it
// have lost their place, so the file a script still holds there touches nothing.
TEST_F(QorOwnPathClientTest, AStaleFolderReplacedByARenameTakesItsSubtreeWithIt) {
  QorMakeTestDirectory(temp.Child("tree/e"));
  QorWriteTestFile(temp.Child("tree/e/x.txt"), "in e");
  QorAutoRelease<QorIAFile> held;
  ASSERT_EQ(fs->GetFile(QorTestBSTR(temp.Child("tree/d/x.txt")).get(), held.out()), S_OK);
  QorAutoRelease<QorIAFolder> e;
  ASSERT_EQ(fs->GetFolder(QorTestBSTR(temp.Child("tree/e")).get(), e.out()), S_OK);
  ASSERT_EQ(std::rename(temp.Child("tree/d").c_str(), temp.Child("tree/gone").c_str()), 0);

  ASSERT_EQ(e->put_Name(QorTestBSTR("d").get()), S_OK);

  ExpectNamesNoFile(held.get());
  EXPECT_EQ(QorReadTestFile(temp.Child("tree/d/x.txt")), "in e");
  EXPECT_EQ(QorReadTestFile(temp.Child("tree/gone/x.txt")), "in the tree");
  // The path now gives the renamed folder's own file.
  QorAutoRelease<QorIAFile> again;
  ASSERT_EQ(fs->GetFile(QorTestBSTR(temp.Child("tree/d/x.txt")).get(), again.out()), S_OK);
  EXPECT_NE(again.get(), held.get());
  QorAutoRelease<QorIAFolder> parent;
  ASSERT_EQ(again->get_ParentFolder(parent.out()), S_OK);
  EXPECT_EQ(parent.get(), e.get());
}

// Walking up with ParentFolder ends, after the folder of the root directory, with no object:
// the top of the tree stands for no directory, so no folder "ROOT" names ./ROOT.
TEST_F(QorOwnPathClientTest, ParentFolderEndsAboveTheRootDirectory) {
  QorAutoRelease<QorIAFolder> folder;
  ASSERT_EQ(fs->GetFolder(QorTestBSTR(temp.Child("tree/d")).get(), folder.out()), S_OK);
  std::string last;
  int steps = 0;
  while (folder && steps < 100) {
    BSTR path = nullptr;
    ASSERT_EQ(folder->get_Path(path), S_OK);
    last = QorTakeString(path);
    QorAutoRelease<QorIAFolder> parent;
    auto* sentinel = reinterpret_cast<QorIAFolder*>(0x1);
    QorIAFolder*& slot = parent.out();
    slot = sentinel;
    ASSERT_EQ(folder->get_ParentFolder(slot), S_OK) << last;
    ASSERT_NE(slot, sentinel);
    folder = parent;
    ++steps;
  }
  EXPECT_EQ(last, "/");

  QorAutoRelease<QorIAFolder> slash;
  ASSERT_EQ(fs->GetFolder(QorTestBSTR("/").get(), slash.out()), S_OK);
  auto* sentinel = reinterpret_cast<QorBaseDispatch*>(0x1);
  QorBaseDispatch* parent = sentinel;
  EXPECT_EQ(slash->get_Parent(parent), S_OK);
  EXPECT_EQ(parent, nullptr);
}

}  // namespace
