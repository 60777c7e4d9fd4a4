// Tree search, copy and delete on a chain of 100,000 directories, walked on a thread with a
// 1 MB stack and with few descriptors allowed: depth is bounded by the disk only. The chain is
// made, read and (after a failure) removed by the test's own walkers, which never hold a path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "QorFileTreeWalk.h"
#include "QorResult.h"
#include "QorSystem.h"
#include "QorTestChain.h"
#include "QorTestFiles.h"
#include "QorTestHooks.h"
#include "QorTestLimit.h"

namespace {

constexpr int kLevels = 100000;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// How many levels of "d" lie below `top`, and what the bottom's "leaf" holds.
int ChainDepth(const std::string& top, std::string& leaf) {
  int fd = ::open(top.c_str(), kDirectoryFlags);
  int depth = 0;
  for (int below; fd >= 0 && (below = ::openat(fd, "d", kDirectoryFlags)) >= 0; ++depth) {
    ::close(fd);
    fd = below;
  }
  leaf.clear();
  const int file = fd >= 0 ? ::openat(fd, "leaf", O_RDONLY | O_CLOEXEC) : -1;
  char buffer[256];
  for (ssize_t got; file >= 0 && (got = ::read(file, buffer, sizeof buffer)) > 0;) {
    leaf.append(buffer, static_cast<std::size_t>(got));
  }
  if (file >= 0) ::close(file);
  if (fd >= 0) ::close(fd);
  return depth;
}

// Removes what is left of a chain below `top` (and top itself), bottom first.
void RemoveChain(const std::string& top) {
  int fd = ::open(top.c_str(), kDirectoryFlags);
  if (fd < 0) return;
  for (int below; (below = ::openat(fd, "d", kDirectoryFlags)) >= 0;) {
    ::close(fd);
    fd = below;
  }
  struct stat topStatus {};
  ::stat(top.c_str(), &topStatus);
  for (;;) {
    ::unlinkat(fd, "leaf", 0);
    struct stat here {};
    ::fstat(fd, &here);
    if (here.st_dev == topStatus.st_dev && here.st_ino == topStatus.st_ino) break;
    const int above = ::openat(fd, "..", kDirectoryFlags);
    ::close(fd);
    if (above < 0) return;
    fd = above;
    ::unlinkat(fd, "d", AT_REMOVEDIR);
  }
  ::close(fd);
  ::rmdir(top.c_str());
}

// Where the trees are made: on a disk mounted with discard every rmdir waits for the device
// (minutes for 100,000 levels), so they go to the memory file system where there is one.
std::string DeepTreeParent() {
  struct stat status {};
  if (::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) &&
      ::access("/dev/shm", W_OK | X_OK) == 0) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path().string();
}

class QorDeepTreeTest : public ::testing::Test {
 protected:
  void MakeSource(int levels, const std::string& leaf) {
    QorMakeTestDirectory(source_);
    QorMakeTestChain(source_, levels, leaf);
  }
  void TearDown() override {
    RemoveChain(copy_);
    RemoveChain(source_);
  }

  QorTempDirectory temp_{DeepTreeParent()};
  const std::string source_ = temp_.Child("source");
  const std::string copy_ = temp_.Child("copy");
};

TEST_F(QorDeepTreeTest, SearchCopyAndDeleteOnASmallStackWithFewDescriptors) {
  MakeSource(kLevels, "bottom");
  // Far fewer descriptors than levels: the walk may keep only a few open.
  QorScopedLimit descriptors(RLIMIT_NOFILE, 64);
  QorOnSmallStack([&] {
    // A search of the whole chain finds the file at the bottom, and only it; read one name at
    // a time, every level keeps a listing open until the walk goes far below it.
    for (const std::size_t batch : {std::size_t{0}, std::size_t{1}}) {
      QorSetListingBatchForTest(batch);
      QorFileTreeWalk walk;
      ASSERT_EQ(walk.Open(source_.c_str(), "le?f", true), S_OK);
      std::string_view folder, name;
      ASSERT_EQ(walk.Next(folder, name), S_OK);
      EXPECT_EQ(name, "leaf");
      EXPECT_EQ(folder.size(), 2u * kLevels - 1);
      EXPECT_EQ(folder.substr(0, 4), "d/d/");
      EXPECT_EQ(walk.Next(folder, name), S_FALSE);
      EXPECT_EQ(walk.SkippedFolders(), 0);
    }
    QorSetListingBatchForTest(0);

    EXPECT_EQ(QorCopyDirectory(source_.c_str(), copy_.c_str()), 0);
    std::string leaf;
    EXPECT_EQ(ChainDepth(copy_, leaf), kLevels);
    EXPECT_EQ(leaf, "bottom");
    EXPECT_EQ(QorDeleteDirectory(copy_.c_str()), 0);
    EXPECT_FALSE(QorTestPathExists(copy_));
    EXPECT_EQ(ChainDepth(source_, leaf), kLevels);
    EXPECT_EQ(leaf, "bottom");
    EXPECT_EQ(QorDeleteDirectory(source_.c_str()), 0);
    EXPECT_FALSE(QorTestPathExists(source_));
  });
}

// The copy fails at the very bottom (the last file is larger than the process may write):
// everything it made above is taken away again, and the source stays whole.
TEST_F(QorDeepTreeTest, AFailureAtTheBottomTakesTheWholeCopyAway) {
  // Far below where a walk on the machine stack gave up; not the full depth, for time.
  constexpr int kFailureLevels = 30000;
  MakeSource(kFailureLevels, std::string(4096, 'x'));
  QorScopedLimit fileSize(RLIMIT_FSIZE, 1024);
  QorOnSmallStack([&] {
    EXPECT_EQ(QorCopyDirectory(source_.c_str(), copy_.c_str()), E_FILE_TOO_LARGE);
    EXPECT_FALSE(QorTestPathExists(copy_));
    std::string leaf;
    EXPECT_EQ(ChainDepth(source_, leaf), kFailureLevels);
    EXPECT_EQ(leaf, std::string(4096, 'x'));
  });
}

}  // namespace
