// Setting repositories kept as key files under $XDG_CONFIG_HOME/zandrel, reached as the
// platform hands them out and driven through QorIASettingController.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorErrorDescription.h"
#include "QorFileContents.h"
#include "QorIASettingController.h"
#include "QorSettingServices.h"
#include "QorTestConfigHome.h"
#include "QorTestHooks.h"
#include "QorTestText.h"
#include "QorTestWatchdog.h"
#include "QorTieRuntime.h"

namespace {

namespace fs = std::filesystem;

// An address that no real string has. It is compared and not dereferenced, so an output that still
// holds it was not written.
BSTR const kStringSentinel = reinterpret_cast<BSTR>(0xdeadbeef);

std::u16string W(const char* utf8) { return QorUnicodeString(utf8).Wide(); }
// For messages: the text as UTF-8 where it has a form, with its NULs.
std::string N(const std::u16string& wide) {
  QorUnicodeString text;
  text.BuildFromWChar(wide.data(), static_cast<int>(wide.size()));
  return testing::PrintToString(std::string(text.CastToCharPtr()));
}

// Every path under `folder`, relative to it, sorted.
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    found.push_back(it->path().lexically_relative(folder).string());
  std::sort(found.begin(), found.end());
  return found;
}

unsigned PermissionsOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  // The mask drops the file type bits: a regular file with mode 0100600 gives 0600.
  return status.st_mode & 07777;
}

// Gives each test its own configuration home and the helpers that open a repository and pass
// UTF-16 keys and values through the BSTR interface. The helpers return the HRESULT unchecked, so
// that a test can expect a failure as easily as a success.
class KeyFileRepository : public ::testing::Test {
 protected:
  // The test body has returned by now and its QorAutoRelease locals have let go of their
  // controllers, so a count above zero means that a reference leaked.
  void TearDown() override { EXPECT_EQ(QorLiveTieCount(), 0); }

  // The controller of the repository `name`, made anew (so it reads the file now).
  static QorAutoRelease<QorIASettingController> Open(const char* name) {
    QorBaseUnknown* repository = nullptr;
    EXPECT_EQ(QorSysInstantiateSettingRepository(name, repository), S_OK) << name;
    QorAutoRelease<QorIASettingController> controller;
    if (repository) {
      // The query takes a reference of its own for the controller. The one that came with the
      // repository is released right after, which leaves the returned holder as the sole owner. If
      // either step fails the holder is empty, which callers test before they use it.
      EXPECT_EQ(repository->QueryInterface(IID_QorIASettingController, controller.out_void()),
                S_OK);
      repository->Release();
    }
    return controller;
  }
  // The value as UTF-8; `value` stays as it was (and is compared with the sentinel) on failure.
  static HRESULT Get(QorIASettingController* controller, const std::u16string& key,
                     std::string& value) {
    // The BSTR copy of the key has to outlive the call, so it is a named local and not a temporary
    // inside a helper.
    QorTestBSTR text(key);
    BSTR out = kStringSentinel;
    HRESULT rc = controller->GetValue(text.get(), out);
    // A negative HRESULT is a failure; S_OK and other success codes are not negative. Only on
    // success does the output hold a string to take over.
    if (rc >= 0)
      value = QorTakeString(out);
    else
      EXPECT_EQ(out, kStringSentinel) << "a failed GetValue changed its output";
    return rc;
  }
  static HRESULT Set(QorIASettingController* controller, const std::u16string& key,
                     const std::u16string& value) {
    QorTestBSTR k(key), v(value);
    return controller->SetValue(k.get(), v.get());
  }

  // Being a member, it is built before the test body and destroyed after TearDown, so the files
  // are there for as long as a controller may touch them.
  QorTestConfigHome config;
};

TEST_F(KeyFileRepository, ACommitStoresTheValuesThatOthersThenRead) {
  auto writer = Open("Layout");
  auto reader = Open("Layout");
  ASSERT_TRUE(writer && reader);
  ASSERT_EQ(Set(writer.get(), u"Colour", W("Grün")), S_OK);
  ASSERT_EQ(Set(writer.get(), W("日本語"), W("値 😀")), S_OK);
  std::string value = "unset";
  EXPECT_EQ(Get(writer.get(), u"Colour", value), S_OK);
  EXPECT_EQ(value, "Grün");
  // Not committed: only the controller that set it sees it, and nothing is on disk.
  EXPECT_EQ(Get(reader.get(), u"Colour", value), E_ELEMENT_NOT_FOUND);
  EXPECT_FALSE(QorTestPathExists(config.ConfigHome()));

  ASSERT_EQ(writer->Commit(), S_OK);
  const std::string file = config.RepositoryFile("Layout");
  EXPECT_EQ(QorReadTestFile(file), "[Settings]\nColour=Grün\n日本語=値 😀\n");
  EXPECT_EQ(PermissionsOf(config.ConfigHome() + "/zandrel"), 0700u);
  EXPECT_EQ(PermissionsOf(file), 0600u);
  // The lock file of the folder's commits stays.
  EXPECT_EQ(Tree(config.ConfigHome()),
            (std::vector<std::string>{"zandrel", "zandrel/.lock", "zandrel/Layout"}));

  // The reader keeps what it read until it reads again; a new controller reads the file.
  EXPECT_EQ(Get(reader.get(), u"Colour", value), E_ELEMENT_NOT_FOUND);
  ASSERT_EQ(reader->Rollback(), S_OK);
  EXPECT_EQ(Get(reader.get(), W("日本語"), value), S_OK);
  EXPECT_EQ(value, "値 😀");
  EXPECT_EQ(Get(Open("Layout").get(), u"Colour", value), S_OK);
  EXPECT_EQ(value, "Grün");
}

TEST_F(KeyFileRepository, RollbackDropsWhatWasNotCommitted) {
  auto controller = Open("Layout");
  ASSERT_EQ(Set(controller.get(), u"Kept", u"1"), S_OK);
  ASSERT_EQ(controller->Commit(), S_OK);
  // One pending change overwrites a stored key and the next adds a key, because Rollback has to
  // undo both kinds: the first goes back to 1, the second disappears.
  ASSERT_EQ(Set(controller.get(), u"Kept", u"2"), S_OK);
  ASSERT_EQ(Set(controller.get(), u"Dropped", u"3"), S_OK);
  ASSERT_EQ(controller->Rollback(), S_OK);
  std::string value;
  EXPECT_EQ(Get(controller.get(), u"Kept", value), S_OK);
  EXPECT_EQ(value, "1");
  EXPECT_EQ(Get(controller.get(), u"Dropped", value), E_ELEMENT_NOT_FOUND);
  // The file still has the committed text, so neither the pending values nor the rollback reached
  // the disk.
  EXPECT_EQ(QorReadTestFile(config.RepositoryFile("Layout")), "[Settings]\nKept=1\n");
}

// Keys and values that a key file could take for something else (comments, escapes, spaces
// at the ends, line breaks) come back as they were set.
TEST_F(KeyFileRepository, KeysAndValuesComeBackFromTheFileAsTheyWereSet) {
  // Each pair aims at one way of being misread. Spaces at the ends could be trimmed, a line break
  // could end the entry, and a backslash followed by n could turn into a line feed. A value that
  // starts with an equals sign or holds a group header must not be split or taken for a group.
  const std::vector<std::pair<std::u16string, std::u16string>> table = {
      {u"a b", u"  two leading spaces"},
      {W("Réglage"), u"trailing space "},
      {u";semicolon", u"line\nbreak\r\n"},
      {u"a.b-c_d", u"back\\slash \\n"},
      {u"empty", u""},
      {u"hash", u"#not a comment"},
      {W("日本語"), W("😀 ∑ \u00e9")},
      {u"tab", u"a\tb"},
      {u"quote\"'", u"=[Settings]="},
  };
  auto writer = Open("Escapes");
  // The whole table goes into one file, so a badly escaped entry would also damage its neighbours.
  for (const auto& [key, value] : table) ASSERT_EQ(Set(writer.get(), key, value), S_OK);
  ASSERT_EQ(writer->Commit(), S_OK);
  // A new controller has no pending values, so what it returns must have come through the file.
  auto reader = Open("Escapes");
  for (const auto& [key, value] : table) {
    SCOPED_TRACE(N(key));
    std::string back;
    ASSERT_EQ(Get(reader.get(), key, back), S_OK);
    // The comparison is made in UTF-16, the form in which the value was set. No value in the table
    // holds a NUL, so c_str loses nothing.
    EXPECT_EQ(QorUnicodeString(back.c_str()).Wide(), value);
  }
}

TEST_F(KeyFileRepository, RefusesNamesThatAreNotOnePlainFileName) {
  // An empty string stands for a system without this file, and the comparison further down is then
  // skipped.
  const std::string passwd = QorTestPathExists("/etc/passwd") ? QorReadTestFile("/etc/passwd") : "";
  // One byte more than the 255 that a file name may have on the usual Linux file systems; the
  // 255-byte name below is accepted.
  const std::string tooLong(256, 'a');
  // The names cover path steps, absolute paths, hidden names, separators, white space and shell
  // characters. Two are not UTF-8: 0xff cannot start a character, and 0xc3 at the end lacks its
  // second byte.
  for (const char* name : std::vector<const char*>{
           "../x", "../../x", "/etc/passwd", "", ".", "..", ".hidden", "a/b", "a b", "x\n", "a\\b",
           "a:b", "*", "~", "tab\t", "\xff", "caf\xc3", tooLong.c_str(), nullptr}) {
    SCOPED_TRACE(name ? name : "(null)");
    // The output starts as something other than null, so finding null afterwards proves that the
    // refusal itself cleared it.
    auto* sentinel = reinterpret_cast<QorBaseUnknown*>(0xdeadbeef);
    QorBaseUnknown* repository = sentinel;
    EXPECT_EQ(QorSysInstantiateSettingRepository(name, repository), E_INVALIDARG);
    EXPECT_EQ(repository, nullptr);
  }
  // Nothing was made, inside the folder or beside it.
  EXPECT_EQ(Tree(config.Temp().Path()), std::vector<std::string>{});
  if (!passwd.empty()) {
    EXPECT_EQ(QorReadTestFile("/etc/passwd"), passwd);
  }

  // Committing under the longest possible name also rules out a helper file named by adding a
  // suffix to it, since that name would be too long.
  const std::string longest(255, 'z');
  // Dots are refused at the start but allowed inside, even two in a row, and letters outside ASCII
  // are fine as long as their bytes are valid UTF-8.
  for (const char* name : {"Layout", "my-settings.v2", "a..b", "x_1", "R\xc3\xa9glages",
                           "\xe6\x97\xa5", longest.c_str()}) {
    SCOPED_TRACE(name);
    auto controller = Open(name);
    ASSERT_TRUE(controller);
    ASSERT_EQ(Set(controller.get(), u"k", u"v"), S_OK);
    ASSERT_EQ(controller->Commit(), S_OK);
    EXPECT_EQ(QorReadTestFile(config.RepositoryFile(name)), "[Settings]\nk=v\n");
  }
}

TEST_F(KeyFileRepository, RefusesKeysThatWouldNotReadBackAndValuesThatAreNotText) {
  auto controller = Open("Keys");
  // These keys would be lost or changed in the file. An equals sign ends the key, a hash sign at
  // the start makes the line a comment, and spaces at the ends are trimmed. Control characters are
  // refused too, among them DEL and the C1 range, and a lone surrogate has no UTF-8 form. The key
  // with a NUL is given its length of 3, as the literal would otherwise end after the first
  // letter.
  for (const std::u16string& key :
       {std::u16string(u""), std::u16string(u"a=b"), std::u16string(u"[x"), std::u16string(u"x]"),
        std::u16string(u"a\nb"), std::u16string(u"a\tb"), std::u16string(u"\x01"),
        std::u16string(u"del\x7f"), std::u16string(u"c1\x85"), std::u16string(u" lead"),
        std::u16string(u"trail "), std::u16string(u"#comment"), std::u16string(u"a\0b", 3),
        std::u16string(u"lone\xD800")}) {
    // The length goes into the trace too, which tells apart keys whose text prints as little or
    // nothing.
    SCOPED_TRACE(N(key) + " of " + std::to_string(key.size()));
    EXPECT_EQ(Set(controller.get(), key, u"value"), E_INVALIDARG);
    std::string value;
    // Reading refuses the key as well, with E_INVALIDARG and not E_ELEMENT_NOT_FOUND, so a caller
    // can tell an impossible key from a missing one.
    EXPECT_EQ(Get(controller.get(), key, value), E_INVALIDARG);
  }
  // Values may hold line breaks and tabs, which can be escaped, but not a NUL or half a surrogate
  // pair.
  EXPECT_EQ(Set(controller.get(), u"nul", std::u16string(u"a\0b", 3)), E_INVALIDARG);
  EXPECT_EQ(Set(controller.get(), u"surrogate", u"x\xDC80"), E_INVALIDARG);
  // Nothing refused was kept for the commit.
  ASSERT_EQ(controller->Commit(), S_OK);
  // With nothing pending there is no text to store, not even the group header.
  EXPECT_EQ(QorReadTestFile(config.RepositoryFile("Keys")), "");
}

// The contents are a std::string and not a C string because one case has a NUL in the middle.
struct DamagedCase {
  const char* label;
  std::string contents;
};

// GoogleTest finds this overload by argument type and prints the label; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.label; }

class DamagedFile : public KeyFileRepository, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFile, IsReportedWithItsPathAndNeverReplaced) {
  const std::string file = config.RepositoryFile("Damaged");
  // No commit has run yet, so the folder has to be made by hand before the file can be planted.
  fs::create_directories(config.ConfigHome() + "/zandrel");
  QorWriteTestFile(file, GetParam().contents);
  auto controller = Open("Damaged");  // the repository is had; its operations report the file
  ASSERT_TRUE(controller);
  std::string value;
  // The damage is reported as such and not as a missing key, which would invite the caller to
  // store defaults over the file.
  EXPECT_EQ(Get(controller.get(), u"k", value), E_FILE_CORRUPT);
  const char* description = QorGetErrorDescription(E_FILE_CORRUPT);
  ASSERT_NE(description, nullptr);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // description begins with the path.
  EXPECT_EQ(std::string(description).rfind(file + ": ", 0), 0u) << description;
  // Set is refused too, so no change can be pending against contents that could not be read.
  EXPECT_EQ(Set(controller.get(), u"k", u"new"), E_FILE_CORRUPT);
  // The description left by the earlier calls is cleared first, so that the one found below must
  // come from Commit.
  QorClearErrorDescription();
  EXPECT_EQ(controller->Commit(), E_FILE_CORRUPT);
  EXPECT_NE(QorGetErrorDescription(E_FILE_CORRUPT), nullptr);
  // The file must be the same byte for byte, since a person may still want to repair it.
  EXPECT_EQ(QorReadTestFile(file), GetParam().contents);
  EXPECT_EQ(Tree(config.ConfigHome() + "/zandrel"), std::vector<std::string>{"Damaged"});

  // Mended outside, the file is read again on Rollback.
  QorWriteTestFile(file, "[Settings]\nk=mended\n");
  ASSERT_EQ(controller->Rollback(), S_OK);
  EXPECT_EQ(Get(controller.get(), u"k", value), S_OK);
  EXPECT_EQ(value, "mended");
}

// The cases are an entry before any group, a header without its bracket, bytes that are not UTF-8,
// an escape that does not exist and a NUL inside a value. The explicit length 16 carries the last
// text past the NUL at index 14. The labels become part of the test names, so they must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, DamagedFile,
                         ::testing::Values(DamagedCase{"NoGroup", "k=v\n"},
                                           DamagedCase{"UnclosedGroup", "[Settings\nk=v\n"},
                                           DamagedCase{"NotUtf8", "[Settings]\nk=\xff\xfe\n"},
                                           DamagedCase{"BadEscape", "[Settings]\nk=a\\qb\n"},
                                           DamagedCase{"NulByte",
                                                       std::string("[Settings]\nk=a\0b\n", 16)}),
                         [](const auto& info) { return std::string(info.param.label); });

// The label does double duty: it names the case and tells the test what to put in the file's
// place.
struct NotAFileCase {
  const char* label;
  HRESULT expected;
};

void PrintTo(const NotAFileCase& c, std::ostream* os) { *os << c.label; }

class NotAFile : public KeyFileRepository, public ::testing::WithParamInterface<NotAFileCase> {};

// Something else in the file's place is reported at once (a FIFO nobody writes would hang a
// plain open, /dev/zero never ends, a commit would replace a device) and is left where it is. A
// symbolic link is not followed for reading either: a commit could only replace the link, and its
// target would keep the old values.
TEST_P(NotAFile, IsReportedAtOnceWithItsPathAndLeftInPlace) {
  const std::string file = config.RepositoryFile("Other");
  fs::create_directories(config.ConfigHome() + "/zandrel");
  const std::string kind = GetParam().label;
  const std::string target = config.Temp().Child("dotfile");
  QorWriteTestFile(target, "[Settings]\nk=old\n");
  if (kind == "Folder")
    fs::create_directory(file);
  else if (kind == "Fifo")
    QorMakeTestFifo(file);
  else if (kind == "Socket")
    QorMakeTestSocket(file);
  else if (kind == "Device") {
    // /dev/null's numbers: reading it ends at once, whatever the code does with a device.
    if (::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
      GTEST_SKIP() << "making a device node needs root: " << std::strerror(errno);
  } else
    fs::create_symlink(kind == "LinkToFile" ? target : "/dev/zero", file);
  QorTestWatchdog watchdog;
  auto controller = Open("Other");
  ASSERT_TRUE(controller);
  const HRESULT expected = GetParam().expected;
  std::string value;
  EXPECT_EQ(Get(controller.get(), u"k", value), expected);
  const char* description = QorGetErrorDescription(expected);
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(std::string(description).rfind(file + ": ", 0), 0u) << description;
  EXPECT_EQ(Set(controller.get(), u"k", u"v"), expected);
  EXPECT_EQ(controller->Commit(), expected);
  EXPECT_EQ(Tree(config.ConfigHome() + "/zandrel"), std::vector<std::string>{"Other"});
  EXPECT_EQ(fs::is_symlink(file), kind.rfind("Link", 0) == 0);
  EXPECT_EQ(fs::symlink_status(file).type() == fs::file_type::character, kind == "Device");
  EXPECT_EQ(QorReadTestFile(target), "[Settings]\nk=old\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotAFile,
                         ::testing::Values(NotAFileCase{"Folder", E_DIRECTORY},
                                           NotAFileCase{"Fifo", E_BAD_FILE_TYPE},
                                           NotAFileCase{"Socket", E_BAD_FILE_TYPE},
                                           NotAFileCase{"Device", E_BAD_FILE_TYPE},
                                           NotAFileCase{"LinkToFile", E_BAD_FILE_TYPE},
                                           NotAFileCase{"LinkToDevZero", E_BAD_FILE_TYPE}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(KeyFileRepository, ACommitOverAFileDamagedMeanwhileLeavesItAsItIs) {
  auto controller = Open("Late");
  // The file does not exist yet, which is a valid empty state, so the change is accepted. The
  // damage comes only after that.
  ASSERT_EQ(Set(controller.get(), u"k", u"v"), S_OK);
  fs::create_directories(config.ConfigHome() + "/zandrel");
  QorWriteTestFile(config.RepositoryFile("Late"), "garbage\n");
  // The commit reads the file again before it writes, and so notices damage that was not there
  // when the value was set.
  EXPECT_EQ(controller->Commit(), E_FILE_CORRUPT);
  EXPECT_EQ(QorReadTestFile(config.RepositoryFile("Late")), "garbage\n");
}

// A process that holds the folder's lock and does not let go (stopped in the middle of a
// commit) makes another commit fail after a while with the reason and the lock's path, not
// wait for good; the file is as it was, and once the lock is free the commit stores it.
TEST_F(KeyFileRepository, ACommitThatCannotHaveTheLockFailsAfterAWhileAndSaysWhy) {
  auto controller = Open("Held");
  ASSERT_EQ(Set(controller.get(), u"k", u"old"), S_OK);
  ASSERT_EQ(controller->Commit(), S_OK);
  const std::string lockPath = config.ConfigHome() + "/zandrel/.lock";
  const int held = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  QorSetLockWaitForTest(50);
  ASSERT_EQ(Set(controller.get(), u"k", u"new"), S_OK);
  EXPECT_EQ(controller->Commit(), E_SHARING_VIOLATION);
  const char* why = QorGetErrorDescription(E_SHARING_VIOLATION);
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(std::string(why), lockPath + ": another process has held its lock for 50 ms");
  EXPECT_EQ(QorReadTestFile(config.RepositoryFile("Held")), "[Settings]\nk=old\n");
  ::close(held);
  EXPECT_EQ(controller->Commit(), S_OK);
  QorSetLockWaitForTest(0);
  EXPECT_EQ(QorReadTestFile(config.RepositoryFile("Held")), "[Settings]\nk=new\n");
}

TEST_F(KeyFileRepository, ACommitWhoseRenameFailsLeavesTheOldFileAndNoTemporaryFile) {
  auto controller = Open("Layout");
  ASSERT_EQ(Set(controller.get(), u"k", u"old"), S_OK);
  ASSERT_EQ(controller->Commit(), S_OK);
  ASSERT_EQ(Set(controller.get(), u"k", u"new"), S_OK);
  QorFailNextReplaceForTest(ENOSPC);
  EXPECT_EQ(controller->Commit(), E_DISK_FULL);
  const std::string file = config.RepositoryFile("Layout");
  // The failure names the repository's file.
  const char* why = QorGetErrorDescription(E_DISK_FULL);
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(std::string(why).rfind(file + ": ", 0), 0u) << why;
  EXPECT_EQ(QorReadTestFile(file), "[Settings]\nk=old\n");
  EXPECT_EQ(Tree(config.ConfigHome() + "/zandrel"), (std::vector<std::string>{".lock", "Layout"}));
  // What failed to be stored is still pending, and the next commit stores it.
  std::string value;
  EXPECT_EQ(Get(controller.get(), u"k", value), S_OK);
  EXPECT_EQ(value, "new");
  ASSERT_EQ(controller->Commit(), S_OK);
  EXPECT_EQ(QorReadTestFile(file), "[Settings]\nk=new\n");
}

// A commit killed while it writes (here by the file-size limit, whose signal ends the
// process) leaves the old file whole; its temporary file goes with the next commit.
TEST_F(KeyFileRepository, TheTemporaryFileOfAKilledCommitIsRemovedByTheNextCommit) {
  auto controller = Open("Killed");
  ASSERT_EQ(Set(controller.get(), u"k", u"old"), S_OK);
  ASSERT_EQ(controller->Commit(), S_OK);
  const std::string folder = config.ConfigHome() + "/zandrel";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto writer = Open("Killed");
    Set(writer.get(), u"k", std::u16string(20000, u'x'));
    writer->Commit();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  const std::vector<std::string> left = Tree(folder);
  ASSERT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& name) {
    return name.rfind(".commit-", 0) == 0;
  })) << testing::PrintToString(left);
  EXPECT_EQ(QorReadTestFile(config.RepositoryFile("Killed")), "[Settings]\nk=old\n");

  // A commit of another repository in the folder cleans up as well.
  auto other = Open("Other");
  ASSERT_EQ(Set(other.get(), u"k", u"v"), S_OK);
  ASSERT_EQ(other->Commit(), S_OK);
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{".lock", "Killed", "Other"}));
  EXPECT_EQ(QorReadTestFile(config.RepositoryFile("Killed")), "[Settings]\nk=old\n");
}

TEST_F(KeyFileRepository, ACommitKeepsWhatOthersStoredMeanwhileAndTheLaterValueWins) {
  fs::create_directories(config.ConfigHome() + "/zandrel");
  const std::string file = config.RepositoryFile("Shared");
  // The file has a comment and a second group that the controllers know nothing of; both must
  // survive two commits.
  QorWriteTestFile(file, "# written by hand\n[Settings]\nA=0\n\n[Other]\nz=1\n");
  auto first = Open("Shared");
  // Both controllers are open before either commits, so neither starts out with the other's
  // values.
  auto second = Open("Shared");
  ASSERT_EQ(Set(first.get(), u"A", u"1"), S_OK);
  ASSERT_EQ(Set(first.get(), u"C", u"first"), S_OK);
  ASSERT_EQ(Set(second.get(), u"B", u"2"), S_OK);
  ASSERT_EQ(Set(second.get(), u"C", u"second"), S_OK);
  ASSERT_EQ(first->Commit(), S_OK);
  // The second commit applies its own changes to the file as it is now. A was not changed here, so
  // the 1 from the first commit stays and the old 0 does not return. B is added, and C, set by
  // both, becomes "second" because this commit is the later one.
  ASSERT_EQ(second->Commit(), S_OK);
  const std::string stored = QorReadTestFile(file);
  EXPECT_EQ(stored.rfind("# written by hand\n", 0), 0u) << stored;
  EXPECT_NE(stored.find("\n[Other]\nz=1\n"), std::string::npos) << stored;
  auto reader = Open("Shared");
  for (const auto& [key, expected] : std::vector<std::pair<std::u16string, std::string>>{
           {u"A", "1"}, {u"B", "2"}, {u"C", "second"}}) {
    std::string value;
    EXPECT_EQ(Get(reader.get(), key, value), S_OK);
    EXPECT_EQ(value, expected);
  }
  // After its commit a controller sees the whole stored state.
  std::string value;
  // The second controller did not set A or call Rollback, so it can know the 1 only from the file
  // its own commit read.
  EXPECT_EQ(Get(second.get(), u"A", value), S_OK);
  EXPECT_EQ(value, "1");
}

// GKeyFile takes a carriage return before a line feed for part of the line end, so a value
// that a person ended with one on the last line must be written again escaped.
TEST_F(KeyFileRepository, ACommitKeepsTheValuesAPersonWroteAsTheyRead) {
  fs::create_directories(config.ConfigHome() + "/zandrel");
  // The spaces around the equals sign are not part of the value, but the one after the letter is,
  // so the first value reads as "a ". No line feed follows the carriage return at the end, so it
  // belongs to the last value.
  QorWriteTestFile(config.RepositoryFile("Hand"), "[Settings]\nspaced = a \nlast=x\r");
  auto before = Open("Hand");
  std::string value;
  ASSERT_EQ(Get(before.get(), u"last", value), S_OK);
  ASSERT_EQ(value, "x\r");
  // Adding another key makes the commit write the file again with a line feed after each entry. An
  // unescaped carriage return would then sit before that line feed and be read as part of the line
  // end, leaving "x".
  ASSERT_EQ(Set(before.get(), u"new", u"1"), S_OK);
  ASSERT_EQ(before->Commit(), S_OK);
  auto after = Open("Hand");
  for (const auto& [key, expected] : std::vector<std::pair<std::u16string, std::string>>{
           {u"spaced", "a "}, {u"last", "x\r"}, {u"new", "1"}}) {
    ASSERT_EQ(Get(after.get(), key, value), S_OK);
    EXPECT_EQ(value, expected);
  }
}

// Two processes commit the same repository over and over while the parent reads the file:
// every read finds one whole state, never a mix, and the file ends as one of them.
TEST_F(KeyFileRepository, TwoProcessesCommittingLeaveAWholeFileEveryTime) {
  const std::string big(8000, 'x');
  auto commit = [&](QorIASettingController* controller, const char* who) {
    return Set(controller, u"k", W((who + big).c_str())) >= 0 && controller->Commit() >= 0;
  };
  auto parent = Open("Race");
  ASSERT_TRUE(commit(parent.get(), "parent"));  // the file exists before the race begins
  const std::string file = config.RepositoryFile("Race");
  const std::string parentState = "[Settings]\nk=parent" + big + "\n";
  const std::string childState = "[Settings]\nk=child" + big + "\n";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto controller = Open("Race");
    bool committed = true;
    for (int i = 0; i < 25; ++i) committed = commit(controller.get(), "child") && committed;
    _exit(committed ? 0 : 1);
  }
  bool whole = true;
  bool committed = true;
  for (int i = 0; i < 25; ++i) {
    committed = commit(parent.get(), "parent") && committed;
    const std::string seen = QorReadTestFile(file);
    whole = whole && (seen == parentState || seen == childState);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(committed);
  EXPECT_TRUE(whole);
  const std::string last = QorReadTestFile(file);
  EXPECT_TRUE(last == parentState || last == childState);
  EXPECT_EQ(Tree(config.ConfigHome() + "/zandrel"), (std::vector<std::string>{".lock", "Race"}));
}

TEST_F(KeyFileRepository, WithoutAnAbsoluteConfigHomeTheFileIsUnderHomeDotConfig) {
  const std::string home = config.Temp().Child("home");
  // HOME belongs to the whole process and is put back afterwards. The optional tells a variable
  // that was not set from one that was empty.
  std::optional<std::string> oldHome;
  if (const char* old = ::getenv("HOME")) oldHome = old;
  ::setenv("HOME", home.c_str(), 1);
  // The XDG base directory specification has relative paths ignored, so this one must act like an
  // unset or empty variable.
  for (const char* configHome : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    SCOPED_TRACE(configHome ? configHome : "(unset)");
    if (configHome)
      ::setenv("XDG_CONFIG_HOME", configHome, 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    auto controller = Open("Fallback");
    // Each round stores a different value under the same key, so the final text tells which round
    // wrote last.
    ASSERT_EQ(Set(controller.get(), u"from", W(configHome ? configHome : "unset")), S_OK);
    ASSERT_EQ(controller->Commit(), S_OK);
  }
  if (oldHome)
    ::setenv("HOME", oldHome->c_str(), 1);
  else
    ::unsetenv("HOME");
  EXPECT_EQ(QorReadTestFile(home + "/.config/zandrel/Fallback"),
            "[Settings]\nfrom=relative/config\n");
  // A relative path taken at its word would have created this folder in the working directory.
  EXPECT_FALSE(QorTestPathExists("relative"));
}

TEST_F(KeyFileRepository, ItsNameIsTheFilesAndStays) {
  auto controller = Open("Layout");
  BSTR name = kStringSentinel;
  ASSERT_EQ(controller->get_Name(name), S_OK);
  EXPECT_EQ(QorTakeString(name), "Layout");
  QorTestBSTR other("Other");
  // The name decides which file holds the settings, so a controller refuses to be renamed, and the
  // check below shows that the refusal changed nothing.
  EXPECT_EQ(controller->put_Name(other.get()), E_ACCESSDENIED);
  ASSERT_EQ(controller->get_Name(name), S_OK);
  EXPECT_EQ(QorTakeString(name), "Layout");
}

}  // namespace
