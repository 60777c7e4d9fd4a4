// zandrel -i driven through a pseudo-terminal, as a person at a terminal drives it: lines
// typed, Tab pressed, the end of input given with Ctrl-D.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "QorTestFiles.h"

namespace {

// The prompt at the start of a line (a bare "> " also ends "-> " in help's lines).
const std::string kPrompt = "\r\n> ";

class InteractiveSession : public ::testing::Test {
 protected:
  void SetUp() override {
    QorMakeTestDirectory(temp.Child("a-folder"));
    pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", "xterm", 1);
      execl(ZANDREL_HOST_PATH, "zandrel", "--check-leaks", "-i", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (terminal >= 0) close(terminal);
  }

  // Types once the line editor reads keys one by one (the terminal out of canonical mode):
  // keys typed before would be echoed by the terminal as well, or lost.
  void Type(const std::string& keys) {
    termios mode{};
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(tcgetattr(terminal, &mode), 0);
      if (!(mode.c_lflag & ICANON)) break;
      usleep(10000);
    }
    EXPECT_FALSE(mode.c_lflag & ICANON) << "the line editor never read";
    ASSERT_EQ(write(terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads until `text` has appeared since the last call; what came before it is returned and
  // dropped. A test failure when it does not come within a few seconds.
  std::string Await(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t at;
    while ((at = seen.find(text)) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd wait{terminal, POLLIN, 0};
      char buffer[4096];
      ssize_t got = 0;
      if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0 ||
          (got = read(terminal, buffer, sizeof buffer)) <= 0) {
        ADD_FAILURE() << "no \"" << text << "\" in: " << seen;
        return "";
      }
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    std::string before = seen.substr(0, at);
    seen.erase(0, at + text.size());
    return before;
  }

  QorTempDirectory temp;
  int terminal = -1;
  pid_t pid = -1;
  std::string seen;
};

TEST_F(InteractiveSession, RunsLinesPrintsValuesHelpsCompletesAndEndsAtEndOfInput) {
  Await("help() lists them");
  Await(kPrompt);
  // A statement prints nothing; an expression prints its values.
  Type("x = 6 * 7\n");
  EXPECT_EQ(Await(kPrompt), "x = 6 * 7");
  Type("x + 1, 'two'\n");
  EXPECT_EQ(Await(kPrompt), "x + 1, 'two'\r\n43\ttwo");
  // A block left open reads on.
  Type("for i = 1, 2 do\n");
  Await("\n>> ");
  Type("print(i) end\n");
  EXPECT_EQ(Await(kPrompt), "print(i) end\r\n1\r\n2");
  // An error is shown, and the next line runs.
  Type("FileSystem:GetFolder('/no/such/folder')\n");
  EXPECT_NE(Await(kPrompt).find("stdin:1: FileSystem:GetFolder(\"/no/such/folder\"): 0x80004005"),
            std::string::npos);
  Type("x\n");
  EXPECT_EQ(Await(kPrompt), "x\r\n42");
  Type("help(FileSystem)\n");
  std::string help = Await(kPrompt);
  EXPECT_NE(help.find("obj:CopyFileW(source String, destination String, overwrite Boolean)"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("overwrite: true replaces an existing destination"), std::string::npos);
  Type("help()\n");
  EXPECT_NE(Await(kPrompt).find("FileSystem           QorIAFileSystem"), std::string::npos);
  // Tab completes a global, a property after '.', a method after ':'.
  Type("SystemConf\t.Vers\t < 0\n");
  EXPECT_NE(Await(kPrompt).find("false"), std::string::npos);
  Type("FileSystem:GetFol\t('" + temp.Child("a-folder") + "').Name\n");
  EXPECT_NE(Await(kPrompt).find("\r\na-folder"), std::string::npos);
  // Ctrl-D on an empty line: the end of input, and a clean end.
  Type("\x04");
  int status = -1;
  pid_t ended = 0;
  for (int i = 0; i < 1000 && ended == 0; ++i) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  ASSERT_EQ(ended, pid) << "the session did not end: " << seen;
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
