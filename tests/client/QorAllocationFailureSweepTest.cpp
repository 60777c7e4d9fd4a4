// Memory running out at any allocation of a whole request: every call either succeeds or
// fails with a result code, and once the client lets go nothing is left alive.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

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
#include "QorTestText.h"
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

// A path of the tree below with each long name shown by its first letter.
std::string Shown(const std::u16string& path) {
  std::string shown;
  for (const char16_t c : path)
    if (shown.empty() || c == u'/' || shown.back() == '/') shown += static_cast<char>(c);
  return shown;
}

// The enumerations of a search down a tree whose deepest paths are longer than a folder keeps,
// and of a folder's files, with memory running out anywhere: a Next that fails hands out
// nothing, and the ones after it go on, so that every file is handed out once, under its own
// path. Nothing is ever handed out under another path, or twice. The test's own record of
// what was handed out takes no memory while the failures run.
TEST(AllocationFailureSweep, AnEnumerationThatFailsGoesOnWithEveryFileOnce) {
  QorTempDirectory dir;
  std::vector<std::u16string> searched;
  std::string level = dir.Child("s");
  for (int depth = 0; depth < 5; ++depth) {
    level += "/" + std::string(250, static_cast<char>('a' + depth));
    std::filesystem::create_directories(level);
    for (const char* name : {"/x.dat", "/y.dat", "/z.dat"}) {
      QorWriteTestFile(level + name, "");
      const std::string path = level + name;
      searched.emplace_back(path.begin(), path.end());
    }
  }
  const std::vector<std::u16string> listed(searched.end() - 3, searched.end());
  const QorTestBSTR top{dir.Child("s")}, bottom{level}, pattern{"*.dat"};
  // How often each expected path was handed out, and the first other path handed out.
  std::vector<int> times;
  std::u16string stray;
  int strays = 0;
  auto note = [&](const std::vector<std::u16string>& expected, BSTR path) {
    const std::u16string_view text(path, QorStringLength(path));
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (expected[i] == text) {
        ++times[i];
        return;
      }
    if (strays++ == 0) stray.assign(text);
  };
  // One enumeration, each Next that fails tried again; false when a call before it failed, or
  // a Next or a path failed twice running.
  auto enumerate = [&](bool search) {
    const std::vector<std::u16string>& expected = search ? searched : listed;
    QorAutoRelease<QorIAFileSystem> fs;
    QorAutoRelease<QorIAFolder> folder;
    QorAutoRelease<QorIAFiles> files;
    QorAutoRelease<QorBaseUnknown> unknown;
    if (QorIAFileSystemImpl::CreateFileSystem(fs.out()) < 0 ||
        fs->GetFolder((search ? top : bottom).get(), folder.out()) < 0 ||
        (search ? folder->FindFiles(pattern.get(), VARIANT_TRUE, files.out())
                : folder->get_Files(files.out())) < 0 ||
        files->get__NewEnum(unknown.out()) < 0)
      return false;
    auto* enumerator = static_cast<IEnumVARIANT*>(unknown.get());
    for (int failedRunning = 0;;) {
      VARIANT item;
      ULONG fetched = 0;
      const HRESULT rc = enumerator->Next(1, &item, &fetched);
      if (rc == S_FALSE) return true;
      if (rc < 0) {
        EXPECT_EQ(fetched, 0u);
        if (++failedRunning > 1) return false;
        continue;
      }
      failedRunning = 0;
      QorAutoRelease<QorBaseDispatch> dispatch(item.pdispVal);
      QorAutoRelease<QorIAFile> file = dispatch.As<QorIAFile>(IID_QorIAFile);
      BSTR path = nullptr;
      if (!file || (file->get_Path(path) < 0 && file->get_Path(path) < 0)) return false;
      note(expected, path);
      QorFreeString(path);
    }
  };
  for (const bool search : {true, false}) {
    SCOPED_TRACE(search ? "search" : "listing");
    const std::size_t expected = (search ? searched : listed).size();
    const QorSweepRun run{[&] {
                            times.assign(expected, 0);
                            stray.reserve(level.size() + 16);
                            strays = 0;
                          },
                          [&] { return enumerate(search); },
                          [&](long n, bool succeeded) {
                            EXPECT_EQ(strays, 0) << "allocation " << n << ": " << Shown(stray);
                            for (std::size_t i = 0; i < expected; ++i) {
                              EXPECT_LE(times[i], 1) << "allocation " << n << ": item " << i;
                              if (succeeded) {
                                EXPECT_EQ(times[i], 1) << "allocation " << n << ": item " << i;
                              }
                            }
                          }};
    run.prepare();
    ASSERT_TRUE(run.request());
    run.check(0, true);
    EXPECT_GT(QorSweepAllocationFailures(run, 0), 10);
  }
}

}  // namespace
