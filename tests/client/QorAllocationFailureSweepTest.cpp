// Memory running out at any allocation of a whole request: every call either succeeds or
// fails with a result code, and once the client lets go nothing is left alive.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "QorAllocationSweep.h"
#include "QorAllocator.h"
#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorEnumVariant.h"
#include "QorIAFile.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFiles.h"
#include "QorIAFolder.h"
#include "QorIAFolders.h"
#include "QorIATextStream.h"
#include "QorTestFiles.h"
#include "QorTieRuntime.h"
#include "QorUnicodeString.h"

namespace {

BSTR Text(const std::string& narrow) { return QorUnicodeString(narrow.c_str()).ConvertToBSTR(); }

// The typical request and a few changes on disk. Returns false at the first failed call,
// as a script would stop there; never crashes, whatever fails.
bool Request(const QorTempDirectory& dir) {
  QorAutoRelease<QorIAFileSystem> fs;
  if (QorIAFileSystemImpl::CreateFileSystem(fs.out()) < 0) return false;
  // The request's inputs; making them is the test's own work, which may fail as well.
  BSTR path = nullptr, copyFrom = nullptr, copyTo = nullptr, mode = nullptr, made = nullptr;
  BSTR log = nullptr;
  try {
    path = Text(dir.Path());
    copyFrom = Text(dir.Child("a.txt"));
    copyTo = Text(dir.Child("copy.txt"));
    mode = Text("ForReading");
    made = Text(dir.Child("made"));
    log = Text(dir.Child("log.txt"));
  } catch (const std::bad_alloc&) {
  }
  bool ok = path && copyFrom && copyTo && mode && made && log;
  QorAutoRelease<QorIAFolder> folder;
  QorAutoRelease<QorIAFiles> files;
  QorAutoRelease<QorIAFolders> folders;
  QorAutoRelease<QorIAFile> file;
  QorAutoRelease<QorIATextStream> stream;
  QorAutoRelease<QorBaseUnknown> enumerator;
  ok = ok && fs->GetFolder(path, folder.out()) >= 0;
  ok = ok && folder->get_Files(files.out()) >= 0;
  ok = ok && files->Item(1, file.out()) >= 0;
  ok = ok && files->get__NewEnum(enumerator.out()) >= 0;
  ok = ok && folder->get_SubFolders(folders.out()) >= 0;
  std::int32_t count = 0;
  ok = ok && folders->get_Count(count) >= 0;
  ok = ok && file->OpenAsTextStream(mode, stream.out()) >= 0;
  BSTR line = nullptr;
  ok = ok && stream->ReadLine(line) >= 0;
  QorFreeString(line);
  BSTR rest = nullptr;
  ok = ok && stream->ReadAll(rest) >= 0;
  QorFreeString(rest);
  QorAutoRelease<QorIATextStream> writer;
  ok = ok && fs->CreateTextFile(log, VARIANT_TRUE, writer.out()) >= 0;
  ok = ok && writer->WriteLine(copyFrom) >= 0 && writer->Close() >= 0;
  BSTR name = nullptr;
  ok = ok && file->get_Name(name) >= 0;
  QorFreeString(name);
  ok = ok && fs->CopyFileW(copyFrom, copyTo, VARIANT_TRUE) >= 0;
  QorAutoRelease<QorIAFolder> created;
  ok = ok && fs->CreateFolder(made, created.out()) >= 0;
  ok = ok && fs->DeleteFolder(made) >= 0;
  for (BSTR text : {path, copyFrom, copyTo, mode, made, log}) QorFreeString(text);
  return ok;
}

TEST(AllocationFailureSweep, EveryAllocationOfARequestMayFail) {
  QorTempDirectory dir;
  QorWriteTestFile(dir.Child("a.txt"), "first line\nsecond line\n");
  QorWriteTestFile(dir.Child("b.txt"), "b\n");
  QorMakeTestDirectory(dir.Child("sub"));
  // Twice: the second run caches the copy that the first one made.
  ASSERT_TRUE(Request(dir));
  ASSERT_TRUE(Request(dir));
  const long baseline = QorLiveAllocationCount();
  EXPECT_GT(QorSweepAllocationFailures([&] { return Request(dir); }, 0), 10);
  // What the runs left behind is only what the object tree caches.
  EXPECT_TRUE(Request(dir));
  EXPECT_EQ(QorLiveAllocationCount(), baseline);
}

}  // namespace
