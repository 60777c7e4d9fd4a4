// Reading an open file through a mix of primitives on one handle: every call must give what
// the same call gives on a stdio stream of the same file (the reading these primitives had
// when they were stdio calls), whatever the order, the sizes and the file's contents.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QorBSTR.h"
#include "QorResult.h"
#include "QorSystem.h"
#include "QorTestFiles.h"
#include "QorTestWatchdog.h"

namespace {

// One call: 'r' read `size` bytes, 'g' QorFGets with a `size`-byte buffer, 'l' QorFGetLine,
// 't' QorFGetLineText, 'c' QorFGetc, 'e' QorFEof, 'a' append "more\n" to the file.
struct Step {
  char op;
  int size;
};

struct Outcome {
  HRESULT rc;
  std::string bytes;
  bool operator==(const Outcome& other) const { return rc == other.rc && bytes == other.bytes; }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << std::hex << o.rc << std::dec << " [" << o.bytes.size() << " bytes] "
            << o.bytes.substr(0, 40);
}

std::string Narrow(const OLECHAR* text, std::size_t length) {
  std::string narrow;
  EXPECT_TRUE(QorWideToNarrow(text, length, narrow));
  return narrow;
}

void Append(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "more\n", 5), 5);
  ::close(fd);
}

// The call on a stdio stream, each starting afresh as the primitives do.
Outcome OnStdio(std::FILE* stream, Step step) {
  std::clearerr(stream);
  errno = 0;
  const auto failure = [&] {
    if (!std::ferror(stream)) return E_HANDLE_EOF;
    return errno != 0 ? QorResultFromErrno(errno) : E_READ_FAULT;
  };
  switch (step.op) {
    case 'r': {
      if (step.size == 0) return {S_OK, ""};
      std::string bytes(static_cast<std::size_t>(step.size), '#');
      const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stream);
      if (got == 0) return {failure(), ""};
      bytes.resize(got);
      return {S_OK, bytes};
    }
    case 'g': {
      std::string buffer(static_cast<std::size_t>(step.size), '#');
      if (!std::fgets(buffer.data(), step.size, stream)) {
        buffer[0] = '\0';
        return {failure(), buffer};
      }
      return {S_OK, buffer};
    }
    case 'l':
    case 't': {
      char* line = nullptr;
      std::size_t capacity = 0;
      const ssize_t got = ::getline(&line, &capacity, stream);
      Outcome outcome{got < 0 ? failure() : S_OK, got < 0 ? "" : std::string(line, got)};
      std::free(line);
      if (step.op == 't' && !outcome.bytes.empty() && outcome.bytes.back() == '\n')
        outcome.bytes.pop_back();
      return outcome;
    }
    case 'c': {
      const int next = std::getc(stream);
      return next == EOF ? Outcome{failure(), ""} : Outcome{S_OK, std::string(1, char(next))};
    }
    default: {  // 'e': the look-ahead
      const int next = std::getc(stream);
      if (next == EOF) return {std::ferror(stream) ? 1 : 0, ""};
      std::ungetc(next, stream);
      return {1, ""};
    }
  }
}

Outcome OnHandle(QorFileHandle handle, Step step) {
  switch (step.op) {
    case 'r': {
      std::string bytes(static_cast<std::size_t>(step.size), '#');
      int done = -1;
      const HRESULT rc = QorFRead(handle, bytes.data(), step.size, done);
      bytes.resize(done >= 0 ? static_cast<std::size_t>(done) : 0);
      return {rc, bytes};
    }
    case 'g': {
      std::string buffer(static_cast<std::size_t>(step.size), '#');
      return {QorFGets(buffer.data(), step.size, handle), buffer};
    }
    case 'l': {
      const char* line = nullptr;
      std::size_t length = 7;
      const HRESULT rc = QorFGetLine(handle, line, length);
      return {rc, std::string(line, length)};
    }
    case 't': {
      BSTR text = nullptr;
      const HRESULT rc = QorFGetLineText(handle, text);
      Outcome outcome{rc, text ? Narrow(text, QorStringLength(text)) : ""};
      EXPECT_EQ(text != nullptr, rc >= 0);
      QorFreeString(text);
      return outcome;
    }
    case 'c': {
      int character = -7;
      const HRESULT rc = QorFGetc(handle, character);
      return {rc, rc >= 0 ? std::string(1, char(character)) : ""};
    }
    default:
      return {QorFEof(handle), ""};
  }
}

struct FileCase {
  const char* name;
  std::string contents;
  const char* device;  // read instead of a file holding `contents` when not null
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Lines of 0 to 300 bytes, some with zero bytes, carriage returns and multi-byte text.
std::string ManyLines() {
  std::mt19937 random(5);
  std::string text;
  while (text.size() < (300u << 10)) {
    const std::size_t length = random() % 301;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned kind = random() % 40;
      text += kind == 0   ? std::string(1, '\0')
              : kind == 1 ? std::string("\r")
              : kind == 2 ? std::string("\xc3\xa9")
                          : std::string(1, char('a' + random() % 26));
    }
    text += '\n';
  }
  return text;
}

constexpr std::size_t kBuffer = 64u << 10;  // the reader's buffer; lines cross its end

const FileCase kFiles[] = {
    {"Empty", "", nullptr},
    {"ZeroBytesAndCarriageReturnsNoFinalLineFeed", std::string("a\0b\r\n\0\n\r\rc", 11), nullptr},
    {"ManyLines", ManyLines(), nullptr},
    {"LinesLongerThanTheBuffer", std::string(70000, 'x') + "\n" + std::string(140000, 'y'),
     nullptr},
    {"LineEndsAtTheBuffersEnd", std::string(kBuffer - 1, 'p') + "\nq\n", nullptr},
    {"LineFeedStartsTheNextBuffer", std::string(kBuffer, 'p') + "\nq", nullptr},
    {"FileEndsAtTheBuffersEnd", std::string(kBuffer - 1, 'p') + "\n", nullptr},
    {"DevNull", "", "/dev/null"},
    // Every read fails (with EIO): a failing read is not the end.
    {"FailingReads", "", "/proc/self/mem"},
};

class QorFileMixedReads : public ::testing::TestWithParam<FileCase> {
 protected:
  // Runs the steps on a handle and on a stdio stream of the same file, side by side.
  void Compare(const std::vector<Step>& steps) {
    const FileCase& c = GetParam();
    const std::string path = c.device ? c.device : temp_.Child("f");
    if (!c.device) QorWriteTestFile(path, c.contents);
    std::FILE* stream = std::fopen(path.c_str(), "r");
    if (!stream) GTEST_SKIP() << path << " cannot be opened here";
    QorFileHandle handle = 0;
    ASSERT_EQ(QorFOpen(QorNarrowToWide(path.data(), path.size()).c_str(), "r", handle), S_OK);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step step = steps[i];
      if (step.op == 'a') {
        if (!c.device) Append(path);
        continue;
      }
      const Outcome expected = OnStdio(stream, step);
      ASSERT_EQ(OnHandle(handle, step), expected)
          << "step " << i << ": " << step.op << " " << step.size;
    }
    EXPECT_EQ(QorFClose(handle), S_OK);
    std::fclose(stream);
  }
  QorTempDirectory temp_;
};

TEST_P(QorFileMixedReads, LoopUntilTheEndReadsEachLineOnce) {
  for (const char op : {'l', 't', 'g'}) {
    std::vector<Step> steps;
    for (int i = 0; i < 3000; ++i) {
      steps.push_back({'e', 0});
      steps.push_back({op, 255});
    }
    Compare(steps);
  }
}

TEST_P(QorFileMixedReads, RandomMixesGiveWhatStdioGives) {
  const int sizes[] = {0, 1, 2, 3, 7, 254, 255, 4096, 65535, 65536, 65537, 200000};
  const char ops[] = "rrggllttcccea";
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 random(seed);
    std::vector<Step> steps;
    for (int i = 0; i < 600; ++i) {
      const char op = ops[random() % (sizeof ops - 1)];
      int size = sizes[random() % std::size(sizes)];
      if (op == 'g') size = std::max(size, 2);
      steps.push_back({op, size});
    }
    Compare(steps);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, QorFileMixedReads, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A large read goes straight into the caller's memory, or through the reader's buffer where
// the system would copy slowly to that memory's place against the file offset; either way it
// gives the file's bytes, and so do the reads after it. Places 1 to 31 bytes past the
// offset's place in a page take the buffer.
TEST(QorFileLargeReads, EveryPlaceOfTheMemoryAgainstTheFileOffsetGivesTheFile) {
  QorTempDirectory temp;
  const std::string text = ManyLines();
  const std::string path = temp.Child("f");
  QorWriteTestFile(path, text);
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kHead = 3;
  constexpr int kLarge = 200000;
  std::vector<char> memory(2 * kPage + kLarge);
  char* const page =
      memory.data() + (kPage - reinterpret_cast<std::uintptr_t>(memory.data()) % kPage);
  for (const std::size_t place : {0u, 1u, 16u, 31u, 32u, 33u, 4095u}) {
    SCOPED_TRACE(place);
    QorFileHandle handle = 0;
    ASSERT_EQ(QorFOpen(QorNarrowToWide(path.data(), path.size()).c_str(), "r", handle), S_OK);
    char head[kHead];
    int done = 0;
    ASSERT_EQ(QorFRead(handle, head, kHead, done), S_OK);
    ASSERT_EQ(std::string(head, kHead), text.substr(0, kHead));
    // The bytes past the reader's buffer are read at `place` past the offset's place.
    char* const to = page + (kHead + place) % kPage;
    ASSERT_EQ(QorFRead(handle, to, kLarge, done), S_OK);
    ASSERT_EQ(std::string(to, static_cast<std::size_t>(done)), text.substr(kHead, kLarge));
    std::string rest;
    for (;;) {
      const char* line = nullptr;
      std::size_t length = 0;
      if (QorFGetLine(handle, line, length) < 0) break;
      rest.append(line, length);
    }
    EXPECT_EQ(rest, text.substr(kHead + kLarge));
    EXPECT_EQ(QorFClose(handle), S_OK);
  }
}

// Threads sharing one handle each take whole lines: every line comes out exactly once.
TEST(QorFileSharedReads, EachLineGoesToOneThread) {
  QorTempDirectory temp;
  std::string text;
  constexpr int kLines = 20000;
  for (int i = 0; i < kLines; ++i) text += std::to_string(i) + std::string(i % 97, '.') + "\n";
  QorWriteTestFile(temp.Child("f"), text);
  QorFileHandle handle = 0;
  const std::string path = temp.Child("f");
  ASSERT_EQ(QorFOpen(QorNarrowToWide(path.data(), path.size()).c_str(), "r", handle), S_OK);
  QorTestWatchdog watchdog;
  std::vector<std::vector<std::string>> taken(4);
  std::vector<std::thread> threads;
  for (auto& lines : taken) {
    threads.emplace_back([&lines, handle] {
      for (;;) {
        const char* line = nullptr;
        std::size_t length = 0;
        if (QorFGetLine(handle, line, length) < 0) break;
        lines.emplace_back(line, length);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::multiset<std::string> all;
  for (const auto& lines : taken) all.insert(lines.begin(), lines.end());
  std::multiset<std::string> expected;
  for (int i = 0; i < kLines; ++i)
    expected.insert(std::to_string(i) + std::string(i % 97, '.') + "\n");
  EXPECT_EQ(all, expected);
  EXPECT_EQ(QorFClose(handle), S_OK);
}

}  // namespace
