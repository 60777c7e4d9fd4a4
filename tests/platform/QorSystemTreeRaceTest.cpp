// Tree copy and delete while another process changes the tree: a test's hook acts at the
// walk's steps as that process would. A directory that is no longer what its parent listed,
// or a level that ".." no longer leads back to, stops the walk with E_FILE_INVALID and nothing
// at the moved directory's new place is touched; what another delete removed first is done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "QorErrorDescription.h"
#include "QorResult.h"
#include "QorSystem.h"
#include "QorTestFiles.h"
#include "QorTestHooks.h"

namespace {

namespace fs = std::filesystem;

// The path of `name` in the directory open as `fd`.
std::string PathAt(int fd, const char* name) {
  return "/proc/self/fd/" + std::to_string(fd) + "/" + name;
}

ino_t InodeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

// What the hooks act on; one test at a time.
struct Scene {
  std::string tree;
  std::string out;
  ino_t first = 0;  // the inode of tree/A
  int reopenings = 0;
  bool swapped = false;
};
Scene scene;

class QorTreeRaceTest : public ::testing::Test {
 protected:
  QorTreeRaceTest() {
    scene = Scene{temp_.Child("tree"), temp_.Child("out")};
    QorMakeTestDirectory(scene.tree);
    QorMakeTestDirectory(scene.out);
  }
  ~QorTreeRaceTest() override { QorSetTreeWalkHookForTest(nullptr); }

  QorTempDirectory temp_;
};

// tree/A and tree/B, each a chain of eight directories with a file at the bottom: deep
// enough that the walk closes tree on its way down and reopens it through ".." of A or B.
void MakeTwoChains() {
  for (const char* top : {"A", "B"}) {
    std::string path = scene.tree + "/" + top;
    QorMakeTestDirectory(path);
    for (int level = 1; level < 8; ++level) {
      path += "/d";
      QorMakeTestDirectory(path);
    }
    QorWriteTestFile(path + "/leaf", top);
  }
}

// At the first reopening: the level the walk is in (A or B, already emptied) moves to
// out/moved, where a folder of its own name stands empty and the other chain's name holds a
// file; a walk that took out for tree would remove both.
void MoveTheCurrentLevel(QorTreeWalkStep step, int fd, const char*) {
  if (step != QOR_WALK_REOPEN || scene.reopenings++ != 0) return;
  struct stat current {};
  ASSERT_EQ(::fstat(fd, &current), 0);
  const std::string name = current.st_ino == scene.first ? "A" : "B";
  const std::string other = name == "A" ? "B" : "A";
  QorMakeTestDirectory(scene.out + "/" + name);
  QorMakeTestDirectory(scene.out + "/" + other);
  QorWriteTestFile(scene.out + "/" + other + "/keep.txt", "keep");
  ASSERT_EQ(std::rename((scene.tree + "/" + name).c_str(), (scene.out + "/moved").c_str()), 0);
}

TEST_F(QorTreeRaceTest, ALevelMovedAwayBeforeItsParentIsReopenedStopsTheDelete) {
  MakeTwoChains();
  scene.first = InodeOf(scene.tree + "/A");
  QorSetTreeWalkHookForTest(MoveTheCurrentLevel);
  const HRESULT rc = QorDeleteDirectory(scene.tree.c_str());
  ASSERT_EQ(scene.reopenings, 1) << "the walk never reopened a level";
  EXPECT_EQ(rc, E_FILE_INVALID);
  const auto out = QorSnapshotTestTree(scene.out);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(out.count("moved"), 1u);
  EXPECT_EQ(out.count("A") + out.count("B"), 2u);
  EXPECT_TRUE(out.count("A/keep.txt") + out.count("B/keep.txt") == 1);
  // The chain not yet visited is whole.
  EXPECT_EQ(QorSnapshotTestTree(scene.tree).size(), 9u);
}

// When the walk is about to open sub: sub moves out, and another folder takes its name.
void SwapTheSubFolder(QorTreeWalkStep step, int fd, const char* name) {
  if (step != QOR_WALK_ENTER || std::string(name) != "sub" || scene.swapped) return;
  scene.swapped = true;
  ASSERT_EQ(::renameat(fd, "sub", AT_FDCWD, (scene.out + "/sub-away").c_str()), 0);
  ASSERT_EQ(::renameat(AT_FDCWD, (scene.out + "/precious").c_str(), fd, "sub"), 0);
}

TEST_F(QorTreeRaceTest, ADirectoryReplacedAfterTheListingIsNotEntered) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "delete");
    fs::remove_all(scene.tree);
    fs::remove_all(scene.out);
    scene.swapped = false;
    QorMakeTestDirectory(scene.tree);
    QorMakeTestDirectory(scene.tree + "/sub");
    QorWriteTestFile(scene.tree + "/sub/mine.txt", "mine");
    QorMakeTestDirectory(scene.out);
    QorMakeTestDirectory(scene.out + "/precious");
    QorWriteTestFile(scene.out + "/precious/keep.txt", "keep");
    QorSetTreeWalkHookForTest(SwapTheSubFolder);
    const std::string copied = temp_.Child("copy");
    const HRESULT rc = copy ? QorCopyDirectory(scene.tree.c_str(), copied.c_str())
                            : QorDeleteDirectory(scene.tree.c_str());
    QorSetTreeWalkHookForTest(nullptr);
    ASSERT_TRUE(scene.swapped);
    EXPECT_EQ(rc, E_FILE_INVALID);
    EXPECT_STREQ(QorGetErrorReason(rc), "a folder inside it was moved or replaced during the walk");
    EXPECT_EQ(QorReadTestFile(scene.tree + "/sub/keep.txt"), "keep");
    EXPECT_EQ(QorReadTestFile(scene.out + "/sub-away/mine.txt"), "mine");
    EXPECT_FALSE(QorTestPathExists(copied));
  }
}

// After the tenth removal, `moving` (relative to temp) moves to out/moved.
struct MidWalkMove {
  std::string from;
  int removals = 0;
};
MidWalkMove midWalk;
void MoveAfterTenRemovals(QorTreeWalkStep step, int, const char*) {
  if (step == QOR_WALK_REMOVE && ++midWalk.removals == 10) {
    ASSERT_EQ(std::rename(midWalk.from.c_str(), (scene.out + "/moved").c_str()), 0);
  }
}

// A folder of fewer files than the walk removes between two checks is caught before the
// emptied folder is removed: the delete fails, and the moved folder stays at its new place.
TEST_F(QorTreeRaceTest, AFolderMovedOutOfTheTreeMidWalkIsNotEmptiedThere) {
  for (const int files : {300, 20}) {
    for (const char* moved : {"tree/b", "tree"}) {
      SCOPED_TRACE(std::string(moved) + ", " + std::to_string(files) + " files");
      fs::remove_all(scene.tree);
      fs::remove_all(scene.out);
      QorMakeTestDirectory(scene.out);
      fs::create_directories(scene.tree + "/b/c");
      for (int file = 0; file < files; ++file) {
        QorWriteTestFile(scene.tree + "/b/c/" + std::to_string(file), "x");
      }
      midWalk = MidWalkMove{temp_.Child(moved)};
      QorSetTreeWalkHookForTest(MoveAfterTenRemovals);
      EXPECT_EQ(QorDeleteDirectory(scene.tree.c_str()), E_FILE_INVALID);
      QorSetTreeWalkHookForTest(nullptr);
      const std::string c = scene.out + (std::string(moved) == "tree" ? "/moved/b/c" : "/moved/c");
      ASSERT_TRUE(QorTestPathExists(c));
      const auto left = std::distance(fs::directory_iterator(c), fs::directory_iterator());
      // The check comes every few removals: the most of a big folder stays.
      if (files > 100) {
        EXPECT_GE(left, files - 100);
      }
    }
  }
}

// Another delete of the same tree gets to each entry first.
void RemoveFirst(QorTreeWalkStep step, int fd, const char* name) {
  if (step == QOR_WALK_REOPEN) {
    // The other delete removes the level the walk has just emptied.
    EXPECT_EQ(::rmdir(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).c_str()), 0);
    return;
  }
  // Before the walk enters sub2 the other delete takes all of it; every other entry just
  // before the walk removes it.
  if (step == QOR_WALK_ENTER && std::string(name) != "sub2") return;
  fs::remove_all(PathAt(fd, name));
}

TEST_F(QorTreeRaceTest, WhatAnotherDeleteRemovedFirstIsDone) {
  QorWriteTestFile(scene.tree + "/f", "f");
  for (const char* folder : {"sub", "sub/deeper", "sub2"}) {
    QorMakeTestDirectory(scene.tree + "/" + folder);
    QorWriteTestFile(scene.tree + "/" + folder + "/g", "g");
  }
  // Deep enough that the walk reopens a level it closed on the way down, from a level the
  // other delete removed.
  std::string chain = scene.tree + "/chain";
  for (int level = 0; level < 10; ++level, chain += "/d") QorMakeTestDirectory(chain);
  QorSetTreeWalkHookForTest(RemoveFirst);
  EXPECT_EQ(QorDeleteDirectory(scene.tree.c_str()), S_OK);
  EXPECT_FALSE(QorTestPathExists(scene.tree));
}

TEST_F(QorTreeRaceTest, TwoDeletesOfOneTreeAtOnceBothSucceed) {
  for (int folder = 0; folder < 20; ++folder) {
    const std::string path = scene.tree + "/" + std::to_string(folder);
    QorMakeTestDirectory(path);
    for (int file = 0; file < 100; ++file) QorWriteTestFile(path + "/" + std::to_string(file), "x");
  }
  int results[2] = {-1, -1};
  std::thread other([&] { results[1] = QorDeleteDirectory(scene.tree.c_str()); });
  results[0] = QorDeleteDirectory(scene.tree.c_str());
  other.join();
  EXPECT_EQ(results[0], S_OK);
  EXPECT_EQ(results[1], S_OK);
  EXPECT_FALSE(QorTestPathExists(scene.tree));
}

// A copy that fails part-way and cannot take its partial copy away says so with its code.
void StrayFileAtTheFirstRemoval(QorTreeWalkStep step, int fd, const char*) {
  if (step != QOR_WALK_REMOVE || scene.swapped) return;
  scene.swapped = true;
  QorWriteTestFile(PathAt(fd, "stray"), "");
}

TEST_F(QorTreeRaceTest, ACleanUpThatFailsIsReported) {
  for (const char* folder : {"one", "two"}) {
    QorMakeTestDirectory(scene.tree + "/" + folder);
    QorWriteTestFile(scene.tree + "/" + folder + "/file", "x");
  }
  const std::string copied = temp_.Child("copy");
  QorFailNthWriteForTest(2, ENOSPC);
  QorSetTreeWalkHookForTest(StrayFileAtTheFirstRemoval);
  const HRESULT rc = QorCopyDirectory(scene.tree.c_str(), copied.c_str());
  QorFailNthWriteForTest(0, 0);
  EXPECT_EQ(rc, E_DISK_FULL);
  EXPECT_STREQ(QorGetErrorReason(rc),
               "the copy failed part-way, and what it made could not be removed");
  EXPECT_STREQ(QorGetErrorSubject(rc), copied.c_str());
  EXPECT_TRUE(QorTestPathExists(copied));
}

}  // namespace
