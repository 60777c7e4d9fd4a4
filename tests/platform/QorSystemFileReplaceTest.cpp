// A file copy over an existing file writes the copy beside it and renames it over it: a copy
// that fails at any step (a full disk, a failed write or close) leaves the old file whole and
// nothing beside it; a destination that must not be replaced is made with O_EXCL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "QorResult.h"
#include "QorSystem.h"
#include "QorTestFiles.h"
#include "QorTestHooks.h"
#include "QorTestLimit.h"
#include "QorTestMount.h"

namespace {

namespace fs = std::filesystem;

QorUnicodeString Path(const std::string& narrow) { return QorUnicodeString(narrow.c_str()); }

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// More than three of the pieces in which the copy moves its bytes.
std::string LargeSource() {
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

class QorFileReplaceTest : public ::testing::Test {
 protected:
  std::string Child(std::string_view name) const { return temp_.Child(name); }
  QorTempDirectory temp_;
};

TEST_F(QorFileReplaceTest, AFullDiskLeavesTheOldFileWhole) {
  QorSmallTmpfs disk(64 << 10);
  QOR_SKIP_UNLESS_MOUNTED(disk);
  QorWriteTestFile(Child("big"), LargeSource());
  QorWriteTestFile(disk.Child("dest.txt"), "the old contents");
  EXPECT_EQ(QorFCopy(Path(Child("big")), Path(disk.Child("dest.txt")), 0), E_DISK_FULL);
  EXPECT_EQ(QorReadTestFile(disk.Child("dest.txt")), "the old contents");
  EXPECT_EQ(QorFCopy(Path(Child("big")), Path(disk.Child("new.txt")), 0), E_DISK_FULL);
  EXPECT_EQ(Names(disk.Path()), std::set<std::string>{"dest.txt"});
}

// Where the copy fails: the n-th write, or the close that reports a lost write.
struct FailureCase {
  const char* name;
  long failingWrite;   // 0: none
  int closeError;      // 0: none
  bool existing;       // the destination holds a file before the copy
  bool named = false;  // the temporary has a name from the start, as without O_TMPFILE
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class QorFileReplaceFailure : public QorFileReplaceTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(QorFileReplaceFailure, LeavesTheOldFileOrNothing) {
  const FailureCase& c = GetParam();
  QorWriteTestFile(Child("source"), LargeSource());
  if (c.existing) QorWriteTestFile(Child("dest"), "the old contents");
  const HRESULT expected = c.failingWrite != 0 ? E_DISK_FULL : E_IO_DEVICE;
  QorRefuseUnnamedTemporaryForTest(c.named);
  QorFailNthWriteForTest(c.failingWrite, ENOSPC);
  QorFailNextCloseForTest(c.closeError);
  EXPECT_EQ(QorFCopy(Path(Child("source")), Path(Child("dest")), 0), expected);
  QorFailNthWriteForTest(0, 0);
  QorFailNextCloseForTest(0);
  QorRefuseUnnamedTemporaryForTest(false);
  if (c.existing) {
    EXPECT_EQ(QorReadTestFile(Child("dest")), "the old contents");
    EXPECT_EQ(Names(temp_.Path()), (std::set<std::string>{"source", "dest"}));
  } else {
    EXPECT_EQ(Names(temp_.Path()), std::set<std::string>{"source"});
  }
}

INSTANTIATE_TEST_SUITE_P(Points, QorFileReplaceFailure,
                         ::testing::Values(FailureCase{"FirstWrite", 1, 0, true},
                                           FailureCase{"ThirdWrite", 3, 0, true},
                                           FailureCase{"Close", 0, EIO, true},
                                           FailureCase{"ThirdWriteNamed", 3, 0, true, true},
                                           FailureCase{"CloseNamed", 0, EIO, true, true},
                                           FailureCase{"SecondWriteOfANewFile", 2, 0, false},
                                           FailureCase{"CloseOfANewFile", 0, EIO, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the folder holds while the copy writes its second piece.
std::string watchedFolder;
std::set<std::string> namesDuringTheCopy;
void NoteNames(int) { namesDuringTheCopy = Names(watchedFolder); }

bool HasUnnamedTemporaries(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Where the file system makes files without a name, the copy has none until it is complete,
// so a process killed mid-copy leaves nothing beside the old file; elsewhere it writes a
// named temporary, which goes once the copy is in place.
TEST_F(QorFileReplaceTest, WhatTheFolderShowsDuringTheCopy) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "no name");
    if (!named && !HasUnnamedTemporaries(temp_.Path())) {
      std::printf("the test folder's file system has no O_TMPFILE: only the named form runs\n");
      continue;
    }
    QorWriteTestFile(Child("source"), LargeSource());
    QorWriteTestFile(Child("dest"), "the old contents");
    fs::permissions(Child("dest"), fs::perms(0604));
    watchedFolder = temp_.Path();
    namesDuringTheCopy.clear();
    QorRefuseUnnamedTemporaryForTest(named);
    QorBeforeNthWriteForTest(2, NoteNames);
    EXPECT_EQ(QorFCopy(Path(Child("source")), Path(Child("dest")), 0), S_OK);
    QorBeforeNthWriteForTest(0, nullptr);
    QorRefuseUnnamedTemporaryForTest(false);
    std::set<std::string> temporaries;
    for (const std::string& name : namesDuringTheCopy)
      if (name != "source" && name != "dest") temporaries.insert(name);
    EXPECT_EQ(namesDuringTheCopy.count("dest"), 1u);
    if (named) {
      ASSERT_EQ(temporaries.size(), 1u);
      EXPECT_EQ(temporaries.begin()->rfind(".copy-", 0), 0u) << *temporaries.begin();
    } else {
      EXPECT_TRUE(temporaries.empty()) << *temporaries.begin();
    }
    EXPECT_EQ(QorReadTestFile(Child("dest")), LargeSource());
    EXPECT_EQ(fs::status(Child("dest")).permissions(), fs::perms(0604));
    EXPECT_EQ(Names(temp_.Path()), (std::set<std::string>{"source", "dest"}));
  }
}

TEST_F(QorFileReplaceTest, TheNewFileTakesTheOldOnesBitsAndOwner) {
  QorWriteTestFile(Child("source"), "new");
  fs::permissions(Child("source"), fs::perms(0640));
  QorWriteTestFile(Child("dest"), "old");
  fs::permissions(Child("dest"), fs::perms(0604));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(Child("dest").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(QorFCopy(Path(Child("source")), Path(Child("dest")), 0), S_OK);
  EXPECT_EQ(QorReadTestFile(Child("dest")), "new");
  struct stat status {};
  ASSERT_EQ(::stat(Child("dest").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
  }
}

// Through a symbolic link the file it leads to is replaced and the link stays; a file with
// a second hard link gets a new file under the name copied to, and its other name keeps the
// old contents.
TEST_F(QorFileReplaceTest, LinksAtTheDestination) {
  QorWriteTestFile(Child("source"), "new");
  QorMakeTestDirectory(Child("elsewhere"));
  QorWriteTestFile(Child("elsewhere/target"), "old");
  QorMakeTestSymlink("elsewhere/target", Child("link"));
  ASSERT_EQ(QorFCopy(Path(Child("source")), Path(Child("link")), 0), S_OK);
  ASSERT_TRUE(fs::is_symlink(Child("link")));
  EXPECT_EQ(fs::read_symlink(Child("link")), "elsewhere/target");
  EXPECT_EQ(QorReadTestFile(Child("elsewhere/target")), "new");
  EXPECT_EQ(Names(Child("elsewhere")), std::set<std::string>{"target"});

  QorWriteTestFile(Child("named"), "old");
  fs::create_hard_link(Child("named"), Child("other-name"));
  ASSERT_EQ(QorFCopy(Path(Child("source")), Path(Child("named")), 0), S_OK);
  EXPECT_EQ(QorReadTestFile(Child("named")), "new");
  EXPECT_EQ(QorReadTestFile(Child("other-name")), "old");
}

// Made by a test's hook just before the open that would make the file.
void MakeRacingFile(int, const char* name) { QorWriteTestFile(name, "made in between"); }

TEST_F(QorFileReplaceTest, WithoutReplacingAnExistingFileIsTheFailure) {
  QorWriteTestFile(Child("source"), "new");
  QorWriteTestFile(Child("existing"), "old");
  EXPECT_EQ(QorFCopy(Path(Child("source")), Path(Child("existing")), QOR_COPY_NO_REPLACE),
            E_FILE_EXISTS);
  EXPECT_EQ(QorReadTestFile(Child("existing")), "old");

  QorBeforeNextCreateForTest(MakeRacingFile);
  EXPECT_EQ(QorFCopy(Path(Child("source")), Path(Child("raced")), QOR_COPY_NO_REPLACE),
            E_FILE_EXISTS);
  EXPECT_EQ(QorReadTestFile(Child("raced")), "made in between");
  QorFileHandle handle = 0xdeadbeef;
  QorBeforeNextCreateForTest(MakeRacingFile);
  const std::string opened = Child("opened");
  EXPECT_EQ(QorFOpen(QorNarrowToWide(opened.data(), opened.size()).c_str(), "wx", handle),
            E_FILE_EXISTS);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(QorReadTestFile(opened), "made in between");
  ASSERT_EQ(QorFCopy(Path(Child("source")), Path(Child("fresh")), QOR_COPY_NO_REPLACE), S_OK);
  EXPECT_EQ(QorReadTestFile(Child("fresh")), "new");
}

// Only a regular file has an end: a device as source is refused at once. The lowered file
// size limit stops a copy that would run until the disk is full.
TEST_F(QorFileReplaceTest, TheSourceMustBeARegularFile) {
  QorWriteTestFile(Child("existing"), "old");
  {
    QorScopedLimit fileSize(RLIMIT_FSIZE, 1 << 20);
    for (const char* device : {"/dev/zero", "/dev/null"}) {
      EXPECT_EQ(QorFCopy(Path(device), Path(Child("copy")), 0), E_BAD_FILE_TYPE) << device;
      EXPECT_EQ(QorFCopy(Path(device), Path(Child("existing")), 0), E_BAD_FILE_TYPE) << device;
    }
  }
  EXPECT_EQ(Names(temp_.Path()), std::set<std::string>{"existing"});
  EXPECT_EQ(QorReadTestFile(Child("existing")), "old");
}

}  // namespace
