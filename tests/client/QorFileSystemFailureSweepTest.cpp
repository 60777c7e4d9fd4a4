// Each operation that changes the disk, on a small tree, with the n-th allocation of any kind
// failing for every n: after every run the disk holds exactly the state before or after the
// call, nothing appeared in the current directory (which holds files of the tree's names),
// the objects agree with the disk, and once the client lets go nothing is left alive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "QorAllocationSweep.h"
#include "QorAllocator.h"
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

namespace fs = std::filesystem;

// A modification time that the calls set: far before any file the test makes.
constexpr std::int64_t kOldTime = 86400;

// The tree as QorSnapshotTestTree gives it, with each entry's permission bits, and its
// modification time where a call set it to kOldTime.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries = QorSnapshotTestTree(root);
  for (auto& [name, shown] : entries) {
    struct stat status;
    if (::stat((root + "/" + name).c_str(), &status) != 0) continue;
    shown += ", mode " + std::to_string(status.st_mode & 07777);
    if (status.st_mtim.tv_sec == kOldTime) shown += ", set back";
  }
  return entries;
}

// The tree below temp/tree: d/a.txt, d/sub/b.txt, d/sub2/c.txt, e/old.txt; every object of it
// held but that of e/old.txt, which a call finds uncached.
// With two sub-folders in d, a tree delete of d removes something before its last failure
// point (the listing of the sub-folder it enters second), whatever the listing order. The current
// directory temp/cwd holds a.txt, b.txt and new.txt, which no call may touch.
class QorFileSystemSweep {
 public:
  std::string T(const std::string& relative) const { return temp.Child("tree/" + relative); }

  void Prepare() {
    fs::remove_all(temp.Child("tree"));
    fs::remove_all(temp.Child("tree-copy"));
    for (const char* folder : {"", "d", "d/sub", "d/sub2", "e"}) QorMakeTestDirectory(T(folder));
    QorWriteTestFile(T("d/a.txt"), "a");
    QorWriteTestFile(T("d/sub/b.txt"), "b");
    QorWriteTestFile(T("d/sub2/c.txt"), "c");
    QorWriteTestFile(T("e/old.txt"), "old");
    for (const char* bait : {"a.txt", "b.txt", "new.txt"})
      QorWriteTestFile(temp.Child("cwd/") + bait, "bait");
    ASSERT_EQ(QorIAFileSystemImpl::CreateFileSystem(root.out()), S_OK);
    a = GetFile("d/a.txt");
    b = GetFile("d/sub/b.txt");
    c = GetFile("d/sub2/c.txt");
    d = GetFolder("d");
    sub = GetFolder("d/sub");
    sub2 = GetFolder("d/sub2");
    e = GetFolder("e");
  }

  // Lets go of everything, the tree included, as a client and the exit routines do.
  void TearDown() {
    a.reset();
    b.reset();
    c.reset();
    d.reset();
    sub.reset();
    sub2.reset();
    e.reset();
    root.reset();
    QorRunExitFunctions();
    EXPECT_EQ(QorLiveTieCount(), 0);
  }

  QorAutoRelease<QorIAFile> GetFile(const std::string& relative) {
    QorAutoRelease<QorIAFile> file;
    EXPECT_EQ(root->GetFile(QorTestBSTR(T(relative)).get(), file.out()), S_OK) << relative;
    return file;
  }
  QorAutoRelease<QorIAFolder> GetFolder(const std::string& relative) {
    QorAutoRelease<QorIAFolder> folder;
    EXPECT_EQ(root->GetFolder(QorTestBSTR(T(relative)).get(), folder.out()), S_OK) << relative;
    return folder;
  }
  static std::string PathOf(QorIAFileComponent* item) {
    BSTR path = nullptr;
    if (item->get_Path(path) < 0) return "<no path>";
    return QorTakeString(path);
  }
  static bool IsDeleted(QorIAFileComponent* item) {
    BSTR name = nullptr;
    const HRESULT rc = item->get_Name(name);
    QorFreeString(name);
    return rc == E_FAIL;
  }
  // The held object of a moved or renamed item reports the path where the disk has it, and
  // the root hands out that very object for the path.
  void ExpectFiled(QorIAFileComponent* item, const std::string& relative) {
    EXPECT_EQ(PathOf(item), T(relative));
    EXPECT_EQ(GetFile(relative)->GetImpl(0), item->GetImpl(0));
  }
  void ExpectFiledFolder(QorIAFileComponent* item, const std::string& relative) {
    EXPECT_EQ(PathOf(item), T(relative));
    EXPECT_EQ(GetFolder(relative)->GetImpl(0), item->GetImpl(0));
  }

  static std::string MadeDirectory(const std::string& path) {
    QorMakeTestDirectory(path);
    return path;
  }

  QorTempDirectory temp;
  QorTestCurrentDirectory cwd{MadeDirectory(temp.Child("cwd"))};
  QorAutoRelease<QorIAFileSystem> root;
  QorAutoRelease<QorIAFile> a, b, c;
  QorAutoRelease<QorIAFolder> d, sub, sub2, e;
  // The inputs of the calls, made before any failure is injected.
  QorTestBSTR newName{"new.txt"}, renamed{"renamed"}, forWriting{"ForWriting"};
  QorTestBSTR aPath{T("d/a.txt")}, subPath{T("d/sub")}, dPath{T("d")};
  QorTestBSTR copyPath{T("e/copy.txt")}, bPath{T("d/sub/b.txt")};
  QorTestBSTR treeCopyPath{temp.Child("tree-copy")}, textPath{T("e/text.txt")};
  QorTestBSTR newPath{T("e/new.txt")}, oldPath{T("e/old.txt")};
  QorTestBSTR movedPath{T("e/moved.txt")}, intoE{T("e/")}, chainPath{T("e/x/y/z")};
};

// CreateFileW of `path`; the object it hands out is let go of at once.
bool CreateFile(QorFileSystemSweep& s, const QorTestBSTR& path, VARIANT_BOOL overwrite) {
  QorAutoRelease<QorIAFile> file;
  return s.root->CreateFileW(path.get(), overwrite, file.out()) >= 0;
}

struct SweptOperation {
  const char* name;
  // The disk may also stop part-way: each entry as before or gone.
  bool partial;
  // Module calls only: this runs while allocations fail.
  bool (*request)(QorFileSystemSweep& s);
  // The objects agree with the disk, after the call succeeded or failed.
  void (*agrees)(QorFileSystemSweep& s, bool succeeded);
};
void PrintTo(const SweptOperation& o, std::ostream* os) { *os << o.name; }

const SweptOperation kOperations[] = {
    {"RenameFile", false, [](QorFileSystemSweep& s) { return s.a->put_Name(s.newName.get()) >= 0; },
     [](QorFileSystemSweep& s, bool ok) {
       s.ExpectFiled(s.a.get(), ok ? "d/new.txt" : "d/a.txt");
     }},
    {"RenameFolder", false,
     [](QorFileSystemSweep& s) { return s.sub->put_Name(s.renamed.get()) >= 0; },
     [](QorFileSystemSweep& s, bool ok) {
       s.ExpectFiledFolder(s.sub.get(), ok ? "d/renamed" : "d/sub");
       s.ExpectFiled(s.b.get(), ok ? "d/renamed/b.txt" : "d/sub/b.txt");
     }},
    {"MoveFile", false, [](QorFileSystemSweep& s) { return s.a->Move(s.e.get()) >= 0; },
     [](QorFileSystemSweep& s, bool ok) { s.ExpectFiled(s.a.get(), ok ? "e/a.txt" : "d/a.txt"); }},
    {"MoveFolder", false, [](QorFileSystemSweep& s) { return s.sub->Move(s.e.get()) >= 0; },
     [](QorFileSystemSweep& s, bool ok) {
       s.ExpectFiledFolder(s.sub.get(), ok ? "e/sub" : "d/sub");
       s.ExpectFiled(s.b.get(), ok ? "e/sub/b.txt" : "d/sub/b.txt");
     }},
    {"CopyFile", false,
     [](QorFileSystemSweep& s) {
       return s.root->CopyFileW(s.aPath.get(), s.copyPath.get(), VARIANT_FALSE) >= 0;
     },
     [](QorFileSystemSweep& s, bool) { s.ExpectFiled(s.a.get(), "d/a.txt"); }},
    {"CopyFileOverAnother", false,
     [](QorFileSystemSweep& s) {
       return s.root->CopyFileW(s.aPath.get(), s.bPath.get(), VARIANT_TRUE) >= 0;
     },
     [](QorFileSystemSweep& s, bool) { s.ExpectFiled(s.b.get(), "d/sub/b.txt"); }},
    {"CopyFolder", false,
     [](QorFileSystemSweep& s) {
       return s.root->CopyFolder(s.dPath.get(), s.treeCopyPath.get()) >= 0;
     },
     [](QorFileSystemSweep& s, bool) { s.ExpectFiled(s.b.get(), "d/sub/b.txt"); }},
    // A folder of files only: the tree delete needs its memory before it removes anything.
    {"DeleteFolder", false,
     [](QorFileSystemSweep& s) { return s.root->DeleteFolder(s.subPath.get()) >= 0; },
     [](QorFileSystemSweep& s, bool ok) {
       EXPECT_EQ(QorFileSystemSweep::IsDeleted(s.sub.get()), ok);
       EXPECT_EQ(QorFileSystemSweep::IsDeleted(s.b.get()), ok);
       if (!ok) s.ExpectFiled(s.b.get(), "d/sub/b.txt");
     }},
    // A tree delete stops at its first failure, which may come after it removed a part.
    {"DeleteFolderWithASubFolder", true,
     [](QorFileSystemSweep& s) { return s.root->DeleteFolder(s.dPath.get()) >= 0; },
     [](QorFileSystemSweep& s, bool) {
       for (const auto& [item, relative] :
            {std::pair<QorIAFileComponent*, const char*>{s.a.get(), "d/a.txt"},
             {s.b.get(), "d/sub/b.txt"},
             {s.c.get(), "d/sub2/c.txt"},
             {s.d.get(), "d"},
             {s.sub.get(), "d/sub"},
             {s.sub2.get(), "d/sub2"}}) {
         const bool onDisk = QorTestPathExists(s.T(relative));
         EXPECT_EQ(QorFileSystemSweep::IsDeleted(item), !onDisk) << relative;
         if (onDisk) {
           EXPECT_EQ(QorFileSystemSweep::PathOf(item), s.T(relative));
         }
       }
     }},
    {"DeleteFile", false,
     [](QorFileSystemSweep& s) { return s.root->DeleteFileW(s.aPath.get()) >= 0; },
     [](QorFileSystemSweep& s, bool ok) {
       EXPECT_EQ(QorFileSystemSweep::IsDeleted(s.a.get()), ok);
       if (!ok) s.ExpectFiled(s.a.get(), "d/a.txt");
     }},
    {"CreateFile", false,
     [](QorFileSystemSweep& s) { return CreateFile(s, s.newPath, VARIANT_FALSE); },
     [](QorFileSystemSweep&, bool) {}},
    {"CreateFileOverwriting", false,
     [](QorFileSystemSweep& s) { return CreateFile(s, s.newPath, VARIANT_TRUE); },
     [](QorFileSystemSweep&, bool) {}},
    // An emptied file cannot be had back: whatever may fail comes before the emptying, for
    // a file whose object is made by the call as for one whose object is held.
    {"CreateFileOverAnUncachedOne", false,
     [](QorFileSystemSweep& s) { return CreateFile(s, s.oldPath, VARIANT_TRUE); },
     [](QorFileSystemSweep&, bool) {}},
    {"CreateFileOverAHeldOne", false,
     [](QorFileSystemSweep& s) { return CreateFile(s, s.aPath, VARIANT_TRUE); },
     [](QorFileSystemSweep& s, bool) { s.ExpectFiled(s.a.get(), "d/a.txt"); }},
    {"CreateTextFile", false,
     [](QorFileSystemSweep& s) {
       QorAutoRelease<QorIATextStream> stream;
       return s.root->CreateTextFile(s.textPath.get(), VARIANT_FALSE, stream.out()) >= 0;
     },
     [](QorFileSystemSweep&, bool) {}},
    {"SetModificationTime", false,
     [](QorFileSystemSweep& s) { return s.a->put_DateLastModified(kOldTime) >= 0; },
     [](QorFileSystemSweep& s, bool) { s.ExpectFiled(s.a.get(), "d/a.txt"); }},
    {"SetFolderModificationTime", false,
     [](QorFileSystemSweep& s) { return s.sub->put_DateLastModified(kOldTime) >= 0; },
     [](QorFileSystemSweep& s, bool) { s.ExpectFiledFolder(s.sub.get(), "d/sub"); }},
    {"SetReadOnly", false, [](QorFileSystemSweep& s) { return s.a->put_Attributes(1) >= 0; },
     [](QorFileSystemSweep& s, bool) { s.ExpectFiled(s.a.get(), "d/a.txt"); }},
    {"MoveFileByPath", false,
     [](QorFileSystemSweep& s) { return s.root->MoveFile(s.aPath.get(), s.movedPath.get()) >= 0; },
     [](QorFileSystemSweep& s, bool ok) {
       s.ExpectFiled(s.a.get(), ok ? "e/moved.txt" : "d/a.txt");
     }},
    {"MoveFolderByPath", false,
     [](QorFileSystemSweep& s) { return s.root->MoveFolder(s.subPath.get(), s.intoE.get()) >= 0; },
     [](QorFileSystemSweep& s, bool ok) {
       s.ExpectFiledFolder(s.sub.get(), ok ? "e/sub" : "d/sub");
       s.ExpectFiled(s.b.get(), ok ? "e/sub/b.txt" : "d/sub/b.txt");
     }},
    {"CreateFolders", false,
     [](QorFileSystemSweep& s) {
       QorAutoRelease<QorIAFolder> made;
       return s.root->CreateFolders(s.chainPath.get(), made.out()) >= 0;
     },
     [](QorFileSystemSweep& s, bool ok) {
       if (ok) s.ExpectFiledFolder(s.GetFolder("e/x/y/z").get(), "e/x/y/z");
     }},
    {"DeleteFileItself", false, [](QorFileSystemSweep& s) { return s.a->Delete() >= 0; },
     [](QorFileSystemSweep& s, bool ok) {
       EXPECT_EQ(QorFileSystemSweep::IsDeleted(s.a.get()), ok);
       if (!ok) s.ExpectFiled(s.a.get(), "d/a.txt");
     }},
    {"CopyFileItself", false,
     [](QorFileSystemSweep& s) { return s.a->Copy(s.copyPath.get(), VARIANT_FALSE) >= 0; },
     [](QorFileSystemSweep& s, bool) { s.ExpectFiled(s.a.get(), "d/a.txt"); }},
    {"OpenForWriting", false,
     [](QorFileSystemSweep& s) {
       QorAutoRelease<QorIATextStream> stream;
       return s.a->OpenAsTextStream(s.forWriting.get(), stream.out()) >= 0;
     },
     [](QorFileSystemSweep& s, bool) { s.ExpectFiled(s.a.get(), "d/a.txt"); }},
};

class QorFileSystemFailureSweepTest : public ::testing::TestWithParam<SweptOperation> {};

TEST_P(QorFileSystemFailureSweepTest, LeavesTheDiskBeforeOrAfterAndNothingAlive) {
  QorFileSystemSweep s;
  const SweptOperation& operation = GetParam();
  // Twice without failures: the state after the call, and everything made once per process.
  std::map<std::string, std::string> before, after;
  for (int round = 0; round < 2; ++round) {
    s.Prepare();
    before = Snapshot(s.temp.Path());
    ASSERT_TRUE(operation.request(s));
    after = Snapshot(s.temp.Path());
    operation.agrees(s, true);
    s.TearDown();
  }
  ASSERT_NE(before, after);
  long baseline = 0;
  bool partialSeen = false;
  QorSweepRun run;
  run.prepare = [&] { s.Prepare(); };
  run.request = [&] { return operation.request(s); };
  run.check = [&](long n, bool ok) {
    if (operation.partial && !ok) {
      const auto state = Snapshot(s.temp.Path());
      partialSeen = partialSeen || state != before;
      for (const auto& [name, entry] : state) {
        const auto found = before.find(name);
        EXPECT_TRUE(found != before.end() && found->second == entry)
            << name << ", allocation " << n;
      }
    } else {
      EXPECT_EQ(Snapshot(s.temp.Path()), ok ? after : before) << "allocation " << n;
    }
    operation.agrees(s, ok);
    s.TearDown();
    EXPECT_EQ(QorLiveAllocationCount(), baseline) << "allocation " << n;
  };
  baseline = QorLiveAllocationCount();
  EXPECT_GT(QorSweepAllocationFailures(run, 0), 3);
  // Otherwise the checks of a part done above never ran.
  if (operation.partial) {
    EXPECT_TRUE(partialSeen) << "no failure came after a part was done";
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, QorFileSystemFailureSweepTest,
                         ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
