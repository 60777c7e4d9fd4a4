// Primitives that act on paths on disk: each on a fresh temporary directory, checking the
// result code and the disk afterwards.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "QorResult.h"
#include "QorSystem.h"
#include "QorTestFiles.h"
#include "QorTestHooks.h"
#include "QorTestWatchdog.h"

namespace {

namespace fs = std::filesystem;

// Goes through a C string, so the text ends at the first NUL; a path that must hold one is built
// with PathWith instead.
QorUnicodeString Path(const std::string& narrow) { return QorUnicodeString(narrow.c_str()); }

// `narrow` followed by extra wide characters (a NUL, a lone surrogate...).
QorUnicodeString PathWith(const std::string& narrow, std::u16string_view tail) {
  // The tail joins after the conversion, as UTF-16, because neither a NUL nor half a surrogate
  // pair could come in through a narrow C string.
  std::u16string wide = QorNarrowToWide(narrow.data(), narrow.size());
  wide += tail;
  QorUnicodeString path;
  // The length is passed explicitly so that a NUL counts as a character of the path. EXPECT is
  // used because gtest's ASSERT macros return from the function without a value, which only a void
  // function allows.
  EXPECT_EQ(path.BuildFromWChar(wide.data(), static_cast<int>(wide.size())), S_OK);
  return path;
}

// A record filled with values that no real file would give. A test that still finds them after a
// failed call knows the call left the record alone, and after a successful one that the fields
// were really written.
QorStat SentinelStat() {
  QorStat status;
  status.st_mode = 0xdeadbeef;
  status.st_size = -1;
  status.st_size64 = -1;
  return status;
}

// Reads a whole directory through the primitives under test. "." and ".." are part of the result,
// so expected sets must name them; a set is used because a directory gives its entries in no
// particular order.
std::set<std::string> ListNames(const std::string& path) {
  std::set<std::string> names;
  QorDirectory directory;
  EXPECT_EQ(QorOpenDirectory(path.c_str(), directory), 0);
  // The bound keeps a read that fails again and again, or does not report the end, from looping
  // forever. It also means that at most 100 names come back, the two dot entries included.
  for (int guard = 0; guard < 100; ++guard) {
    QorDirectoryEntry entry;
    int atEnd = 0;
    EXPECT_EQ(QorReadDirectory(directory, entry, atEnd), 0);
    // The end is a successful read with atEnd set; the entry holds no name then, so the check has
    // to come before the insert.
    if (atEnd != 0) break;
    names.insert(entry.d_name);
  }
  EXPECT_EQ(QorCloseDirectory(directory), 0);
  return names;
}

// gtest builds a new fixture object for each test, so each starts with its own empty temporary
// directory and no test sees another's files.
class QorDiskTest : public ::testing::Test {
 protected:
  std::string Child(std::string_view name) const { return temp_.Child(name); }
  QorTempDirectory temp_;
};

// A path holding a NUL must never act on the shorter path before it, nor a path that has
// no narrow form on anything.
struct BadPathCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores, as gtest demands.
  const char* name;
  std::u16string tail;
};

class QorDiskBadPath : public QorDiskTest, public ::testing::WithParamInterface<BadPathCase> {};

TEST_P(QorDiskBadPath, EveryPathPrimitiveRefusesAndTouchesNothing) {
  QorWriteTestFile(Child("a.txt"), "keep");
  // The text before the tail names a file that exists. With the tail "\0b", a primitive that
  // stopped at the NUL would reach a.txt and succeed, or delete or overwrite it, and so be
  // noticed.
  const QorUnicodeString bad = PathWith(Child("a.txt"), GetParam().tail);
  const QorUnicodeString good = Path(Child("a.txt"));
  QorStat status = SentinelStat();

  EXPECT_EQ(_QorFileAccess(bad, 0, 0), E_INVALIDARG);
  EXPECT_EQ(QorFileStat(bad, status, 1), E_INVALIDARG);
  EXPECT_EQ(status.st_mode, 0xdeadbeef);
  EXPECT_EQ(_QorDeleteFile(bad), E_INVALIDARG);
  EXPECT_EQ(_QorCreateDirectory(bad), E_INVALIDARG);
  EXPECT_EQ(QorFCopy(bad, Path(Child("copy")), 0), E_INVALIDARG);
  // "other" does not exist yet, so E_INVALIDARG instead of E_FILE_NOT_FOUND shows that a bad
  // destination outranks a missing source. Once "other" is written, the second try has a readable
  // source, and a destination cut at the NUL would overwrite a.txt.
  EXPECT_EQ(QorFCopy(Path(Child("other")), bad, 0), E_INVALIDARG);
  QorWriteTestFile(Child("other"), "other");
  EXPECT_EQ(QorFCopy(Path(Child("other")), bad, 0), E_INVALIDARG);

  EXPECT_EQ(QorReadTestFile(Child("a.txt")), "keep");
  EXPECT_FALSE(QorTestPathExists(Child("copy")));
  // Comparing the full listing also catches a stray entry made under some altered form of the bad
  // name.
  EXPECT_EQ(ListNames(temp_.Path()), (std::set<std::string>{".", "..", "a.txt", "other"}));
  // The same path without the tail works, so the refusals above are due to the tail and not to the
  // path itself.
  EXPECT_EQ(_QorFileAccess(good, 0, 0), S_OK);
}

// The NUL tails are given with their length: from the bare literal, u16string would stop at the
// first NUL and make an empty tail, turning the bad path into a good one. 0xD800 is the first half
// of a surrogate pair with no second half after it.
INSTANTIATE_TEST_SUITE_P(Paths, QorDiskBadPath,
                         ::testing::Values(BadPathCase{"EmbeddedNul", std::u16string(u"\0b", 2)},
                                           BadPathCase{"TrailingNul", std::u16string(u"\0", 1)},
                                           BadPathCase{"LoneSurrogate", u"\xD800"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Spellings of paths against the one absolute path they name, with the current directory
// in a tree holding x/y, d/sub, d/x, a file f and a link l to d/sub.
struct AbsoluteCase {
  const char* name;
  const char* spelling;  // "@" stands for the tree's own absolute path
  const char* expected;  // relative to the tree; null: a failure
  int error;             // the errno behind the failure
};
// gtest finds this by argument lookup and prints the case's name in its messages in place of the
// struct's raw bytes.
void PrintTo(const AbsoluteCase& c, std::ostream* os) { *os << c.name; }

class QorAbsolutePathTest : public QorDiskTest,
                            public ::testing::WithParamInterface<AbsoluteCase> {};

// Runs one spelling of the table below. Where `expected` is set, the answer must be the tree's
// path followed by it; where it is null, the call must fail with the code for `error` and leave
// its output alone.
TEST_P(QorAbsolutePathTest, NamesWhatTheKernelWouldReach) {
  // Parents are listed before their children, so each folder finds its parent already made.
  for (const char* folder : {"x", "x/y", "d", "d/sub", "d/x"}) QorMakeTestDirectory(Child(folder));
  QorWriteTestFile(Child("f"), "");
  QorMakeTestSymlink(Child("d/sub"), Child("l"));
  // The temporary directory may itself be reached through a link, while the kernel reports the
  // current directory with links resolved. The expected paths therefore start from the resolved
  // form.
  const std::string tree = fs::canonical(temp_.Path()).string();
  QorTestCurrentDirectory cwd(tree);
  std::string spelling = GetParam().spelling;
  // "@/x/./y/" becomes the tree's path followed by "/x/./y/". front() needs a non-empty string, so
  // an empty spelling cannot go in the table; the next test covers it.
  if (spelling.front() == '@') spelling = tree + spelling.substr(1);

  QorUnicodeString absolute("sentinel");
  if (!GetParam().expected) {
    EXPECT_EQ(QorAbsolutePath(Path(spelling), absolute), QorResultFromErrno(GetParam().error));
    EXPECT_EQ(absolute, "sentinel");
    return;
  }
  ASSERT_EQ(QorAbsolutePath(Path(spelling), absolute), S_OK);
  // For "." the expected part is empty, which leaves the tree itself with no separator at the end.
  const std::string expected = tree + GetParam().expected;
  EXPECT_EQ(absolute, expected.c_str());
}

// In "l/../x" the link l leads to d/sub, whose parent is d, so the answer is d/x; dropping "l/.."
// as text would give x, which exists too and would look plausible. A link with no ".." after it
// keeps its own name. A last part that is missing is accepted, but ".." after a missing name or a
// file fails, because the step up starts from something that is no directory.
INSTANTIATE_TEST_SUITE_P(
    Spellings, QorAbsolutePathTest,
    ::testing::Values(AbsoluteCase{"Dot", ".", "", 0}, AbsoluteCase{"DotSlash", "./x", "/x", 0},
                      AbsoluteCase{"TrailingSeparator", "x/", "/x", 0},
                      AbsoluteCase{"DoubledSeparator", "x//y", "/x/y", 0},
                      AbsoluteCase{"UpAndBack", "x/../x", "/x", 0},
                      // After a link, ".." is the parent of its target, not of the link.
                      AbsoluteCase{"UpAfterALink", "l/../x", "/d/x", 0},
                      AbsoluteCase{"LinkKeptAsSpelled", "l/./", "/l", 0},
                      AbsoluteCase{"Absolute", "@/x/./y/", "/x/y", 0},
                      AbsoluteCase{"Missing", "missing", "/missing", 0},
                      AbsoluteCase{"UpFromAFile", "f/..", nullptr, ENOTDIR},
                      AbsoluteCase{"UpFromMissing", "missing/..", nullptr, ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QorDiskTest, AbsolutePathOfTheRootAndAboveIt) {
  QorUnicodeString absolute;
  // The root is its own parent, so going above it stays at "/", and doubled separators shrink to
  // one.
  for (const char* spelling : {"/", "//", "/..", "/./../."}) {
    ASSERT_EQ(QorAbsolutePath(Path(spelling), absolute), S_OK) << spelling;
    EXPECT_EQ(absolute, "/") << spelling;
  }
  QorUnicodeString untouched("sentinel");
  // An empty path is an error and does not stand for the current directory.
  EXPECT_EQ(QorAbsolutePath(Path(""), untouched), E_INVALIDARG);
  EXPECT_EQ(QorAbsolutePath(PathWith("a", std::u16string(u"\0b", 2)), untouched), E_INVALIDARG);
  EXPECT_EQ(untouched, "sentinel");
}

TEST_F(QorDiskTest, FileAccessTellsWhetherThePathCanBeReached) {
  QorWriteTestFile(Child("file"), "x");
  QorMakeTestSymlink(Child("nowhere"), Child("dangling"));
  EXPECT_EQ(_QorFileAccess(Path(Child("file")), 0, 0), S_OK);
  EXPECT_EQ(_QorFileAccess(Path(temp_.Path()), 0, 0), S_OK);
  EXPECT_EQ(_QorFileAccess(Path(Child("missing")), 0, 0), E_FILE_NOT_FOUND);
  // The two ways of not being there have different codes: a missing name is E_FILE_NOT_FOUND,
  // while a path that goes on below a plain file is E_PATH_NOT_FOUND.
  EXPECT_EQ(_QorFileAccess(Path(Child("file/below")), 0, 0), E_PATH_NOT_FOUND);
  // Links are followed, so a link whose target is missing counts as missing although the link
  // itself exists.
  EXPECT_EQ(_QorFileAccess(Path(Child("dangling")), 0, 0), E_FILE_NOT_FOUND);
  EXPECT_EQ(_QorFileAccess(Path(Child("file")), 1, 0), E_INVALIDARG);
}

TEST_F(QorDiskTest, CreateDirectory) {
  EXPECT_EQ(_QorCreateDirectory(Path(Child("made"))), S_OK);
  EXPECT_TRUE(fs::is_directory(Child("made")));
  EXPECT_EQ(_QorCreateDirectory(Path(Child("made"))), E_FILE_EXISTS);
  // Only the last level is made: a missing parent is an error and is not created on the way.
  EXPECT_EQ(_QorCreateDirectory(Path(Child("missing/made"))), E_FILE_NOT_FOUND);
  EXPECT_FALSE(QorTestPathExists(Child("missing")));
}

TEST_F(QorDiskTest, DeleteFileRemovesFilesAndLinksOnly) {
  QorWriteTestFile(Child("file"), "x");
  QorMakeTestDirectory(Child("folder"));
  QorWriteTestFile(Child("folder/inside"), "y");
  QorMakeTestSymlink(Child("folder"), Child("link"));

  EXPECT_EQ(_QorDeleteFile(Path(Child("file"))), S_OK);
  EXPECT_FALSE(QorTestPathExists(Child("file")));
  EXPECT_EQ(_QorDeleteFile(Path(Child("file"))), E_FILE_NOT_FOUND);
  // A directory is refused whatever it holds, but the link to it below is removed as a link, and
  // the file inside the folder survives.
  EXPECT_EQ(_QorDeleteFile(Path(Child("folder"))), E_DIRECTORY);
  EXPECT_EQ(_QorDeleteFile(Path(Child("link"))), S_OK);
  EXPECT_FALSE(QorTestPathExists(Child("link")));
  EXPECT_EQ(QorReadTestFile(Child("folder/inside")), "y");
}

TEST_F(QorDiskTest, FileStatFollowsLinksAndFillsTheRecord) {
  QorWriteTestFile(Child("file"), "12345");
  // Set explicitly because the process's umask shapes the bits a new file gets, and the test
  // compares them exactly.
  fs::permissions(Child("file"), fs::perms(0640));
  QorMakeTestDirectory(Child("folder"));
  QorMakeTestSymlink(Child("file"), Child("link"));

  QorStat status = SentinelStat();
  EXPECT_EQ(QorFileStat(Path(Child("link")), status, 1), S_OK);
  EXPECT_EQ(status.st_mode & QOR_S_IFMT, QOR_S_IFREG);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(status.st_size, 5);
  EXPECT_EQ(status.st_size64, 5);
  // Only a lower bound: it shows that a present-day time in seconds was filled in, and not a zero
  // or a value left over.
  EXPECT_GT(status.st_mtime_sec, 1000000000);

  // The record is reset before another call, so that no value from the call before can satisfy the
  // checks.
  status = SentinelStat();
  EXPECT_EQ(QorFileStat(Path(Child("folder")), status, 0), S_OK);
  EXPECT_EQ(status.st_mode & QOR_S_IFMT, QOR_S_IFDIR);

  status = SentinelStat();
  EXPECT_EQ(QorFileStat(Path(Child("missing")), status, 1), E_FILE_NOT_FOUND);
  EXPECT_EQ(status.st_mode, 0xdeadbeef);
  EXPECT_EQ(status.st_size, -1);
  // The last argument may be 0 or 1; 2 is refused even though the file exists.
  EXPECT_EQ(QorFileStat(Path(Child("file")), status, 2), E_INVALIDARG);
}

// Names that do not take the short way to the system: escaped bytes, and a path too long for
// the converter's own buffer; such a path with a NUL is refused all the same.
TEST_F(QorDiskTest, FileStatReachesEscapedAndLongPaths) {
  // The byte 0xE9 at the end of a name is not valid UTF-8, so the name is found only if that byte
  // survives the trip to wide characters and back.
  QorWriteTestFile(Child("caf\xE9"), "123");
  QorStat status = SentinelStat();
  EXPECT_EQ(QorFileStat(Path(Child("caf\xE9")), status, 1), S_OK);
  EXPECT_EQ(status.st_size, 3);

  std::string deep = temp_.Path();
  // Six names of 200 characters, each with its separator, add 1,206 bytes to the temporary path.
  // Each name stays under Linux's limit of 255 bytes for one name; the length comes from the
  // depth.
  for (int level = 0; level < 6; ++level) {
    deep += "/" + std::string(200, static_cast<char>('a' + level));
    QorMakeTestDirectory(deep);
  }
  QorWriteTestFile(deep + "/f", "12345");
  status = SentinelStat();
  EXPECT_EQ(QorFileStat(Path(deep + "/f"), status, 1), S_OK);
  EXPECT_EQ(status.st_size, 5);
  status = SentinelStat();
  // Cut at its NUL, this would be the existing five-byte file, so a success here would mean the
  // long way lost the check.
  EXPECT_EQ(QorFileStat(PathWith(deep + "/f", std::u16string(u"\0b", 2)), status, 1), E_INVALIDARG);
  EXPECT_EQ(status.st_mode, 0xdeadbeef);
}

// A status of a folder's path and a name reads what the status of the joined path reads:
// the same code, the same record, whichever side brings separators, also when the text
// cannot take the short way (escaped bytes, a NUL, a long path).
TEST_F(QorDiskTest, FileStatInReadsWhatTheJoinedPathReads) {
  QorMakeTestDirectory(Child("d"));
  QorWriteTestFile(Child("d/f"), "1234");
  QorWriteTestFile(Child("d/caf\xE9"), "12");
  // Too long for the converter's own buffer.
  const std::string deep = Child("d/" + std::string(200, 'a') + "/" + std::string(200, 'b'));
  QorMakeTestDirectory(Child("d/" + std::string(200, 'a')));
  QorMakeTestDirectory(deep);
  QorWriteTestFile(deep + "/f", "123");
  QorMakeTestDirectory(Child("caf\xE9"));
  QorWriteTestFile(Child("caf\xE9/f"), "1");
  // Built with its length, since the literal alone would end after "f". Appended to d and cut at
  // the NUL, it would name the existing d/f.
  const std::u16string nul(u"f\0b", 3);
  struct Case {
    QorUnicodeString directory;
    QorUnicodeString component;
  };
  // The rows hold successes and failures alike, because the test asks only that both ways agree.
  // An empty folder with an absolute name, an empty name, and separators on either side are the
  // edge cases of the join; the others carry text that cannot take the plain conversion.
  const Case cases[] = {
      {Path(Child("d")), Path("f")},
      {Path(Child("d") + "/"), Path("f")},
      {Path(Child("d")), Path("//f")},
      {Path(Child("d")), Path("")},
      {Path(""), Path(Child("d/f"))},
      {Path(Child("d")), Path("missing")},
      {Path(Child("d")), Path("caf\xE9")},
      {Path(deep), Path("f")},
      {Path(Child("d")), PathWith("", nul)},
      {PathWith(Child("d"), u"\xD800"), Path("f")},
      {Path(Child("caf\xE9")), Path("f")},
      {PathWith(Child("d"), std::u16string(u"\0", 1)), Path("f")},
  };
  for (const Case& c : cases) {
    // QorMakePath extends its first argument in place, so it works on a copy and c.directory stays
    // as it was for the calls below.
    QorUnicodeString joined = c.directory;
    ASSERT_EQ(QorMakePath(joined, c.component), S_OK);
    QorStat expected = SentinelStat();
    QorStat got = SentinelStat();
    // Whatever the joined path gives is taken as right, be it a success or an error. Both records
    // start from the same sentinel values, so a failing call that wrote into just one of them
    // would show up as a difference.
    const HRESULT rc = QorFileStat(joined, expected, 1);
    EXPECT_EQ(QorFileStatIn(c.directory, c.component, got, 1), rc) << joined.CastToCharPtr();
    EXPECT_EQ(got.st_mode, expected.st_mode);
    EXPECT_EQ(got.st_size64, expected.st_size64);
    // The same with the folder's narrow form made beforehand.
    std::string narrow = "sentinel";
    // S_OK is expected for every row, also for the folders holding a lone surrogate or a NUL.
    // Their failure has to come from QorFileStatIn, which is given the wide folder along with the
    // narrow one.
    ASSERT_EQ(QorNarrowFolderPath(c.directory, narrow), S_OK);
    got = SentinelStat();
    EXPECT_EQ(QorFileStatIn(c.directory, narrow, c.component.Wide(), got, 1), rc)
        << joined.CastToCharPtr();
    EXPECT_EQ(got.st_mode, expected.st_mode);
    EXPECT_EQ(got.st_size64, expected.st_size64);
  }
  QorStat status = SentinelStat();
  EXPECT_EQ(QorFileStatIn(Path(Child("d")), Path("f"), status, 2), E_INVALIDARG);
  EXPECT_EQ(status.st_mode, 0xdeadbeef);

  // The reported separator joins: with a backslash, "d" and "x" name the entry "d\x".
  QorWriteTestFile(Child("d\\x"), "12345");
  // On Linux a backslash is an ordinary character in a name, so "d\x" is a file beside the folder
  // d. With the usual separator the call would look for d/x, which does not exist, so success
  // proves that the reported separator was used.
  QorSetSlashForTest("\\");
  status = SentinelStat();
  const HRESULT joinedWithBackslash = QorFileStatIn(Path(Child("d")), Path("x"), status, 1);
  std::string narrow;
  // Made while the backslash is in force, so that the folder's narrow form and the join that
  // follows work with the same separator.
  QorNarrowFolderPath(Path(Child("d")), narrow);
  QorStat narrowStatus = SentinelStat();
  const HRESULT narrowWithBackslash =
      QorFileStatIn(Path(Child("d")), narrow, Path("x").Wide(), narrowStatus, 1);
  // The separator is put back before any result is checked; the codes and records were kept in
  // variables for that.
  QorSetSlashForTest(nullptr);
  EXPECT_EQ(joinedWithBackslash, S_OK);
  EXPECT_EQ(status.st_size, 5);
  EXPECT_EQ(narrowWithBackslash, S_OK);
  EXPECT_EQ(narrowStatus.st_size, 5);
}

// Names of every length up to past two blocks of the plain conversion, plain or with one
// character that is not ASCII at a block's edge: each names its own file, by itself and
// after its folder's narrow form.
TEST_F(QorDiskTest, FileStatInFindsNamesOfEveryLength) {
  QorMakeTestDirectory(Child("d"));
  std::string narrow;
  ASSERT_EQ(QorNarrowFolderPath(Path(Child("d")), narrow), S_OK);
  int made = 0;
  for (std::size_t length = 1; length <= 20; ++length) {
    // `at` is the position of the one character that is not ASCII. When it equals the length no
    // position matches and the name is plain; 7 and 8 lie on the two sides of a block's edge, and
    // greater values are skipped.
    for (std::size_t at : {length, std::size_t{0}, std::size_t{7}, std::size_t{8}, length - 1}) {
      if (at > length) continue;
      std::string name;
      // The letters shift with `made`, so names of equal length differ: the plain name of length 2
      // comes when three files have been made and is "de". The accented character is one wide
      // character but two bytes, so such a name is a byte longer in its narrow form.
      for (std::size_t unit = 0; unit < length; ++unit)
        name += unit == at ? std::string("\xC3\xA9") : std::string(1, 'a' + (made + unit) % 26);
      ++made;
      // The file's size is its running number, so a lookup that reached some other file would
      // report another size. At length 1 the accented name comes up twice; the file is then
      // written again with the new size before it is checked.
      QorWriteTestFile(Child("d/" + name), std::string(static_cast<std::size_t>(made), 'x'));
      const QorUnicodeString wide = Path(name);
      QorStat status = SentinelStat();
      EXPECT_EQ(QorFileStatIn(Path(Child("d")), wide, status, 1), S_OK) << name;
      EXPECT_EQ(status.st_size, made) << name;
      status = SentinelStat();
      EXPECT_EQ(QorFileStatIn(Path(Child("d")), narrow, wide.Wide(), status, 1), S_OK) << name;
      EXPECT_EQ(status.st_size, made) << name;
    }
  }
}

TEST_F(QorDiskTest, FileStatClampsTheSmallSizeOfAHugeFile) {
  // 3 GiB is 3,221,225,472 and the largest 32-bit signed value is 2,147,483,647. Plain truncation
  // would give -1,073,741,824, so st_size must stop at the maximum while st_size64 keeps the true
  // size. The file is sparse and takes hardly any disk space.
  constexpr std::int64_t kThreeGiB = 3LL << 30;
  QorMakeSparseTestFile(Child("huge"), kThreeGiB);
  QorStat status = SentinelStat();
  EXPECT_EQ(QorFileStat(Path(Child("huge")), status, 1), S_OK);
  EXPECT_EQ(status.st_size, INT32_MAX);
  EXPECT_EQ(status.st_size64, kThreeGiB);
}

TEST_F(QorDiskTest, ListingGivesEveryEntryAndCountsOpens) {
  QorWriteTestFile(Child("file"), "x");
  QorMakeTestDirectory(Child("folder"));
  // The count runs on across calls, so the test compares it with the value just before and not
  // with a fixed number.
  const long before = QorDirectoryOpenCount();
  EXPECT_EQ(ListNames(temp_.Path()), (std::set<std::string>{".", "..", "file", "folder"}));
  EXPECT_EQ(QorDirectoryOpenCount(), before + 1);

  QorDirectory directory;
  EXPECT_EQ(QorOpenDirectory(Child("missing").c_str(), directory), E_FILE_NOT_FOUND);
  EXPECT_EQ(QorOpenDirectory(Child("file").c_str(), directory), E_PATH_NOT_FOUND);
  EXPECT_EQ(QorOpenDirectory(nullptr, directory), E_INVALIDARG);
  // After failed opens the handle is still null, which is the state the read and the close below
  // must answer with E_HANDLE.
  EXPECT_EQ(directory.handle, nullptr);
  EXPECT_EQ(QorDirectoryOpenCount(), before + 1) << "failed opens are not counted";

  QorDirectoryEntry entry;
  int atEnd = 0;
  EXPECT_EQ(QorReadDirectory(directory, entry, atEnd), E_HANDLE);
  EXPECT_EQ(atEnd, 0);
  EXPECT_EQ(QorCloseDirectory(directory), E_HANDLE);
}

TEST_F(QorDiskTest, ListingEntryTypeWhenKnown) {
  QorMakeTestDirectory(Child("folder"));
  QorDirectory directory;
  ASSERT_EQ(QorOpenDirectory(temp_.Path().c_str(), directory), 0);
  QorDirectoryEntry entry;
  for (int atEnd = 0; QorReadDirectory(directory, entry, atEnd) == 0 && atEnd == 0;) {
    if (std::string(entry.d_name) == "folder") {
      // Some file systems do not report an entry's type, and then d_type is 0. A caller has to be
      // ready for that and may rely on the type only when it is something else.
      EXPECT_TRUE(entry.d_type == 0 || entry.d_type == DT_DIR);
    }
  }
  EXPECT_EQ(QorCloseDirectory(directory), 0);
}

// POSIX rename replaces an existing file without a word, so the refusal has to come from this
// primitive. File onto file, file onto folder and folder onto file all give E_FILE_EXISTS and
// leave both sides as they were.
TEST_F(QorDiskTest, RenameMovesButNeverReplaces) {
  QorWriteTestFile(Child("from"), "from");
  QorWriteTestFile(Child("to"), "to");
  QorMakeTestDirectory(Child("folder"));

  EXPECT_EQ(QorRenameFile(Child("from").c_str(), Child("to").c_str()), E_FILE_EXISTS);
  EXPECT_EQ(QorReadTestFile(Child("from")), "from");
  EXPECT_EQ(QorReadTestFile(Child("to")), "to");
  EXPECT_EQ(QorRenameFile(Child("from").c_str(), Child("folder").c_str()), E_FILE_EXISTS);
  EXPECT_EQ(QorRenameFile(Child("folder").c_str(), Child("to").c_str()), E_FILE_EXISTS);
  EXPECT_TRUE(fs::is_directory(Child("folder")));

  EXPECT_EQ(QorRenameFile(Child("from").c_str(), Child("folder/moved").c_str()), S_OK);
  EXPECT_FALSE(QorTestPathExists(Child("from")));
  EXPECT_EQ(QorReadTestFile(Child("folder/moved")), "from");
  EXPECT_EQ(QorRenameFile(Child("folder").c_str(), Child("renamed").c_str()), S_OK);
  EXPECT_EQ(QorReadTestFile(Child("renamed/moved")), "from");

  EXPECT_EQ(QorRenameFile(Child("missing").c_str(), Child("x").c_str()), E_FILE_NOT_FOUND);
  // A folder cannot be moved to a place inside itself; that would cut it off from the rest of the
  // tree.
  EXPECT_EQ(QorRenameFile(Child("renamed").c_str(), Child("renamed/inside").c_str()), E_INVALIDARG);
  EXPECT_EQ(QorRenameFile(nullptr, Child("x").c_str()), E_INVALIDARG);
}

TEST_F(QorDiskTest, DeleteTreeRemovesLinksNotWhatTheyPointTo) {
  QorMakeTestDirectory(Child("outside"));
  QorWriteTestFile(Child("outside/precious"), "keep");
  QorMakeTestDirectory(Child("tree"));
  QorMakeTestDirectory(Child("tree/sub"));
  QorMakeTestDirectory(Child("tree/sub/deeper"));
  QorWriteTestFile(Child("tree/sub/deeper/file"), "x");
  QorWriteTestFile(Child("tree/top"), "y");
  // One link to a directory deep in the tree and one to a file near its top: a delete that
  // followed either would reach "precious".
  QorMakeTestSymlink(Child("outside"), Child("tree/sub/to-outside"));
  QorMakeTestSymlink(Child("outside/precious"), Child("tree/to-file"));

  EXPECT_EQ(QorDeleteDirectory(Child("tree").c_str()), 0);
  EXPECT_FALSE(QorTestPathExists(Child("tree")));
  EXPECT_EQ(QorReadTestFile(Child("outside/precious")), "keep");
}

TEST_F(QorDiskTest, DeleteTreeThroughALinkRemovesOnlyTheLink) {
  QorMakeTestDirectory(Child("target"));
  QorWriteTestFile(Child("target/file"), "keep");
  QorMakeTestSymlink(Child("target"), Child("link"));
  // Named with trailing separators, the link is still not followed.
  EXPECT_EQ(QorDeleteDirectory((Child("link") + "//").c_str()), 0);
  EXPECT_FALSE(QorTestPathExists(Child("link")));
  EXPECT_EQ(QorReadTestFile(Child("target/file")), "keep");
  // A real directory named with a separator at the end is still deleted, so the separators
  // themselves are no reason to refuse.
  EXPECT_EQ(QorDeleteDirectory((Child("target") + "/").c_str()), 0);
  EXPECT_FALSE(QorTestPathExists(Child("target")));
}

TEST_F(QorDiskTest, DeleteTreeRefusesWhatIsNoTree) {
  QorWriteTestFile(Child("file"), "keep");
  QorMakeTestSymlink(Child("file"), Child("file-link"));
  QorMakeTestDirectory(Child("dir"));
  QorWriteTestFile(Child("dir/inner"), "keep");
  EXPECT_EQ(QorDeleteDirectory(Child("file").c_str()), E_PATH_NOT_FOUND);
  EXPECT_EQ(QorDeleteDirectory(Child("file-link").c_str()), E_PATH_NOT_FOUND);
  EXPECT_EQ(QorDeleteDirectory(Child("missing").c_str()), E_FILE_NOT_FOUND);
  // Paths that would name some other directory than their text suggests.
  EXPECT_EQ(QorDeleteDirectory(Child("dir/.").c_str()), E_INVALIDARG);
  // "inner" is a file, so the disk would answer this path with an error of its own; E_INVALIDARG
  // shows that the ending ".." is refused by its text.
  EXPECT_EQ(QorDeleteDirectory(Child("dir/inner/..").c_str()), E_INVALIDARG);
  EXPECT_EQ(QorDeleteDirectory("/"), E_INVALIDARG);
  EXPECT_EQ(QorDeleteDirectory(nullptr), E_INVALIDARG);
  EXPECT_EQ(QorReadTestFile(Child("file")), "keep");
  EXPECT_EQ(QorReadTestFile(Child("dir/inner")), "keep");
}

// The source tree has one of each kind that a copy must treat differently: folders, a file with
// binary content, a script with its own permission bits, a link, a FIFO and a socket.
class QorCopyTreeTest : public QorDiskTest {
 protected:
  void SetUp() override {
    QorMakeTestDirectory(Child("source"));
    QorMakeTestDirectory(Child("source/sub"));
    // The length is given because the content holds a NUL; a copy that treated it as text would
    // stop after "bytes".
    QorWriteTestFile(Child("source/sub/data"), std::string("bytes\0\xFF", 7));
    QorWriteTestFile(Child("source/script"), "#!/bin/sh\n");
    fs::permissions(Child("source/script"), fs::perms(0751));
    fs::permissions(Child("source/sub"), fs::perms(0750));
    // A relative link is resolved from the folder it lies in, so the same text in a copy leads to
    // the copy's own sub/data.
    QorMakeTestSymlink("sub/data", Child("source/relative-link"));
    // Left out of a copy, and never opened: opening a FIFO would wait for a writer.
    QorMakeTestFifo(Child("source/sub/fifo"));
    QorMakeTestSocket(Child("source/socket"));
  }
};

TEST_F(QorCopyTreeTest, CopiesContentsBitsAndLinks) {
  QorTestWatchdog watchdog;
  ASSERT_EQ(QorCopyDirectory(Child("source").c_str(), Child("copy").c_str()), 0);
  EXPECT_EQ(QorReadTestFile(Child("copy/sub/data")), std::string("bytes\0\xFF", 7));
  EXPECT_EQ(fs::status(Child("copy/script")).permissions(), fs::perms(0751));
  EXPECT_EQ(fs::status(Child("copy/sub")).permissions(), fs::perms(0750));
  ASSERT_TRUE(fs::is_symlink(Child("copy/relative-link")));
  // The link's text must be carried over as it stands, neither followed nor turned into an
  // absolute path.
  EXPECT_EQ(fs::read_symlink(Child("copy/relative-link")), "sub/data");
  EXPECT_EQ(ListNames(Child("copy")),
            (std::set<std::string>{".", "..", "sub", "script", "relative-link"}));
  EXPECT_EQ(ListNames(Child("copy/sub")), (std::set<std::string>{".", "..", "data"}));
  // A copy, not a second name for the same file.
  QorWriteTestFile(Child("copy/sub/data"), "changed");
  EXPECT_EQ(QorReadTestFile(Child("source/sub/data")), std::string("bytes\0\xFF", 7));
}

// A copy does not merge into what is there: an existing folder, even one sharing no name with the
// source, and an existing file are both refused untouched.
TEST_F(QorCopyTreeTest, ExistingDestinationChangesNothing) {
  QorMakeTestDirectory(Child("copy"));
  QorWriteTestFile(Child("copy/own"), "own");
  QorWriteTestFile(Child("file"), "file");
  EXPECT_EQ(QorCopyDirectory(Child("source").c_str(), Child("copy").c_str()), E_ALREADY_EXISTS);
  EXPECT_EQ(ListNames(Child("copy")), (std::set<std::string>{".", "..", "own"}));
  EXPECT_EQ(QorCopyDirectory(Child("source").c_str(), Child("file").c_str()), E_ALREADY_EXISTS);
  EXPECT_EQ(QorReadTestFile(Child("file")), "file");
}

// A copy placed inside its source would meet its own output while walking the tree. Both a direct
// child and a deeper place are refused, and nothing is left behind.
TEST_F(QorCopyTreeTest, IntoItsOwnSubtreeFailsCleanly) {
  EXPECT_EQ(QorCopyDirectory(Child("source").c_str(), Child("source/sub/copy").c_str()),
            E_INVALIDARG);
  EXPECT_EQ(QorCopyDirectory(Child("source").c_str(), Child("source/copy").c_str()), E_INVALIDARG);
  EXPECT_FALSE(QorTestPathExists(Child("source/sub/copy")));
  EXPECT_FALSE(QorTestPathExists(Child("source/copy")));
}

TEST_F(QorCopyTreeTest, SourceMustBeADirectory) {
  EXPECT_EQ(QorCopyDirectory(Child("missing").c_str(), Child("copy").c_str()), E_FILE_NOT_FOUND);
  EXPECT_EQ(QorCopyDirectory(Child("source/script").c_str(), Child("copy").c_str()),
            E_PATH_NOT_FOUND);
  EXPECT_EQ(QorCopyDirectory(Child("source").c_str(), Child("missing/copy").c_str()),
            E_FILE_NOT_FOUND);
  EXPECT_FALSE(QorTestPathExists(Child("copy")));
}

TEST_F(QorDiskTest, FileCopyCreatesOrReplaces) {
  QorWriteTestFile(Child("source"), "new");
  fs::permissions(Child("source"), fs::perms(0640));
  // Longer than the new content on purpose: without truncation the file would read "newuch longer
  // old text".
  QorWriteTestFile(Child("existing"), "a much longer old text");

  EXPECT_EQ(QorFCopy(Path(Child("source")), Path(Child("fresh")), 0), S_OK);
  EXPECT_EQ(QorReadTestFile(Child("fresh")), "new");
  // Only the owner's bits are compared, 0640 & 0700 = 0600, because the umask may take away bits
  // of the group and others.
  EXPECT_EQ(fs::status(Child("fresh")).permissions() & fs::perms(0700), fs::perms(0600));
  EXPECT_EQ(QorFCopy(Path(Child("source")), Path(Child("existing")), 0), S_OK);
  EXPECT_EQ(QorReadTestFile(Child("existing")), "new");
  EXPECT_EQ(QorReadTestFile(Child("source")), "new");
}

// Emptying the destination before reading would destroy the source here. The hard link is the
// hardest case: it is neither the same text nor a symbolic link, so only the file's identity on
// disk gives it away.
TEST_F(QorDiskTest, FileCopyOntoItselfLeavesTheFileIntact) {
  QorWriteTestFile(Child("file"), "intact");
  QorMakeTestSymlink(Child("file"), Child("link"));
  fs::create_hard_link(Child("file"), Child("hard"));
  for (const char* destination : {"file", "link", "hard"}) {
    EXPECT_EQ(QorFCopy(Path(Child("file")), Path(Child(destination)), 0), E_INVALIDARG)
        << destination;
    EXPECT_EQ(QorReadTestFile(Child("file")), "intact") << destination;
  }
}

TEST_F(QorDiskTest, FileCopyFailures) {
  QorWriteTestFile(Child("file"), "x");
  QorMakeTestDirectory(Child("folder"));
  EXPECT_EQ(QorFCopy(Path(Child("missing")), Path(Child("copy")), 0), E_FILE_NOT_FOUND);
  EXPECT_EQ(QorFCopy(Path(Child("folder")), Path(Child("copy")), 0), E_DIRECTORY);
  EXPECT_EQ(QorFCopy(Path(Child("file")), Path(Child("folder")), 0), E_DIRECTORY);
  EXPECT_EQ(QorFCopy(Path(Child("file")), Path(Child("missing/copy")), 0), E_FILE_NOT_FOUND);
  EXPECT_EQ(QorFCopy(Path(Child("file")), Path(Child("copy")), 2), E_INVALIDARG);
  EXPECT_FALSE(QorTestPathExists(Child("copy")));
}

TEST_F(QorDiskTest, FileCopyRefusesFifosAndSocketsAtOnce) {
  QorMakeTestFifo(Child("fifo"));
  QorMakeTestSocket(Child("socket"));
  QorWriteTestFile(Child("file"), "x");
  QorTestWatchdog watchdog;
  for (const char* special : {"fifo", "socket"}) {
    EXPECT_EQ(QorFCopy(Path(Child(special)), Path(Child("copy")), 0), E_BAD_FILE_TYPE) << special;
    EXPECT_FALSE(QorTestPathExists(Child("copy"))) << special;
    // As a destination a FIFO is no better: opening one for writing normally waits until somebody
    // reads from it.
    EXPECT_EQ(QorFCopy(Path(Child("file")), Path(Child(special)), 0), E_BAD_FILE_TYPE) << special;
  }
  EXPECT_EQ(ListNames(temp_.Path()), (std::set<std::string>{".", "..", "fifo", "socket", "file"}));
}

TEST_F(QorDiskTest, FileCopyWritesCharacterDevices) {
  QorWriteTestFile(Child("file"), "x");
  QorTestWatchdog watchdog;
  EXPECT_EQ(QorFCopy(Path(Child("file")), Path("/dev/null"), 0), S_OK);
  // On Linux /dev/full opens normally and fails each write with "no space left", so this reaches
  // the error path of the writing itself without filling a disk.
  EXPECT_EQ(QorFCopy(Path(Child("file")), Path("/dev/full"), 0), E_DISK_FULL);
  EXPECT_EQ(QorReadTestFile(Child("file")), "x");
}

}  // namespace
