// Open files: modes, handles, the end of a file and reporting of lost writes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QorAllocationSweep.h"
#include "QorBSTR.h"
#include "QorResult.h"
#include "QorSystem.h"
#include "QorTestFiles.h"
#include "QorTestHooks.h"
#include "QorTestWatchdog.h"

namespace {

// A non-zero value, so that a handle of 0 after a failed open proves that QorFOpen wrote it and
// did not leave the variable as it was.
constexpr QorFileHandle kSentinelHandle = 0xdeadbeef;

std::u16string Wide(const std::string& narrow) {
  return QorNarrowToWide(narrow.data(), narrow.size());
}

// Presets the handle before each attempt: callers can then tell a handle cleared by QorFOpen (0)
// from one it never touched.
HRESULT Open(const std::string& path, const char* mode, QorFileHandle& handle) {
  handle = kSentinelHandle;
  return QorFOpen(Wide(path).c_str(), mode, handle);
}

// The descriptors the process has open now: a leaked one shows as one more.
int OpenDescriptors() {
  // The count runs high by a fixed amount: the listing also holds ".", ".." and the descriptor
  // opendir itself uses. With 3 descriptors open it gives 6, so compare two results with each
  // other and never read one as an absolute number.
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  int count = 0;
  while (::readdir(listing) != nullptr) ++count;
  ::closedir(listing);
  return count;
}

// Writes `size` bytes of `fill` between '<' and '>' (one byte: '>') and adds them to
// `expected`; the write must take them all.
::testing::AssertionResult WriteMarked(QorFileHandle handle, std::size_t size, char fill,
                                       std::string& expected) {
  // `size` must be at least 1, since front() and back() need a byte to overwrite. The markers show
  // where each write starts and stops in the file.
  std::string bytes(size, fill);
  bytes.front() = '<';
  bytes.back() = '>';
  // Preset to a count no write can give, so that a call which leaves it unset is not taken for a
  // complete write.
  int done = -1;
  const HRESULT rc = QorFWrite(handle, bytes.data(), static_cast<int>(bytes.size()), done);
  if (rc != S_OK || done != static_cast<int>(bytes.size()))
    return ::testing::AssertionFailure() << "write of " << size << ": " << rc << ", " << done;
  // Grows only after a complete write, so `expected` holds exactly the bytes the stream has
  // accepted so far.
  expected += bytes;
  return ::testing::AssertionSuccess();
}

class QorFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test and each parameter, so tests can reuse
  // names such as "f" without sharing a directory object.
  QorTempDirectory temp_;
};

TEST_F(QorFileTest, WriteCreatesOrEmptiesAppendAdds) {
  const std::string path = temp_.Child("f.txt");
  QorFileHandle handle;
  ASSERT_EQ(Open(path, "w", handle), S_OK);
  // 0 is what a failed open leaves in the handle, so a working handle must never be 0.
  EXPECT_NE(handle, 0u);
  int done = -1;
  // Bytes go out as they are: no line-end translation, NULs kept.
  const std::string bytes("a\r\nb\0c\n", 7);
  // The length is given explicitly because the fifth byte is zero: a, CR, LF, b, 0, c, LF make 7
  // bytes, and a length taken from the terminator would stop at 4.
  EXPECT_EQ(QorFWrite(handle, bytes.data(), 7, done), S_OK);
  EXPECT_EQ(done, 7);
  EXPECT_EQ(QorFClose(handle), S_OK);
  // Read back only after the close, because a small write may still wait in the stream's buffer
  // until then.
  EXPECT_EQ(QorReadTestFile(path), bytes);

  ASSERT_EQ(Open(path, "a", handle), S_OK);
  EXPECT_EQ(QorFWrite(handle, "tail", 4, done), S_OK);
  EXPECT_EQ(QorFClose(handle), S_OK);
  EXPECT_EQ(QorReadTestFile(path), bytes + "tail");

  // No write follows: the open in mode "w" must empty the file by itself.
  ASSERT_EQ(Open(path, "w", handle), S_OK);
  EXPECT_EQ(QorFClose(handle), S_OK);
  EXPECT_EQ(QorReadTestFile(path), "");
}

// Writes below the stream's buffer size wait in it, larger ones go to the file at once after
// what waits: the file holds every byte in the order of the calls, in both modes.
TEST_F(QorFileTest, WritesOfEverySizeKeepTheirOrder) {
  // Small writes stand before large ones, so a large write that overtook the bytes still waiting
  // would change the order. 65535 and 65536 lie on either side of the 64 KiB limit between waiting
  // and going out at once.
  const std::vector<std::size_t> sizes = {5, 100000, 3, 65536, 65535, 1, 70000, 200000, 7};
  for (const char* mode : {"w", "a"}) {
    const std::string path = temp_.Child(std::string("order-") + mode + ".txt");
    QorFileHandle handle;
    ASSERT_EQ(Open(path, mode, handle), S_OK);
    std::string expected;
    // Each write gets its own fill letter, 'a' to 'i' for the nine sizes, so a swapped or repeated
    // write cannot look like the expected text.
    for (std::size_t k = 0; k < sizes.size(); ++k)
      ASSERT_TRUE(WriteMarked(handle, sizes[k], static_cast<char>('a' + k), expected));
    EXPECT_EQ(QorFClose(handle), S_OK);
    // Compared as a bool, so that a mismatch prints the mode and not two strings of 501087 bytes.
    EXPECT_TRUE(QorReadTestFile(path) == expected) << mode;
  }
}

// A stream that does not start on a boundary of its buffer's size in the file (appending to
// a file of any length, or going on after a large write) writes its buffer out early once:
// every byte still reaches the file once, in order, whatever the writes' sizes.
TEST_F(QorFileTest, WritesAfterAnyStartKeepEveryByteInOrder) {
  // The fixed seed gives the same sizes on every run, so a failure can be repeated. The sequence
  // runs on from one head to the next, which gives each head different sizes.
  std::mt19937 random(11);
  // Starting lengths around multiples of 65536: 0 and 65536 lie on a boundary, 65535 is one byte
  // short of it, 65537 one byte past it, and 131171 is 2 * 65536 + 99.
  for (const std::size_t head : {0u, 1u, 100u, 65535u, 65536u, 65537u, 131171u}) {
    SCOPED_TRACE(head);
    const std::string path = temp_.Child("append-" + std::to_string(head));
    std::string expected(head, 'h');
    QorWriteTestFile(path, expected);
    // The second opening starts at whatever length the first one left, which adds a start that the
    // list of heads does not name.
    for (int opening = 0; opening < 2; ++opening) {
      QorFileHandle handle;
      ASSERT_EQ(Open(path, "a", handle), S_OK);
      for (int k = 0; k < 300; ++k) {
        // Three of the 300 writes (k = 50, 147 and 244) are larger than the buffer, at 70000 to
        // 70004 bytes. The others take 1 to 3000 bytes and so fill the buffer many times over
        // between them.
        const std::size_t size = k % 97 == 50 ? 70000 + random() % 5 : 1 + random() % 3000;
        ASSERT_TRUE(WriteMarked(handle, size, static_cast<char>('a' + k % 26), expected));
      }
      EXPECT_EQ(QorFClose(handle), S_OK);
    }
    EXPECT_TRUE(QorReadTestFile(path) == expected);
  }
}

// Threads sharing one handle opened for appending each write whole records, some larger
// than the buffer, while the stream finds its boundary: every record arrives whole, once.
TEST_F(QorFileTest, ThreadsAppendingThroughOneHandleKeepEveryRecordWhole) {
  const std::string path = temp_.Child("log");
  // 29 bytes put the start of the stream off any buffer boundary, so the early write-out happens
  // while the threads compete. The text holds no '<', which keeps it distinct from the records.
  const std::string first(29, 'h');
  QorWriteTestFile(path, first);
  QorFileHandle handle;
  ASSERT_EQ(Open(path, "a", handle), S_OK);
  constexpr int kThreads = 4;
  constexpr int kRecords = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads already run.
    threads.emplace_back([handle, t] {
      // Each thread has its own generator: a shared one would be a data race, and the different
      // seeds make the sizes interleave differently.
      std::mt19937 random(t + 1);
      for (int k = 0; k < kRecords; ++k) {
        // Eight of each thread's 400 records (k = 7, 60, ... 378) take 70000 to 70099 bytes and
        // exceed the buffer; the rest take 10 to 5009.
        const std::size_t size = k % 53 == 7 ? 70000 + random() % 100 : 10 + random() % 5000;
        // Builds "<thread:number:fill>". For t = 2, k = 17 and size 12, the name "<2:17:" takes 6
        // bytes, the resize adds 5 of 'c' and '>' ends it: "<2:17:ccccc>". The smallest size, 10,
        // still holds the longest name, "<3:399:" with 7 bytes, so the resize never cuts a name.
        std::string record(1, '<');
        record.append(std::to_string(t)).append(1, ':').append(std::to_string(k)).append(1, ':');
        record.resize(size - 1, static_cast<char>('a' + t));
        record += '>';
        int done = 0;
        EXPECT_EQ(QorFWrite(handle, record.data(), static_cast<int>(record.size()), done), S_OK);
      }
    });
  }
  // All threads must be done before the close, since they write through the handle.
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(QorFClose(handle), S_OK);
  const std::string all = QorReadTestFile(path);
  ASSERT_EQ(all.substr(0, first.size()), first);
  std::set<std::string> seen;
  // Records must follow each other without a gap. The fill is only letters, so the first '>' after
  // a '<' is the record's own end, and bytes of another record inside it fail the fill check
  // below.
  for (std::size_t at = first.size(); at < all.size();) {
    ASSERT_EQ(all[at], '<') << at;
    const std::size_t end = all.find('>', at);
    ASSERT_NE(end, std::string::npos);
    const std::string record = all.substr(at, end - at + 1);
    // In "<2:17:ccccc>" the colons are at 2 and 5, so the thread is "2" and the fill must be 'c'.
    // The first byte from 6 on that is not 'c' has to be the closing '>' at 11, the last index.
    const std::size_t thread = record.find(':');
    const std::size_t name = record.find(':', thread + 1);
    const char fill = static_cast<char>('a' + std::stoi(record.substr(1, thread - 1)));
    ASSERT_EQ(record.find_first_not_of(fill, name + 1), record.size() - 1)
        << record.substr(0, name);
    // The key is the record's name without its last colon, such as "<2:17"; a record written twice
    // fails the insert.
    EXPECT_TRUE(seen.insert(record.substr(0, name)).second) << record.substr(0, name);
    at = end + 1;
  }
  // With duplicates ruled out above, 4 * 400 = 1600 names mean that no record is missing.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecords));
}

TEST_F(QorFileTest, AppendCreatesAMissingFile) {
  QorFileHandle handle;
  ASSERT_EQ(Open(temp_.Child("new"), "a", handle), S_OK);
  EXPECT_EQ(QorFClose(handle), S_OK);
  EXPECT_TRUE(QorTestPathExists(temp_.Child("new")));
}

// Paths are relative to the test's directory, where "file" (holding "x") and "folder" exist before
// the open and "missing" does not.
struct OpenFailureCase {
  const char* name;
  const char* relativePath;  // null: a path that has no narrow form
  const char* mode;
  HRESULT expected;
};

class QorFileOpenFailure : public QorFileTest,
                           public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(QorFileOpenFailure, FailsWithTheCauseAndCreatesNothing) {
  const OpenFailureCase& c = GetParam();
  QorMakeTestDirectory(temp_.Child("folder"));
  QorWriteTestFile(temp_.Child("file"), "x");
  // Taken after the setup, so that only the open under test can change the count.
  const int descriptors = OpenDescriptors();
  QorFileHandle handle = kSentinelHandle;
  // A high surrogate with no low one after it has no UTF-8 form. The valid part of the name is
  // "bad", so a conversion that dropped the surrogate would create that file and fail the check
  // below.
  if (c.relativePath == nullptr) {
    const std::u16string path = Wide(temp_.Child("bad")) + u"\xD800";
    EXPECT_EQ(QorFOpen(path.c_str(), c.mode, handle), c.expected);
  } else {
    EXPECT_EQ(Open(temp_.Child(c.relativePath), c.mode, handle), c.expected);
  }
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_FALSE(QorTestPathExists(temp_.Child("missing")));
  EXPECT_FALSE(QorTestPathExists(temp_.Child("bad")));
  // The modes that are refused on "file" must be refused before anything empties or writes it.
  EXPECT_EQ(QorReadTestFile(temp_.Child("file")), "x");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QorFileOpenFailure,
    ::testing::Values(OpenFailureCase{"ReadMissing", "missing", "r", E_FILE_NOT_FOUND},
                      OpenFailureCase{"WriteBelowMissing", "missing/x", "w", E_FILE_NOT_FOUND},
                      OpenFailureCase{"WriteBelowFile", "file/x", "w", E_PATH_NOT_FOUND},
                      OpenFailureCase{"ReadFolder", "folder", "r", E_DIRECTORY},
                      OpenFailureCase{"WriteFolder", "folder", "w", E_DIRECTORY},
                      OpenFailureCase{"ModeBinary", "file", "rb", E_INVALIDARG},
                      OpenFailureCase{"ModeUpdate", "file", "r+", E_INVALIDARG},
                      OpenFailureCase{"ModeEmpty", "file", "", E_INVALIDARG},
                      OpenFailureCase{"ModeNull", "file", nullptr, E_INVALIDARG},
                      OpenFailureCase{"ModeExclusiveAppend", "missing", "ax", E_INVALIDARG},
                      OpenFailureCase{"NewOnExisting", "file", "wx", E_FILE_EXISTS},
                      OpenFailureCase{"NewFolder", "folder", "wx", E_FILE_EXISTS},
                      OpenFailureCase{"WriteOnlyExisting", "missing", "wn", E_FILE_NOT_FOUND},
                      OpenFailureCase{"AppendOnlyExisting", "missing", "an", E_FILE_NOT_FOUND},
                      OpenFailureCase{"LoneSurrogate", nullptr, "w", E_INVALIDARG}),
    [](const auto& info) { return std::string(info.param.name); });

// An open for writing whose stream cannot be set up once the file is open leaves the disk as
// it was: a file made by "wx" goes again, and an existing file keeps its bytes.
TEST_F(QorFileTest, AWritingOpenThatFailsAfterTheOpenLeavesTheDiskAsItWas) {
  QorWriteTestFile(temp_.Child("file"), "x");
  const int descriptors = OpenDescriptors();
  struct Case {
    const char* name;
    const char* mode;
  };
  for (const Case& c : {Case{"new", "wx"}, Case{"file", "w"}, Case{"file", "a"}}) {
    SCOPED_TRACE(c.mode);
    QorFileHandle handle = kSentinelHandle;
    QorFailNextStreamForTest(ENOMEM);
    EXPECT_EQ(Open(temp_.Child(c.name), c.mode, handle), E_OUTOFMEMORY);
    QorFailNextStreamForTest(0);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_FALSE(QorTestPathExists(temp_.Child("new")));
    EXPECT_EQ(QorReadTestFile(temp_.Child("file")), "x");
  }
}

// A FIFO or a socket would block the open (or every read) until a peer comes: refused at
// once in every mode, whether the decision falls at the open or on the opened descriptor.
struct SpecialFileCase {
  const char* name;
  const char* kind;  // "fifo", "fifo-with-reader" (the test holds its read end), "socket"
  const char* mode;
};
// GoogleTest finds this by argument-dependent lookup and shows the case by name; without it a
// failure would print the struct's raw bytes.
void PrintTo(const SpecialFileCase& c, std::ostream* os) { *os << c.name; }

class QorFileSpecialOpen : public QorFileTest,
                           public ::testing::WithParamInterface<SpecialFileCase> {};

TEST_P(QorFileSpecialOpen, IsRefusedAtOnce) {
  const SpecialFileCase& c = GetParam();
  const std::string path = temp_.Child("special");
  // Stays -1 when the case has no reader, and the close at the end is then skipped.
  int readEnd = -1;
  if (std::string(c.kind) == "socket") {
    QorMakeTestSocket(path);
  } else {
    QorMakeTestFifo(path);
    if (std::string(c.kind) == "fifo-with-reader") {
      // O_NONBLOCK lets the read end open without a writer. With a reader present, a non-blocking
      // open for writing succeeds where it would otherwise fail with ENXIO, so the refusal must
      // then come from checking the opened descriptor.
      readEnd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(readEnd, 0);
    }
  }
  // Created before the open, because an open that waits for a peer would never return to the test.
  QorTestWatchdog watchdog;
  QorFileHandle handle = kSentinelHandle;
  EXPECT_EQ(Open(path, c.mode, handle), E_BAD_FILE_TYPE);
  EXPECT_EQ(handle, 0u);
  // The read end must stay open until the open under test has returned, or the case would turn
  // into a FIFO without a reader.
  if (readEnd >= 0) ::close(readEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, QorFileSpecialOpen,
    ::testing::Values(SpecialFileCase{"FifoRead", "fifo", "r"},
                      SpecialFileCase{"FifoWrite", "fifo", "w"},
                      SpecialFileCase{"FifoAppend", "fifo", "a"},
                      SpecialFileCase{"FifoWithReaderWrite", "fifo-with-reader", "w"},
                      SpecialFileCase{"FifoWithReaderAppend", "fifo-with-reader", "a"},
                      SpecialFileCase{"SocketRead", "socket", "r"},
                      SpecialFileCase{"SocketWrite", "socket", "w"},
                      SpecialFileCase{"SocketAppend", "socket", "a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QorFileTest, CharacterDevicesAreFiles) {
  QorTestWatchdog watchdog;
  QorFileHandle handle;
  ASSERT_EQ(Open("/dev/null", "r", handle), S_OK);
  int character = -7;
  EXPECT_EQ(QorFGetc(handle, character), E_HANDLE_EOF);
  // 0 means that nothing is left to read; while there is more, the result is not 0. Loops in these
  // tests therefore run while QorFEof is not 0.
  EXPECT_EQ(QorFEof(handle), 0);
  EXPECT_EQ(QorFClose(handle), S_OK);
  for (const char* mode : {"w", "a"}) {
    ASSERT_EQ(Open("/dev/null", mode, handle), S_OK) << mode;
    int done = -1;
    EXPECT_EQ(QorFWrite(handle, "gone", 4, done), S_OK);
    EXPECT_EQ(done, 4);
    EXPECT_EQ(QorFClose(handle), S_OK);
  }
}

TEST_F(QorFileTest, UnknownAndClosedHandlesAreRefused) {
  QorWriteTestFile(temp_.Child("f"), "abc");
  QorFileHandle first;
  QorFileHandle second;
  ASSERT_EQ(Open(temp_.Child("f"), "r", first), S_OK);
  // Used just before it closes, so that nothing remembered of it outlives the close.
  EXPECT_NE(QorFEof(first), 0);
  ASSERT_EQ(QorFClose(first), S_OK);
  // Opens the same file right after the close, when a freed slot or descriptor is most likely to
  // be used again; the handle must still be a new number.
  ASSERT_EQ(Open(temp_.Child("f"), "r", second), S_OK);
  EXPECT_NE(second, first) << "a closed handle must not come back to life";

  // Three kinds of bad handle: a closed one, the 0 that failed opens give, and the highest 32-bit
  // value. Refused calls differ in what they do to their outputs: QorFGetLine gives an empty line
  // and length 0, QorFRead sets the count to 0, and QorFGetc leaves the character as it was.
  for (const QorFileHandle handle : {first, QorFileHandle{0}, QorFileHandle{0xFFFFFFFF}}) {
    char buffer[8] = "sentin";
    int character = -7;
    int done = -7;
    EXPECT_EQ(QorFGets(buffer, sizeof(buffer), handle), E_HANDLE);
    const char* line = "sentinel";
    std::size_t length = 7;
    EXPECT_EQ(QorFGetLine(handle, line, length), E_HANDLE);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(QorFGetc(handle, character), E_HANDLE);
    EXPECT_EQ(character, -7);
    EXPECT_EQ(QorFRead(handle, buffer, 3, done), E_HANDLE);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(QorFWrite(handle, "x", 1, done), E_HANDLE);
    // A bad handle does not count as being at the end, so in a reading loop it is the read's own
    // E_HANDLE that has to stop it.
    EXPECT_NE(QorFEof(handle), 0);
    EXPECT_EQ(QorFClose(handle), E_HANDLE);
  }
  // The live handle must have survived all the refused calls made with the closed one.
  EXPECT_EQ(QorFClose(second), S_OK);
  EXPECT_EQ(QorFClose(second), E_HANDLE);
}

// A file is closed whatever close reports: Linux has closed the descriptor even when a signal
// interrupted the call, so that is no failure, for reading or for writing (where every byte
// was written out before the close).
struct CloseCase {
  const char* name;
  int error;  // what close reports after closing (0: success)
  HRESULT expected;
};

class QorFileClose : public QorFileTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(QorFileClose, ClosesTheDescriptorOnce) {
  const CloseCase& c = GetParam();
  for (const char* mode : {"r", "w"}) {
    QorWriteTestFile(temp_.Child("f"), "abc\n");
    const int descriptors = OpenDescriptors();
    QorFileHandle handle;
    ASSERT_EQ(Open(temp_.Child("f"), mode, handle), S_OK);
    int character = -1;
    int done = -1;
    if (mode[0] == 'r')
      EXPECT_EQ(QorFGetc(handle, character), S_OK);
    else
      EXPECT_EQ(QorFWrite(handle, "written\n", 8, done), S_OK);
    EXPECT_EQ(OpenDescriptors(), descriptors + 1) << mode;
    QorFailNextCloseForTest(c.error);
    EXPECT_EQ(QorFClose(handle), c.expected) << mode;
    QorFailNextCloseForTest(0);
    EXPECT_EQ(OpenDescriptors(), descriptors) << mode;
    EXPECT_EQ(QorFClose(handle), E_HANDLE) << mode;
    EXPECT_EQ(QorReadTestFile(temp_.Child("f")), mode[0] == 'r' ? "abc\n" : "written\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Results, QorFileClose,
                         ::testing::Values(CloseCase{"Closed", 0, S_OK},
                                           CloseCase{"Interrupted", EINTR, S_OK},
                                           CloseCase{"Failed", EIO, QorResultFromErrno(EIO)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every allocation of an open for reading failing in turn: the open fails with
// E_OUTOFMEMORY and leaves no descriptor behind, or succeeds and closes cleanly.
TEST_F(QorFileTest, OpenForReadingWithoutMemoryKeepsNoDescriptor) {
  QorWriteTestFile(temp_.Child("f"), "abc\n");
  // Converted before the sweep starts, so that the allocations for the path are not among those
  // made to fail.
  const std::u16string path = Wide(temp_.Child("f"));
  const int descriptors = OpenDescriptors();
  QorFileHandle handle = kSentinelHandle;
  HRESULT opened = S_OK;
  QorSweepRun run;
  // Presets the handle again for each attempt; otherwise a 0 left by an earlier failure would pass
  // for the result of this one.
  run.prepare = [&] { handle = kSentinelHandle; };
  run.request = [&] {
    opened = QorFOpen(path.c_str(), "r", handle);
    return opened == S_OK;
  };
  // A successful open is closed here before the descriptors are counted, so both outcomes must
  // come back to the same number.
  run.check = [&](long n, bool succeeded) {
    if (succeeded) {
      EXPECT_EQ(QorFClose(handle), S_OK) << "allocation " << n;
    } else {
      EXPECT_EQ(opened, E_OUTOFMEMORY) << "allocation " << n;
      EXPECT_EQ(handle, 0u) << "allocation " << n;
    }
    EXPECT_EQ(OpenDescriptors(), descriptors) << "allocation " << n;
  };
  EXPECT_GE(QorSweepAllocationFailures(run, 0), 1);
}

TEST_F(QorFileTest, EachHandleReadsOnlyItsWay) {
  QorWriteTestFile(temp_.Child("f"), "abc");
  QorFileHandle reader;
  QorFileHandle writer;
  ASSERT_EQ(Open(temp_.Child("f"), "r", reader), S_OK);
  ASSERT_EQ(Open(temp_.Child("g"), "w", writer), S_OK);
  int done = -1;
  char buffer[4] = {};
  int character = -7;
  EXPECT_EQ(QorFWrite(reader, "x", 1, done), E_ACCESSDENIED);
  EXPECT_EQ(QorFRead(writer, buffer, 1, done), E_ACCESSDENIED);
  EXPECT_EQ(QorFGetc(writer, character), E_ACCESSDENIED);
  EXPECT_EQ(QorFGets(buffer, sizeof(buffer), writer), E_ACCESSDENIED);
  const char* line = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(QorFGetLine(writer, line, length), E_ACCESSDENIED);
  EXPECT_EQ(QorFEof(writer), 0) << "nothing is left to read through a writing handle";
  EXPECT_EQ(QorFClose(reader), S_OK);
  EXPECT_EQ(QorFClose(writer), S_OK);
  // Checked after the close, when bytes wrongly accepted through the reading handle would have
  // reached the file.
  EXPECT_EQ(QorReadTestFile(temp_.Child("f")), "abc");
}

// "while not at end: read a line" must see every line once, whatever the file ends with.
struct EndCase {
  const char* name;
  std::string contents;
  // Each line keeps its line feed; the last has none when the contents do not end with one.
  std::vector<std::string> lines;
};

class QorFileEndOfFile : public QorFileTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(QorFileEndOfFile, LinesUntilEndThenEndCode) {
  const EndCase& c = GetParam();
  QorWriteTestFile(temp_.Child("f"), c.contents);
  QorFileHandle handle;
  ASSERT_EQ(Open(temp_.Child("f"), "r", handle), S_OK);
  std::vector<std::string> lines;
  // The guard stops the loop after 10 rounds if QorFEof never gives 0; the cases here have at most
  // two lines.
  for (int guard = 0; QorFEof(handle) != 0 && guard < 10; ++guard) {
    char buffer[256];
    // Filled with '#' so that the string built from the buffer ends correctly only if QorFGets
    // wrote the terminating zero itself.
    std::memset(buffer, '#', sizeof(buffer));
    ASSERT_EQ(QorFGets(buffer, 255, handle), S_OK);
    lines.emplace_back(buffer);
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(QorFEof(handle), 0) << "the look-ahead must not use up the end";

  // From here every read is past the end. QorFGets must empty the buffer, QorFRead must set the
  // count to 0, and QorFGetc must leave the character alone so that no value is mistaken for a
  // byte.
  char buffer[8] = "sentin";
  int character = -7;
  int done = -7;
  EXPECT_EQ(QorFGets(buffer, sizeof(buffer), handle), E_HANDLE_EOF);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(QorFGetc(handle, character), E_HANDLE_EOF);
  EXPECT_EQ(character, -7);
  EXPECT_EQ(QorFRead(handle, buffer, 4, done), E_HANDLE_EOF);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(QorFClose(handle), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Files, QorFileEndOfFile,
                         ::testing::Values(EndCase{"Empty", "", {}},
                                           EndCase{
                                               "FinalLineFeed", "one\ntwo\n", {"one\n", "two\n"}},
                                           EndCase{"NoFinalLineFeed", "one\ntwo", {"one\n", "two"}},
                                           EndCase{"OnlyLineFeed", "\n", {"\n"}},
                                           EndCase{"CarriageReturnKept", "a\r\nb", {"a\r\n", "b"}}),
                         [](const auto& info) { return std::string(info.param.name); });

class QorFileGetLine : public QorFileTest, public ::testing::WithParamInterface<EndCase> {};

// Whole lines of any length and content: only a line feed or the end of the file ends one.
TEST_P(QorFileGetLine, LinesUntilEndThenEndCode) {
  const EndCase& c = GetParam();
  QorWriteTestFile(temp_.Child("f"), c.contents);
  QorFileHandle handle;
  ASSERT_EQ(Open(temp_.Child("f"), "r", handle), S_OK);
  std::vector<std::string> lines;
  for (int guard = 0; QorFEof(handle) != 0 && guard < 10; ++guard) {
    const char* line = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(QorFGetLine(handle, line, length), S_OK);
    // Built from pointer and length, as a line may hold zero bytes that would cut a string taken
    // from the pointer alone.
    lines.emplace_back(line, length);
  }
  EXPECT_EQ(lines, c.lines);
  const char* line = "sentinel";
  std::size_t length = 7;
  EXPECT_EQ(QorFGetLine(handle, line, length), E_HANDLE_EOF);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(QorFClose(handle), S_OK);
}

// Longer than 64 KiB, so a single line cannot fit into one filling of a buffer of that size and
// has to be put together from parts.
const std::string kLongLine(100000, 'x');

// The 7 bytes of "ZeroBytes" split after each line feed into lines of 4, 2 and 1 bytes; the last
// is a lone zero byte, which still counts as a line.
INSTANTIATE_TEST_SUITE_P(
    Files, QorFileGetLine,
    ::testing::Values(EndCase{"Empty", "", {}},
                      EndCase{"NoFinalLineFeed", "one\ntwo", {"one\n", "two"}},
                      EndCase{"OnlyLineFeed", "\n", {"\n"}},
                      EndCase{"CarriageReturnKept", "a\r\nb", {"a\r\n", "b"}},
                      EndCase{
                          "ZeroBytes",
                          std::string("a\0b\n\0\n\0", 7),
                          {std::string("a\0b\n", 4), std::string("\0\n", 2), std::string(1, '\0')}},
                      EndCase{"LongLine", kLongLine + "\nz", {kLongLine + "\n", "z"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QorFileTest, GetsStopsAtTheBufferSize) {
  QorWriteTestFile(temp_.Child("f"), "abcdefg\nh");
  QorFileHandle handle;
  ASSERT_EQ(Open(temp_.Child("f"), "r", handle), S_OK);
  char buffer[8];
  // A size of 5 leaves room for 4 bytes and the terminating zero, so the first line comes in two
  // parts: "abcd", then "efg" with its line feed, which fills the buffer exactly.
  EXPECT_EQ(QorFGets(buffer, 5, handle), S_OK);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(QorFGets(buffer, 5, handle), S_OK);
  EXPECT_STREQ(buffer, "efg\n");
  // A size of 1 has room only for the terminator and is refused, as is a null buffer. Neither call
  // may use up input: the next read still gives "h".
  EXPECT_EQ(QorFGets(buffer, 1, handle), E_INVALIDARG);
  EXPECT_EQ(QorFGets(nullptr, 5, handle), E_INVALIDARG);
  EXPECT_EQ(QorFGets(buffer, 5, handle), S_OK);
  EXPECT_STREQ(buffer, "h");
  EXPECT_EQ(QorFClose(handle), S_OK);
}

TEST_F(QorFileTest, ReadDeliversPartsThenTheEnd) {
  QorWriteTestFile(temp_.Child("f"), "abcde\xFF");
  QorFileHandle handle;
  ASSERT_EQ(Open(temp_.Child("f"), "r", handle), S_OK);
  char buffer[16] = {};
  int done = -1;
  // Asking for 0 bytes succeeds with a count of 0, which is not the end of the file; a negative
  // size is refused.
  EXPECT_EQ(QorFRead(handle, buffer, 0, done), S_OK);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(QorFRead(handle, buffer, -1, done), E_INVALIDARG);
  EXPECT_EQ(QorFRead(handle, buffer, 3, done), S_OK);
  EXPECT_EQ(std::string(buffer, done), "abc");
  int character = -7;
  EXPECT_EQ(QorFGetc(handle, character), S_OK);
  EXPECT_EQ(character, 'd');
  // After "abc" and 'd' only 2 of the 6 bytes remain, so asking for 10 succeeds with a count of 2.
  // E_HANDLE_EOF comes only from a read that gets nothing at all.
  EXPECT_EQ(QorFRead(handle, buffer, 10, done), S_OK);
  EXPECT_EQ(std::string(buffer, done), "e\xFF");
  EXPECT_EQ(QorFRead(handle, buffer, 10, done), E_HANDLE_EOF);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(QorFClose(handle), S_OK);
}

TEST_F(QorFileTest, GetcGivesBytesNotSignedChars) {
  QorWriteTestFile(temp_.Child("f"), "\xFF\x80");
  QorFileHandle handle;
  ASSERT_EQ(Open(temp_.Child("f"), "r", handle), S_OK);
  int character = -7;
  EXPECT_EQ(QorFGetc(handle, character), S_OK);
  // Taken as a signed char this byte would be -1, the value stdio uses for EOF, and the next one
  // would be -128.
  EXPECT_EQ(character, 0xFF);
  EXPECT_EQ(QorFGetc(handle, character), S_OK);
  EXPECT_EQ(character, 0x80);
  EXPECT_EQ(QorFEof(handle), 0);
  EXPECT_EQ(QorFClose(handle), S_OK);
}

TEST_F(QorFileTest, WritesLostOnAFullDeviceAreReported) {
  QorFileHandle handle;
  // Linux lets /dev/full be opened for writing and fails each write to it with ENOSPC, which gives
  // a full disk without filling one.
  ASSERT_EQ(Open("/dev/full", "w", handle), S_OK);
  int done = -1;
  const HRESULT written = QorFWrite(handle, "hello", 5, done);
  const HRESULT closed = QorFClose(handle);
  // The 5 bytes may wait in the buffer, so the loss can show up at the write or only at the close.
  // Either is accepted, but one of them must report it, which is why callers have to check the
  // close as well.
  EXPECT_TRUE(written == E_DISK_FULL || closed == E_DISK_FULL)
      << std::hex << "write " << written << ", close " << closed;
  EXPECT_EQ(QorFClose(handle), E_HANDLE) << "the handle is gone even after a failed close";
}

// Bytes lost once are lost for good: whatever write finds the device full, that write, every
// later one and the close fail with the first cause; none reports success after the loss
// (stdio drops the bytes that waited in its buffer when writing them out fails).
TEST_F(QorFileTest, ALossOnAFullDeviceLeavesTheStreamFailed) {
  const std::string large(100000, 'z');
  for (std::size_t size : {std::size_t{100}, large.size()}) {
    QorFileHandle handle;
    ASSERT_EQ(Open("/dev/full", "w", handle), S_OK);
    int done = -1;
    HRESULT rc = S_OK;
    int writes = 0;
    for (; rc == S_OK && writes < 2000; ++writes)
      rc = QorFWrite(handle, large.data(), static_cast<int>(size), done);
    EXPECT_EQ(rc, E_DISK_FULL) << size << "-byte writes, " << writes << " of them";
    done = -1;
    EXPECT_EQ(QorFWrite(handle, "x", 1, done), E_DISK_FULL) << size;
    EXPECT_EQ(done, 0);
    EXPECT_EQ(QorFClose(handle), E_DISK_FULL) << size;
    EXPECT_EQ(QorFClose(handle), E_HANDLE) << "the handle is gone even after a failed close";
  }
}

// The longest line that reading a line gives: a line past it (or one that never ends) fails
// with E_OUTOFMEMORY instead of taking all memory; the bound itself is still read.
TEST_F(QorFileTest, ReadingALineStopsAtTheLongestLine) {
  constexpr std::size_t kLongest = 300000;
  QorSetLongestLineForTest(kLongest);
  struct {
    std::string path;
    HRESULT expected;
    std::size_t length;      // of the line with its line feed
    std::size_t textLength;  // without it
  } cases[] = {
      {temp_.Child("fits"), S_OK, kLongest, kLongest - 1},
      {temp_.Child("ends"), S_OK, kLongest, kLongest},
      {temp_.Child("past"), E_OUTOFMEMORY, 0, 0},
      {"/dev/zero", E_OUTOFMEMORY, 0, 0},
  };
  QorWriteTestFile(cases[0].path, std::string(kLongest - 1, 'a') + "\n");
  QorWriteTestFile(cases[1].path, std::string(kLongest, 'a'));
  QorWriteTestFile(cases[2].path, std::string(kLongest + 1, 'a') + "\n");
  for (const auto& c : cases) {
    QorFileHandle handle;
    ASSERT_EQ(Open(c.path, "r", handle), S_OK) << c.path;
    const char* line = nullptr;
    std::size_t length = 7;
    EXPECT_EQ(QorFGetLine(handle, line, length), c.expected) << c.path;
    EXPECT_EQ(length, c.length) << c.path;
    BSTR text = nullptr;
    EXPECT_EQ(QorFClose(handle), S_OK);
    ASSERT_EQ(Open(c.path, "r", handle), S_OK) << c.path;
    EXPECT_EQ(QorFGetLineText(handle, text), c.expected) << c.path;
    if (text) {
      EXPECT_EQ(QorStringLength(text), c.textLength);
    }
    QorFreeString(text);
    EXPECT_EQ(QorFClose(handle), S_OK);
  }
  QorSetLongestLineForTest(0);
}

}  // namespace
