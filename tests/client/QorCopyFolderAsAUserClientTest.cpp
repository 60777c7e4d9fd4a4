// A folder copy that fails part-way, run as an unprivileged user, with read-only folders
// copied before the failure: the partial copy is taken away (the user cannot write into a
// read-only folder, root could), the failure keeps its own code, and a second copy succeeds.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "QorAutoRelease.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorTestFiles.h"
#include "QorTestHooks.h"
#include "QorTestText.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct Outcome {
  HRESULT failed = 0;    // the copy whose last file cannot be written
  int partialLeft = -1;  // 1 when something of it is left
  HRESULT second = 0;    // the same copy again, without the failure
};

// Runs the two copies in a child process that has become the user nobody.
Outcome CopyTwiceAsNobody(const std::string& source, const std::string& destination) {
  int channel[2];
  EXPECT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    Outcome outcome;
    if (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
        ::setresuid(kNobody, kNobody, kNobody) == 0) {
      QorAutoRelease<QorIAFileSystem> root;
      QorIAFileSystemImpl::CreateFileSystem(root.out());
      // Each folder holds one small file, one write each: the last write fails, after the
      // other folders were copied whole.
      QorFailNthWriteForTest(3, EACCES);
      outcome.failed = root->CopyFolder(QorTestBSTR(source).get(), QorTestBSTR(destination).get());
      QorFailNthWriteForTest(0, 0);
      outcome.partialLeft = ::access(destination.c_str(), F_OK) == 0 ? 1 : 0;
      outcome.second = root->CopyFolder(QorTestBSTR(source).get(), QorTestBSTR(destination).get());
    }
    const ssize_t written = ::write(channel[1], &outcome, sizeof outcome);
    ::_exit(written == sizeof outcome ? 0 : 1);
  }
  ::close(channel[1]);
  Outcome outcome;
  EXPECT_EQ(::read(channel[0], &outcome, sizeof outcome), static_cast<ssize_t>(sizeof outcome));
  ::close(channel[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return outcome;
}

TEST(QorCopyFolderAsAUser, APartialCopyOfReadOnlyFoldersIsTakenAway) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to the user nobody needs root";
  QorTempDirectory temp;
  fs::permissions(temp.Path(), fs::perms(0755));
  const std::string source = temp.Child("source");
  QorMakeTestDirectory(source);
  for (const char* folder : {"r1", "r2", "r3"}) {
    QorMakeTestDirectory(source + "/" + folder);
    QorWriteTestFile(source + "/" + folder + "/f", "x");
    fs::permissions(source + "/" + folder, fs::perms(0555));
  }
  const std::string out = temp.Child("out");
  QorMakeTestDirectory(out);
  ASSERT_EQ(::chown(out.c_str(), kNobody, kNobody), 0);

  const std::string copy = out + "/copy";
  const Outcome outcome = CopyTwiceAsNobody(source, copy);
  EXPECT_EQ(outcome.failed, E_ACCESSDENIED);
  EXPECT_EQ(outcome.partialLeft, 0);
  EXPECT_EQ(outcome.second, S_OK);
  for (const char* folder : {"r1", "r2", "r3"}) {
    EXPECT_EQ(fs::status(copy + "/" + folder).permissions(), fs::perms(0555)) << folder;
    EXPECT_EQ(QorReadTestFile(copy + "/" + folder + "/f"), "x") << folder;
  }
}

}  // namespace
