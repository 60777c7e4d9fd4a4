// The typical request, steps 4 and 5, as another module makes it: through the
// exported factory and interfaces only. The folder's files collection gives its
// first file, which is the root's object for that path, and a text stream reads
// it to the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorIAFile.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFiles.h"
#include "QorIAFolder.h"
#include "QorIATextStream.h"
#include "QorPublishedOperations.h"
#include "QorRecordingObserver.h"
#include "QorTestFiles.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"

namespace {

TEST(QorTypicalRequestTest, TheFoldersFirstFileReadThroughATextStream) {
  QorTempDirectory dir;
  const std::string filePath = dir.Child("first.txt");
  QorWriteTestFile(filePath, "line one\nline two, déjà vu\nlast line without line feed");
  {
    QorAutoRelease<QorIAFileSystem> fileSystem;
    ASSERT_EQ(QorIAFileSystemImpl::CreateFileSystem(fileSystem.out()), S_OK);
    QorAutoRelease<QorIAFolder> folder;
    ASSERT_EQ(fileSystem->GetFolder(QorTestBSTR(dir.Path()).get(), folder.out()), S_OK);

    QorRecordingObserver observer;
    // Step 4: the files collection and its item 1, the cached object of that
    // path.
    QorAutoRelease<QorIAFiles> files;
    ASSERT_EQ(folder->get_Files(files.out()), S_OK);
    QorAutoRelease<QorIAFile> file;
    ASSERT_EQ(files->Item(1, file.out()), S_OK);
    // Step 5: a stream for reading, read line by line to the end, closed once.
    QorAutoRelease<QorIATextStream> stream;
    ASSERT_EQ(file->OpenAsTextStream(QorTestBSTR("ForReading").get(), stream.out()), S_OK);
    std::vector<std::string> lines;
    for (;;) {
      VARIANT_BOOL atEnd = 7;
      ASSERT_EQ(stream->get_AtEndOfStream(atEnd), S_OK);
      if (atEnd) break;
      BSTR line = nullptr;
      ASSERT_EQ(stream->ReadLine(line), S_OK);
      lines.push_back(QorTakeString(line));
      ASSERT_LT(lines.size(), 10u);
    }
    EXPECT_EQ(stream->Close(), S_OK);
    EXPECT_EQ(lines, (std::vector<std::string>{"line one", "line two, déjà vu",
                                               "last line without line feed"}));
    // get_Files, Item, OpenAsTextStream, then the stream: get_AtEndOfStream and ReadLine per
    // line, a last get_AtEndOfStream, Close.
    std::vector<int> expected = {QorPublishedNumber("QorIAFolder", "get_Files"),
                                 QorPublishedNumber("QorIAFiles", "Item"),
                                 QorPublishedNumber("QorIAFile", "OpenAsTextStream")};
    for (int line = 0; line < 3; ++line)
      for (int number : QorPublishedNumbers("QorIATextStream", {"get_AtEndOfStream", "ReadLine"}))
        expected.push_back(number);
    for (int number : QorPublishedNumbers("QorIATextStream", {"get_AtEndOfStream", "Close"}))
      expected.push_back(number);
    EXPECT_EQ(observer.Methods(), expected);

    QorAutoRelease<QorIAFile> direct;
    ASSERT_EQ(fileSystem->GetFile(QorTestBSTR(filePath).get(), direct.out()), S_OK);
    EXPECT_TRUE(file->IsEqual(direct.get()));
    QorBaseDispatch* parent = nullptr;
    ASSERT_EQ(stream->get_Parent(parent), S_OK);
    EXPECT_TRUE(parent->IsEqual(file.get()));
    parent->Release();
  }
  EXPECT_EQ(QorLiveTieCount(), 0);
}

}  // namespace
