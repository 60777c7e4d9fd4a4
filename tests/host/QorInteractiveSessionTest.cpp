// zandrel -i driven through a pseudo-terminal, as a person at a terminal drives it: lines
// typed, Tab pressed, Ctrl-C at the prompt and in a running chunk, the end of input given with
// Ctrl-D, the history read back by the next session.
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
    Start();
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (terminal >= 0) close(terminal);
  }

  // Starts a session on a new pseudo-terminal, its history kept in the temporary folder.
  void Start() {
    pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", "xterm", 1);
      setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
      execl(ZANDREL_HOST_PATH, "zandrel", "--check-leaks", "-i", static_cast<char*>(nullptr));
      _exit(127);
    }
    seen.clear();
    Await(kPrompt);
  }

  // Ctrl-D on an empty line: the end of input. The session's exit status, or -1 when it did
  // not end.
  int End() {
    Type("\x04");
    int status = -1;
    pid_t ended = 0;
    for (int i = 0; i < 1000 && ended == 0; ++i) {
      ended = waitpid(pid, &status, WNOHANG);
      if (ended == 0) usleep(10000);
    }
    if (ended != pid) {
      ADD_FAILURE() << "the session did not end: " << seen;
      return -1;
    }
    pid = -1;
    close(terminal);
    terminal = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Types once the line editor reads keys one by one (the terminal out of canonical mode):
  // keys typed before would be echoed by the terminal as well, or lost.
  void Type(const std::string& keys) {
    EXPECT_TRUE(AwaitMode(false)) << "the line editor never read";
    Press(keys);
  }
  // Presses keys to a running chunk: once the line editor has given the terminal back
  // (canonical mode, where Ctrl-C is a signal), however long a loaded machine takes for it.
  void PressWhileRunning(const std::string& keys) {
    EXPECT_TRUE(AwaitMode(true)) << "the line editor never gave the terminal back";
    Press(keys);
  }
  // Waits a few seconds at most for the terminal to be in canonical mode or out of it.
  bool AwaitMode(bool canonical) {
    termios mode{};
    for (int i = 0; i < 1000; ++i) {
      if (tcgetattr(terminal, &mode) != 0) return false;
      if (static_cast<bool>(mode.c_lflag & ICANON) == canonical) return true;
      usleep(10000);
    }
    return false;
  }
  // Types at once.
  void Press(const std::string& keys) {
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
  std::string stateHome = temp.Child("state");
  int terminal = -1;
  pid_t pid = -1;
  std::string seen;
};

TEST_F(InteractiveSession, RunsLinesPrintsValuesHelpsCompletesAndEndsAtEndOfInput) {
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
  // A call without results prints nothing; an object prints as its interface and Path.
  Type("out = FileSystem:CreateFileW('" + temp.Child("w.txt") +
       "', true):OpenAsTextStream('ForWriting')\n");
  Await(kPrompt);
  Type("out:Write('x')\n");
  EXPECT_EQ(Await(kPrompt), "out:Write('x')");
  Type("out:Close()\n");
  EXPECT_EQ(Await(kPrompt), "out:Close()");
  Type("FileSystem:GetFolder('" + temp.Child("a-folder") + "')\n");
  EXPECT_NE(Await(kPrompt).find("\r\nQorIAFolder \"" + temp.Child("a-folder") + "\""),
            std::string::npos);
  EXPECT_EQ(End(), 0);
}

TEST_F(InteractiveSession, CtrlCDropsTheLineAtThePromptAndStopsARunningChunk) {
  // At the prompt: the line typed so far goes, and the session reads the next one.
  Type("x = 1");
  Await("x = 1");  // read by the editor: Ctrl-C empties what the terminal holds unread
  Type("\x03");
  EXPECT_EQ(Await(kPrompt), "^C");
  Type("x\n");
  EXPECT_EQ(Await(kPrompt), "x\r\nnil");
  // In a statement left open: the whole statement goes.
  Type("for i = 1, 2 do\n");
  Await("\n>> ");
  Type("\x03");
  Await(kPrompt);
  // A second Ctrl-C at an empty prompt is just as harmless.
  Type("\x03");
  Await(kPrompt);
  // In a running chunk: it stops with an error, and the next line runs. The chunk says it runs
  // from inside the loop, so the interrupt cannot come before the loop has counted.
  Type("n = 0 while true do n = n + 1 if n == 1000 then print('running') end end\n");
  Await("\r\nrunning\r\n");
  PressWhileRunning("\x03");
  EXPECT_NE(Await(kPrompt).find("interrupted"), std::string::npos);
  Type("n > 0\n");
  EXPECT_EQ(Await(kPrompt), "n > 0\r\ntrue");
  EXPECT_EQ(End(), 0);
}

TEST_F(InteractiveSession, KeepsTheHistoryForTheNextSession) {
  Type("x = 'from the first session'\n");
  Await(kPrompt);
  EXPECT_EQ(End(), 0);
  EXPECT_NE(QorReadTestFile(stateHome + "/zandrel/history").find("first"), std::string::npos);
  Start();
  // The line comes back with the up arrow; it runs again, and x has its value.
  Type("\x1b[A\n");
  Await(kPrompt);
  Type("x\n");
  EXPECT_EQ(Await(kPrompt), "x\r\nfrom the first session");
  EXPECT_EQ(End(), 0);
}

}  // namespace
