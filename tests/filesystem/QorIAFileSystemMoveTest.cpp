// The root's moves by path, its chains of folders and space, and the copies, deletes and
// sizes that file and folder objects do on themselves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorErrorDescription.h"
#include "QorIAFileSystemImpl.h"
#include "QorTestFiles.h"
#include "QorTestHooks.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"

namespace {

namespace fs = std::filesystem;

// Every path below `folder` with its contents ("/" for a folder, "->target" for a link).
std::vector<std::string> Listing(const std::string& folder) {
  // Returns sorted lines that can be compared as a whole, such as "sub/b.txt=beta". Errors end the
  // walk without throwing, so a missing folder gives the same empty result as an empty one.
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string relative = it->path().lexically_relative(folder).string();
    // Tested first because is_directory follows links and would report a link to a folder as a
    // folder. Whatever is neither link nor folder is read as a file, so a tree holding a FIFO must
    // not be listed: opening one waits for a writer.
    if (it->is_symlink())
      found.push_back(relative + "->" + fs::read_symlink(it->path()).string());
    else if (it->is_directory())
      found.push_back(relative + "/");
    else
      found.push_back(relative + "=" + QorReadTestFile(it->path().string()));
  }
  // The order of a directory walk is unspecified, so unsorted listings of equal trees could
  // differ.
  std::sort(found.begin(), found.end());
  return found;
}

// Fixture with a root and two folders, src to move from and dst to move to. Tests work on raw
// paths through Move and Listing, or hold objects through File and Folder.
class MoveByPath : public ::testing::Test {
 protected:
  MoveByPath() {
    EXPECT_EQ(QorIAFileSystemImpl::CreateFileSystem(root.out()), S_OK);
    MakeTree();
  }
  // Kept apart from the constructor because MoveTable rebuilds the tree between its rounds. The
  // contents matter elsewhere: "alpha" and "beta" are the 5 and 4 bytes of the size test.
  void MakeTree() {
    QorMakeTestDirectory(At("src"));
    QorWriteTestFile(At("src/a.txt"), "alpha");
    QorMakeTestDirectory(At("src/sub"));
    QorWriteTestFile(At("src/sub/b.txt"), "beta");
    QorMakeTestDirectory(At("dst"));
    QorWriteTestFile(At("dst/taken.txt"), "taken");
  }
  ~MoveByPath() override {
    // Both hooks are switched off here as well as in the tests, since a failed ASSERT would skip
    // the test's own reset and carry the setting into later tests.
    QorRefuseNoReplaceRenameForTest(false);
    QorFailNthWriteForTest(0, 0);
    root.reset();
    EXPECT_EQ(QorLiveTieCount(), 0);
  }

  std::string At(const std::string& relative) const { return temp.Child(relative); }
  // Chooses MoveFile or MoveFolder by the flag, not by what is on disk, so a table row can ask for
  // the wrong kind on purpose.
  HRESULT Move(bool file, const std::string& source, const std::string& destination) {
    QorTestBSTR from(source), to(destination);
    return file ? root->MoveFile(from.get(), to.get()) : root->MoveFolder(from.get(), to.get());
  }
  // Reports a failed lookup with EXPECT, because a fatal assertion cannot be used in a function
  // that returns a value.
  QorAutoRelease<QorIAFile> File(const std::string& path) {
    QorAutoRelease<QorIAFile> file;
    EXPECT_EQ(root->GetFile(QorTestBSTR(path).get(), file.out()), S_OK) << path;
    return file;
  }
  QorAutoRelease<QorIAFolder> Folder(const std::string& path) {
    QorAutoRelease<QorIAFolder> folder;
    EXPECT_EQ(root->GetFolder(QorTestBSTR(path).get(), folder.out()), S_OK) << path;
    return folder;
  }
  // Takes the component interface, so that it serves files and folders alike.
  static std::string PathOf(QorIAFileComponent* item) {
    BSTR path = nullptr;
    EXPECT_EQ(item->get_Path(path), S_OK);
    return QorTakeString(path);
  }

  // Declared before root and therefore destroyed after it.
  QorTempDirectory temp;
  QorAutoRelease<QorIAFileSystem> root;
};

struct MoveCase {
  const char* label;
  bool file;
  const char* source;       // below the temporary folder
  const char* destination;  // below it too
  HRESULT expected;
  // Left empty in the refused rows, where the listing taken before the move is the expectation.
  std::vector<std::string> after;  // the listing of the temporary folder afterwards
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.label; }

class MoveTable : public MoveByPath, public ::testing::WithParamInterface<MoveCase> {};

// Each case on the same small tree, once with the atomic no-replace rename and once with the
// fallback of a file system that refuses it: the disk ends the same either way.
TEST_P(MoveTable, MovesOrLeavesTheDiskAsItWas) {
  const MoveCase& c = GetParam();
  // Taken once and valid for both rounds, because the tree is rebuilt with the same content after
  // each.
  const std::vector<std::string> before = Listing(temp.Path());
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "fallback" : "no-replace rename");
    QorRefuseNoReplaceRenameForTest(fallback);
    EXPECT_EQ(Move(c.file, At(c.source), At(c.destination)), c.expected);
    EXPECT_EQ(Listing(temp.Path()), c.expected == S_OK ? c.after : before);
    if (c.expected != S_OK) {
      // A refusal must also leave a description that can be found under the very code that was
      // returned.
      EXPECT_NE(QorGetErrorDescription(c.expected), nullptr);
    }
    // Switched off before the tree is rebuilt, so that the hook covers nothing but the move under
    // test.
    QorRefuseNoReplaceRenameForTest(false);
    // The tree as it was, for the second round.
    for (const char* top : {"src", "dst"}) fs::remove_all(At(top));
    // Both top folders were removed first, since a move may have changed either of them.
    MakeTree();
  }
}

// Puts an expected listing into the order that Listing returns, so the rows can be written in any
// order.
std::vector<std::string> With(std::vector<std::string> listing) {
  std::sort(listing.begin(), listing.end());
  return listing;
}

// An existing folder as destination means "into it", so a.txt moved to "dst" becomes dst/a.txt. A
// trailing separator asks for a folder: "missing/" fails with E_PATH_NOT_FOUND instead of creating
// a file called "missing". The last row would put src below itself, at src/sub/inner.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveTable,
    ::testing::Values(
        MoveCase{"FileToANewName", true, "src/a.txt", "dst/renamed.txt", S_OK,
                 With({"dst/", "dst/renamed.txt=alpha", "dst/taken.txt=taken", "src/", "src/sub/",
                       "src/sub/b.txt=beta"})},
        MoveCase{"FileIntoAFolder", true, "src/a.txt", "dst", S_OK,
                 With({"dst/", "dst/a.txt=alpha", "dst/taken.txt=taken", "src/", "src/sub/",
                       "src/sub/b.txt=beta"})},
        MoveCase{"FileIntoAPathEndingInASeparator", true, "src/a.txt", "dst/", S_OK,
                 With({"dst/", "dst/a.txt=alpha", "dst/taken.txt=taken", "src/", "src/sub/",
                       "src/sub/b.txt=beta"})},
        MoveCase{"FolderToANewName", false, "src/sub", "dst/moved", S_OK,
                 With({"dst/", "dst/moved/", "dst/moved/b.txt=beta", "dst/taken.txt=taken", "src/",
                       "src/a.txt=alpha"})},
        MoveCase{"FolderIntoAFolder", false, "src/sub", "dst/", S_OK,
                 With({"dst/", "dst/sub/", "dst/sub/b.txt=beta", "dst/taken.txt=taken", "src/",
                       "src/a.txt=alpha"})},
        MoveCase{"FileOntoAnExistingFile", true, "src/a.txt", "dst/taken.txt", E_FILE_EXISTS, {}},
        MoveCase{"FolderOntoAnExistingFile", false, "src/sub", "dst/taken.txt", E_FILE_EXISTS, {}},
        MoveCase{"FileIntoAMissingFolder", true, "src/a.txt", "missing/", E_PATH_NOT_FOUND, {}},
        MoveCase{"AFolderAsAFile", true, "src/sub", "dst/x", E_FAIL, {}},
        MoveCase{"AFileAsAFolder", false, "src/a.txt", "dst/x", E_FAIL, {}},
        MoveCase{"AFolderIntoItself", false, "src", "src/sub/inner", E_INVALIDARG, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MoveByPath, HeldObjectsKeepTheirIdentityAndAnswerTheirNewPath) {
  // All three objects are fetched before the moves, because the test is about objects that exist
  // while their paths change.
  auto file = File(At("src/a.txt"));
  auto folder = Folder(At("src/sub"));
  auto inner = File(At("src/sub/b.txt"));
  ASSERT_EQ(Move(true, At("src/a.txt"), At("dst/renamed.txt")), S_OK);
  ASSERT_EQ(Move(false, At("src/sub"), At("dst")), S_OK);
  EXPECT_EQ(PathOf(file.get()), At("dst/renamed.txt"));
  EXPECT_EQ(PathOf(folder.get()), At("dst/sub"));
  // This file was not named in a move. Its path changes because its folder went from src/sub to
  // dst/sub.
  EXPECT_EQ(PathOf(inner.get()), At("dst/sub/b.txt"));
  EXPECT_EQ(File(At("dst/renamed.txt")).get(), file.get());
  EXPECT_EQ(File(At("dst/sub/b.txt")).get(), inner.get());
  EXPECT_EQ(Folder(At("dst/sub")).get(), folder.get());
  // The old paths name nothing now; a refused move changes no object either.
  VARIANT_BOOL exists = VARIANT_TRUE;
  ASSERT_EQ(root->FileExists(QorTestBSTR(At("src/a.txt")).get(), exists), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);
  EXPECT_EQ(Move(true, At("dst/renamed.txt"), At("dst/taken.txt")), E_FILE_EXISTS);
  EXPECT_EQ(PathOf(file.get()), At("dst/renamed.txt"));

  // An object held for a file deleted outside the model stands for nothing that a move
  // brings to its path, whether the moved item had an object or not.
  for (bool movedIsCached : {false, true}) {
    SCOPED_TRACE(movedIsCached ? "cached" : "not cached");
    QorWriteTestFile(At("dst/ghost.txt"), "ghost");
    QorWriteTestFile(At("src/next.txt"), "next");
    auto ghost = File(At("dst/ghost.txt"));
    QorAutoRelease<QorIAFile> next;
    if (movedIsCached) next = File(At("src/next.txt"));
    // Removed behind the model's back, so ghost is still filed under the path while the disk has
    // nothing there to stop the move.
    fs::remove(At("dst/ghost.txt"));
    ASSERT_EQ(Move(true, At("src/next.txt"), At("dst/ghost.txt")), S_OK);
    BSTR name = nullptr;
    EXPECT_EQ(ghost->get_Name(name), E_FAIL);
    auto now = File(At("dst/ghost.txt"));
    EXPECT_NE(now.get(), ghost.get());
    if (movedIsCached) {
      // The moved file brings its own object along, and that one takes the place of the ghost.
      EXPECT_EQ(now.get(), next.get());
    }
    fs::remove(At("dst/ghost.txt"));
  }
}

// Across file systems: /dev/shm and the temporary folder, where both exist and differ.
class MoveAcross : public MoveByPath {
 protected:
  void SetUp() override {
    struct stat shm {};
    struct stat here {};
    // Different device numbers mean that a rename between the two places cannot work, which forces
    // the move to copy. Without that the tests are skipped, as the skip in SetUp keeps the body
    // from running.
    if (::stat("/dev/shm", &shm) != 0 || ::access("/dev/shm", W_OK) != 0 ||
        ::stat(temp.Path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
      GTEST_SKIP() << "no /dev/shm on another file system than " << temp.Path();
    other.emplace("/dev/shm");
    QorMakeTestDirectory(other->Child("tree"));
    QorWriteTestFile(other->Child("tree/one.txt"), std::string(100000, '1'));
    QorMakeTestDirectory(other->Child("tree/deep"));
    QorWriteTestFile(other->Child("tree/deep/two.txt"), "two");
    // A relative target is stored as plain text, so the listing shows "->one.txt" both before and
    // after the move.
    fs::create_symlink("one.txt", other->Child("tree/link"));
    QorWriteTestFile(other->Child("single.txt"), "single");
  }
  // Empty until SetUp has found a second file system. The test bodies may use it unchecked,
  // because they do not run otherwise.
  std::optional<QorTempDirectory> other;
};

TEST_F(MoveAcross, CopiesChecksAndThenRemovesTheSource) {
  auto held = File(other->Child("single.txt"));
  auto tree = Folder(other->Child("tree"));
  const std::vector<std::string> contents = Listing(other->Child("tree"));
  // The destination is an existing folder, so the file lands in dst/single.txt, while the tree
  // below is given its full new name.
  ASSERT_EQ(Move(true, other->Child("single.txt"), At("dst")), S_OK);
  ASSERT_EQ(Move(false, other->Child("tree"), At("dst/tree")), S_OK);
  EXPECT_EQ(QorReadTestFile(At("dst/single.txt")), "single");
  // Compares names, contents and link targets together, so a link replaced by a copy of its file
  // would show up.
  EXPECT_EQ(Listing(At("dst/tree")), contents);
  EXPECT_EQ(Listing(other->Path()), std::vector<std::string>{});
  // Held objects follow their items here too, although the files at the new place are copies.
  EXPECT_EQ(PathOf(held.get()), At("dst/single.txt"));
  EXPECT_EQ(PathOf(tree.get()), At("dst/tree"));
}

TEST_F(MoveAcross, AFailurePartWayLeavesTheSourceWholeAndNoCopy) {
  const std::vector<std::string> source = Listing(other->Path());
  const std::vector<std::string> destination = Listing(temp.Path());
  // Failing the first write stops the move before any data is over; failing the second stops it
  // after one write has gone through, when there is something to clean up.
  for (long n : {1L, 2L}) {
    SCOPED_TRACE(n);
    QorFailNthWriteForTest(n, ENOSPC);
    EXPECT_EQ(Move(false, other->Child("tree"), At("dst/tree")), E_DISK_FULL);
    // Switched off before the listings and the next round, so the failure stays confined to the
    // move.
    QorFailNthWriteForTest(0, 0);
    EXPECT_EQ(Listing(other->Path()), source);
    EXPECT_EQ(Listing(temp.Path()), destination);
  }
  QorFailNthWriteForTest(1, ENOSPC);
  EXPECT_EQ(Move(true, other->Child("single.txt"), At("dst/single.txt")), E_DISK_FULL);
  QorFailNthWriteForTest(0, 0);
  EXPECT_EQ(Listing(other->Path()), source);
  EXPECT_EQ(Listing(temp.Path()), destination);
  // A FIFO cannot be copied: refused before anything is made.
  ASSERT_EQ(::mkfifo(other->Child("tree/deep/fifo").c_str(), 0600), 0);
  EXPECT_EQ(Move(false, other->Child("tree"), At("dst/tree")), E_BAD_FILE_TYPE);
  // Only the destination is listed this time, since the source now holds a FIFO that Listing would
  // try to read.
  EXPECT_EQ(Listing(temp.Path()), destination);
}

TEST_F(MoveByPath, CreateFoldersMakesEveryMissingLevelOrNothing) {
  QorAutoRelease<QorIAFolder> made;
  ASSERT_EQ(root->CreateFolders(QorTestBSTR(At("new/a//b/c/")).get(), made.out()), S_OK);
  // Doubled and trailing separators leave no trace in the path, which is why the clean spelling
  // below finds the same object.
  EXPECT_EQ(PathOf(made.get()), At("new/a/b/c"));
  EXPECT_TRUE(fs::is_directory(At("new/a/b/c")));
  QorAutoRelease<QorIAFolder> again;
  ASSERT_EQ(root->CreateFolders(QorTestBSTR(At("new/a/b/c")).get(), again.out()), S_OK);
  EXPECT_EQ(again.get(), made.get());

  const std::vector<std::string> before = Listing(temp.Path());
  // A file blocks the chain in the middle of the first path and at the end of the second. Both get
  // the same code, and neither leaves a folder behind.
  for (const char* path : {"src/a.txt/x/y", "src/sub/b.txt"}) {
    SCOPED_TRACE(path);
    QorAutoRelease<QorIAFolder> none;
    EXPECT_EQ(root->CreateFolders(QorTestBSTR(At(path)).get(), none.out()), E_PATH_NOT_FOUND);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(Listing(temp.Path()), before);
  }
  // A level that cannot be made: the levels made before it go again.
  QorAutoRelease<QorIAFolder> none;
  // A name of 300 characters exceeds the usual limit of 255. "fresh" and "fresh/deeper" can be
  // made before it fails, so an unchanged listing means that both were removed again.
  const std::string tooLong = "fresh/deeper/" + std::string(300, 'n');
  EXPECT_EQ(root->CreateFolders(QorTestBSTR(At(tooLong)).get(), none.out()),
            E_FILENAME_EXCED_RANGE);
  EXPECT_EQ(Listing(temp.Path()), before);
  ASSERT_EQ(::chmod(At("dst").c_str(), 0500), 0);
  // A privileged user may write despite mode 0500, and the refusal could then not be provoked. The
  // check is therefore made on the actual access and not on the mode.
  if (::access(At("dst").c_str(), W_OK) != 0) {
    QorAutoRelease<QorIAFolder> none;
    EXPECT_EQ(root->CreateFolders(QorTestBSTR(At("dst/x/y")).get(), none.out()), E_ACCESSDENIED);
    EXPECT_EQ(Listing(temp.Path()), before);
  }
  ::chmod(At("dst").c_str(), 0700);
}

TEST_F(MoveByPath, SpaceIsTheFileSystemsInBytes) {
  std::int64_t available = -1;
  std::int64_t total = -1;
  // Given a file here and a folder in the next call: either one stands for the file system it lies
  // on.
  ASSERT_EQ(root->AvailableSpace(QorTestBSTR(At("src/a.txt")).get(), available), S_OK);
  ASSERT_EQ(root->TotalSpace(QorTestBSTR(At("src")).get(), total), S_OK);
  struct statvfs facts {};
  ASSERT_EQ(::statvfs(temp.Path().c_str(), &facts), 0);
  // statvfs counts f_blocks in units of f_frsize; 1000 blocks of 4096 bytes would be 4096000
  // bytes.
  EXPECT_EQ(total, static_cast<std::int64_t>(facts.f_blocks * facts.f_frsize));
  EXPECT_GT(available, 0);
  EXPECT_LE(available, total);
  std::int64_t untouched = 7;
  EXPECT_EQ(root->TotalSpace(QorTestBSTR(At("missing/x")).get(), untouched), E_FILE_NOT_FOUND);
  // The output is written only on success, so the preset 7 survives.
  EXPECT_EQ(untouched, 7);
}

TEST_F(MoveByPath, AFoldersSizeCountsTheFilesBelowItOnly) {
  QorWriteTestFile(At("src/sub/deeper.bin"), std::string(70000, 'x'));
  QorMakeTestDirectory(At("src/sub/empty"));
  fs::create_symlink(At("src/sub/deeper.bin"), At("src/link"));  // not followed
  fs::create_symlink(At("dst"), At("src/sub/folderlink"));       // not entered
  ASSERT_EQ(::mkfifo(At("src/fifo").c_str(), 0600), 0);          // not counted
  std::int64_t size = -1;
  auto folder = Folder(At("src"));
  ASSERT_EQ(folder->get_Size(size), S_OK);
  // "alpha", "beta" and the 70000 bytes of deeper.bin. Following the file link would add another
  // 70000, and entering the folder link would add the 5 bytes of dst/taken.txt.
  EXPECT_EQ(size, 5 + 4 + 70000);
  ASSERT_EQ(Folder(At("src/sub/empty"))->get_Size(size), S_OK);
  // An empty folder has the valid size 0 with S_OK, unlike a missing one, which is an error.
  EXPECT_EQ(size, 0);
  VARIANT_BOOL top = VARIANT_TRUE;
  ASSERT_EQ(folder->get_IsRootFolder(top), S_OK);
  EXPECT_EQ(top, VARIANT_FALSE);
  ASSERT_EQ(Folder("/")->get_IsRootFolder(top), S_OK);
  EXPECT_EQ(top, VARIANT_TRUE);
  // A folder deleted meanwhile has no size.
  fs::remove_all(At("src"));
  size = 7;
  // The folder was removed outside the model, so its object is not marked deleted. The size is
  // looked up on disk, which gives E_FILE_NOT_FOUND where a marked object in these tests answers
  // E_FAIL.
  EXPECT_EQ(folder->get_Size(size), E_FILE_NOT_FOUND);
  EXPECT_EQ(size, 7);
}

TEST_F(MoveByPath, ObjectsCopyAndDeleteThemselvesAsTheRootDoes) {
  auto file = File(At("src/a.txt"));
  // The flag decides on an existing file: refused without it, and with it "taken" is replaced by
  // "alpha" in the next copy.
  EXPECT_EQ(file->Copy(QorTestBSTR(At("dst/taken.txt")).get(), VARIANT_FALSE), E_FAIL);
  EXPECT_EQ(QorReadTestFile(At("dst/taken.txt")), "taken");
  EXPECT_EQ(file->Copy(QorTestBSTR(At("dst/taken.txt")).get(), VARIANT_TRUE), S_OK);
  EXPECT_EQ(QorReadTestFile(At("dst/taken.txt")), "alpha");

  auto folder = Folder(At("src/sub"));
  EXPECT_EQ(folder->Copy(QorTestBSTR(At("dst/copy")).get(), VARIANT_FALSE), S_OK);
  EXPECT_EQ(Listing(At("dst/copy")), std::vector<std::string>{"b.txt=beta"});
  // For a folder the overwrite flag does not help: a destination that is already there is refused
  // even with VARIANT_TRUE.
  EXPECT_NE(folder->Copy(QorTestBSTR(At("dst/copy")).get(), VARIANT_TRUE), S_OK);

  EXPECT_EQ(file->Delete(), S_OK);
  EXPECT_FALSE(fs::exists(At("src/a.txt")));
  EXPECT_EQ(file->Delete(), E_FAIL);  // marked deleted
  EXPECT_EQ(folder->Delete(), S_OK);
  EXPECT_FALSE(fs::exists(At("src/sub")));
  BSTR path = nullptr;
  // Deleting through the object marks it just as DeleteFolder on the root does, so the held
  // pointer stays usable but answers with failure.
  EXPECT_EQ(folder->get_Path(path), E_FAIL);
}

}  // namespace
