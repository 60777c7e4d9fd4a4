// The typical request, steps 1 to 3, as another module makes it: the root from the exported
// factory, a folder from the root, through interfaces only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QorAutoRelease.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFolder.h"
#include "QorPublishedOperations.h"
#include "QorRecordingObserver.h"
#include "QorTestFiles.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"

namespace {

TEST(QorTypicalRequestTest, AFolderFromTheExportedRoot) {
  QorTempDirectory temp;
  QorMakeTestDirectory(temp.Child("one"));
  QorMakeTestDirectory(temp.Child("one/two"));
  {
    // Step 1.
    QorAutoRelease<QorIAFileSystem> fileSystem;
    ASSERT_EQ(QorIAFileSystemImpl::CreateFileSystem(fileSystem.out()), S_OK);
    QorAutoRelease<QorIAFileSystem> same;
    ASSERT_EQ(QorIAFileSystemImpl::CreateFileSystem(same.out()), S_OK);
    EXPECT_EQ(same.get(), fileSystem.get());

    // Steps 2 and 3: method number 1 around the call, the folder of that path handed out.
    QorRecordingObserver observer;
    QorAutoRelease<QorIAFolder> folder;
    ASSERT_EQ(fileSystem->GetFolder(QorTestBSTR(temp.Child("one/two")).get(), folder.out()), S_OK);
    ASSERT_EQ(observer.calls.size(), 2u);
    EXPECT_EQ(observer.calls[0].method, QorPublishedNumber("QorIAFileSystem", "GetFolder"));
    EXPECT_FALSE(observer.calls[0].after);
    EXPECT_EQ(observer.calls[1].method, QorPublishedNumber("QorIAFileSystem", "GetFolder"));
    EXPECT_TRUE(observer.calls[1].after);
    EXPECT_EQ(observer.calls[1].result, S_OK);
    EXPECT_EQ(observer.calls[0].tie, observer.calls[1].tie);

    BSTR text = nullptr;
    ASSERT_EQ(folder->get_Path(text), S_OK);
    EXPECT_EQ(QorTakeString(text), temp.Child("one/two"));
    ASSERT_EQ(folder->get_Name(text), S_OK);
    EXPECT_EQ(QorTakeString(text), "two");

    // The cached tree: the parent is the root's object for the parent path.
    QorAutoRelease<QorIAFolder> parent;
    ASSERT_EQ(folder->get_ParentFolder(parent.out()), S_OK);
    QorAutoRelease<QorIAFolder> one;
    ASSERT_EQ(fileSystem->GetFolder(QorTestBSTR(temp.Child("one")).get(), one.out()), S_OK);
    EXPECT_EQ(parent.get(), one.get());
    QorAutoRelease<QorIAFolder> again;
    ASSERT_EQ(fileSystem->GetFolder(QorTestBSTR(temp.Child("one/two")).get(), again.out()), S_OK);
    EXPECT_EQ(again.get(), folder.get());

    // A path that names no folder.
    QorIAFolder* missing = reinterpret_cast<QorIAFolder*>(0x1);
    EXPECT_EQ(fileSystem->GetFolder(QorTestBSTR(temp.Child("three")).get(), missing), E_FAIL);
    EXPECT_EQ(missing, nullptr);
  }
  EXPECT_EQ(QorLiveTieCount(), 0);
}

}  // namespace
