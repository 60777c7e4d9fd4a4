// Text streams over real files: lines in chunks, the end of the stream, bytes, writing,
// closing, and lost writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorIAApplication.h"
#include "QorIAFolderImpl.h"
#include "QorIATextStream.h"
#include "QorIATextStreamImpl.h"
#include "QorPublishedOperations.h"
#include "QorRecordingObserver.h"
#include "QorTestFiles.h"
#include "QorTestMount.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"

namespace {

const BSTR kSentinel = reinterpret_cast<BSTR>(0x5e7);

// A new stream that owns `handle`, reached through its tie.
QorAutoRelease<QorIATextStream> StreamOn(QorFileHandle handle) {
  auto* impl = new QorIATextStreamImpl(handle, nullptr);
  QorAutoRelease<QorIATextStream> stream;
  EXPECT_EQ(impl->QueryInterface(IID_QorIATextStream, stream.out_void()), S_OK);
  impl->Release();
  return stream;
}

// A new stream over a file opened with the system library.
QorAutoRelease<QorIATextStream> OpenStream(const std::string& path, const char* mode,
                                           QorFileHandle* handleOut = nullptr) {
  QorUnicodeString widePath(path.c_str());
  QorFileHandle handle = 0;
  EXPECT_EQ(QorFOpen(widePath.ConvertToUCChar(), mode, handle), S_OK) << path;
  if (handleOut) *handleOut = handle;
  return StreamOn(handle);
}

class TextStream : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(QorLiveTieCount(), 0); }
  std::string File(const std::string& name, const std::string& contents) {
    std::string path = dir.Child(name);
    QorWriteTestFile(path, contents);
    return path;
  }
  QorTempDirectory dir;
};

// ---- Lines -----------------------------------------------------------------------------

struct LinesCase {
  const char* name;
  std::string contents;
  std::vector<std::string> lines;
  friend void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }
};

class TextStreamLines : public TextStream, public ::testing::WithParamInterface<LinesCase> {};

// The script's loop: while not at the end of the stream, read a line.
TEST_P(TextStreamLines, LoopUntilEndOfStreamReadsEveryLineOnce) {
  auto stream = OpenStream(File("lines.txt", GetParam().contents), "r");
  std::vector<std::string> read;
  for (int guard = 0; guard < 100; ++guard) {
    VARIANT_BOOL atEnd = 7;
    ASSERT_EQ(stream->get_AtEndOfStream(atEnd), S_OK);
    ASSERT_TRUE(atEnd == VARIANT_TRUE || atEnd == VARIANT_FALSE);
    if (atEnd) break;
    BSTR line = kSentinel;
    ASSERT_EQ(stream->ReadLine(line), S_OK) << "line " << read.size() + 1;
    ASSERT_NE(line, kSentinel);
    read.push_back(QorTakeString(line));
  }
  EXPECT_EQ(read, GetParam().lines);
  // Past the end, the system's end-of-file code and no string.
  BSTR line = kSentinel;
  EXPECT_EQ(stream->ReadLine(line), E_HANDLE_EOF);
  EXPECT_EQ(line, kSentinel);
}

// Where a stream stands after it took all of `text`: 1 + its line feeds, and 1 + the bytes
// after the last one.
std::pair<std::int32_t, std::int32_t> EndOf(const std::string& text) {
  const std::size_t feed = text.rfind('\n');
  const auto feeds = static_cast<std::int32_t>(std::count(text.begin(), text.end(), '\n'));
  const std::size_t after = feed == std::string::npos ? text.size() : text.size() - feed - 1;
  return {feeds + 1, static_cast<std::int32_t>(after) + 1};
}

std::pair<std::int32_t, std::int32_t> PlaceOf(QorIATextStream* stream) {
  std::int32_t line = -1;
  std::int32_t column = -1;
  EXPECT_EQ(stream->get_Line(line), S_OK);
  EXPECT_EQ(stream->get_Column(column), S_OK);
  return {line, column};
}

// ReadAll, SkipLine and Skip take the same bytes that the lines are made of, and each leaves
// the stream at the same line and column.
TEST_P(TextStreamLines, ReadAllSkipLineAndSkipTakeEveryByteAndCountLines) {
  const std::string& contents = GetParam().contents;
  const std::string path = File("lines.txt", contents);
  {
    auto stream = OpenStream(path, "r");
    BSTR all = kSentinel;
    ASSERT_EQ(stream->ReadAll(all), S_OK);
    EXPECT_EQ(QorTakeString(all), contents);
    EXPECT_EQ(PlaceOf(stream.get()), EndOf(contents));
    ASSERT_EQ(stream->ReadAll(all), S_OK) << "the rest at the end is empty";
    EXPECT_EQ(QorStringLength(all), 0u);
    QorFreeString(all);
  }
  {
    auto stream = OpenStream(path, "r");
    std::size_t skipped = 0;
    while (stream->SkipLine() == S_OK && skipped <= GetParam().lines.size()) ++skipped;
    EXPECT_EQ(skipped, GetParam().lines.size());
    EXPECT_EQ(stream->SkipLine(), E_HANDLE_EOF);
    EXPECT_EQ(PlaceOf(stream.get()), EndOf(contents));
  }
  {
    auto stream = OpenStream(path, "r");
    std::size_t pieces = 0;
    while (stream->Skip(7) == S_OK && pieces <= contents.size()) ++pieces;
    EXPECT_EQ(pieces, (contents.size() + 6) / 7);
    EXPECT_EQ(PlaceOf(stream.get()), EndOf(contents));
  }
  {
    // After each line, the line after it, and the column past its bytes where it had no feed.
    auto stream = OpenStream(path, "r");
    std::size_t taken = 0;
    for (const std::string& expected : GetParam().lines) {
      BSTR line = nullptr;
      ASSERT_EQ(stream->ReadLine(line), S_OK);
      EXPECT_EQ(QorTakeString(line), expected);
      taken += expected.size() + (taken + expected.size() < contents.size() ? 1 : 0);
      EXPECT_EQ(PlaceOf(stream.get()), EndOf(contents.substr(0, taken)));
    }
  }
}

const std::string k253(253, 'a');
const std::string k254(254, 'b');
const std::string k600(600, 'c');
// "é" is two bytes in UTF-8; after 253 bytes it straddles the first and second chunk.
const std::string kStraddling = std::string(253, 'x') + "\xc3\xa9" + "y";
// A character outside the Basic Multilingual Plane (four bytes) across the same boundary.
const std::string kStraddling4 = std::string(252, 'x') + "\xf0\x9f\x98\x80" + "y";

// Zero bytes are data: they neither end a line nor hide the rest of its chunk.
const std::string kZeroInLine("ab\0cd\nef\n", 9);
const std::string kZeroAtChunkEnd = std::string(253, 'q') + '\0' + std::string(300, 'r');
const std::string kLong(70000, 'l');

INSTANTIATE_TEST_SUITE_P(
    Cases, TextStreamLines,
    ::testing::Values(
        LinesCase{"FinalLineFeed", "one\ntwo\n", {"one", "two"}},
        LinesCase{"NoFinalLineFeed", "one\ntwo", {"one", "two"}}, LinesCase{"EmptyFile", "", {}},
        LinesCase{"LoneLineFeed", "\n", {""}},
        LinesCase{"EmptyLineBetween", "a\n\nb\n", {"a", "", "b"}},
        LinesCase{"CarriageReturnKept", "a\r\nb\r\n", {"a\r", "b\r"}},
        LinesCase{"Line253", k253 + "\n" + "next\n", {k253, "next"}},
        LinesCase{"Line254", k254 + "\n" + "next\n", {k254, "next"}},
        LinesCase{"Line600", k600 + "\n" + "next\n", {k600, "next"}},
        LinesCase{"Line254WithoutFinalLineFeed", k254, {k254}},
        LinesCase{"Line508WithoutFinalLineFeed", k254 + k254, {k254 + k254}},
        LinesCase{"TwoByteCharacterAcrossChunks", kStraddling + "\n", {kStraddling}},
        LinesCase{"FourByteCharacterAcrossChunks", kStraddling4 + "\n", {kStraddling4}},
        LinesCase{"ZeroByteInLine", kZeroInLine, {std::string("ab\0cd", 5), "ef"}},
        LinesCase{"ZeroByteAtChunkEnd", kZeroAtChunkEnd + "\nnext\n", {kZeroAtChunkEnd, "next"}},
        LinesCase{"ZeroByteLines",
                  std::string("\0\n\0", 3),
                  {std::string(1, '\0'), std::string(1, '\0')}},
        LinesCase{"LongLine", kLong + "\n" + kLong, {kLong, kLong}}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

TEST_F(TextStream, AtEndOfLineConsumesTheCharacterItExamines) {
  auto stream = OpenStream(File("a.txt", "ab\ncd\n"), "r");
  std::vector<VARIANT_BOOL> seen;
  for (int i = 0; i < 3; ++i) {
    VARIANT_BOOL atEnd = 7;
    ASSERT_EQ(stream->get_AtEndOfLine(atEnd), S_OK);
    seen.push_back(atEnd);
  }
  EXPECT_EQ(seen, (std::vector<VARIANT_BOOL>{VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE}));
  BSTR line = kSentinel;
  ASSERT_EQ(stream->ReadLine(line), S_OK);
  EXPECT_EQ(QorTakeString(line), "cd");
}

TEST_F(TextStream, AtEndOfStreamNeverMovesThePosition) {
  auto stream = OpenStream(File("a.txt", "first\n"), "r");
  for (int i = 0; i < 3; ++i) {
    VARIANT_BOOL atEnd = 7;
    ASSERT_EQ(stream->get_AtEndOfStream(atEnd), S_OK);
    EXPECT_EQ(atEnd, VARIANT_FALSE);
  }
  BSTR line = kSentinel;
  ASSERT_EQ(stream->ReadLine(line), S_OK);
  EXPECT_EQ(QorTakeString(line), "first");
  VARIANT_BOOL atEnd = 7;
  ASSERT_EQ(stream->get_AtEndOfStream(atEnd), S_OK);
  EXPECT_EQ(atEnd, VARIANT_TRUE);
}

// ---- Bytes -----------------------------------------------------------------------------

TEST_F(TextStream, ReadTakesBytesInOrderAndFailsAtTheEnd) {
  auto stream = OpenStream(File("a.txt", "abc\ndef"), "r");
  BSTR text = kSentinel;
  ASSERT_EQ(stream->Read(0, text), S_OK);
  EXPECT_EQ(QorTakeString(text), "");
  text = kSentinel;
  ASSERT_EQ(stream->Read(5, text), S_OK);
  EXPECT_EQ(QorTakeString(text), "abc\nd");
  text = kSentinel;
  ASSERT_EQ(stream->Read(100, text), S_OK);
  EXPECT_EQ(QorTakeString(text), "ef");
  text = kSentinel;
  EXPECT_EQ(stream->Read(1, text), E_HANDLE_EOF);
  EXPECT_EQ(text, kSentinel);
}

TEST_F(TextStream, ReadKeepsEveryByteItConsumes) {
  auto stream = OpenStream(File("a.txt", kZeroInLine), "r");
  BSTR text = kSentinel;
  ASSERT_EQ(stream->Read(254, text), S_OK);
  ASSERT_NE(text, kSentinel);
  EXPECT_EQ(QorStringLength(text), 9u);
  EXPECT_EQ(QorTakeString(text), kZeroInLine);
  // Bytes that are not UTF-8 travel as escapes and come out as they came in.
  const std::string invalid("\xff\0\xc3", 3);
  stream = OpenStream(File("b.txt", invalid), "r");
  text = kSentinel;
  ASSERT_EQ(stream->Read(3, text), S_OK);
  EXPECT_EQ(std::u16string(text, QorStringLength(text)), std::u16string(u"\xDCFF\0\xDCC3", 3));
  QorFreeString(text);
}

// A file of every kind of text read in pieces of many sizes, the largest past what goes
// straight into the string: each piece holds the characters of exactly its bytes, as the
// conversion of those bytes on their own gives them.
TEST_F(TextStream, ReadPiecesHoldTheCharactersOfTheirBytes) {
  std::string contents;
  const char* const pieces[] = {"plain ascii text ", "\xC3\xA9", "\xE6\x97\xA5",
                                "\xF0\x9F\x98\x80",  "\xFF",     "\x80",
                                "\xE6\x97",          "\n"};
  for (int round = 0; contents.size() < 6000; ++round) {
    contents += pieces[round % 8];
    contents += pieces[(round * 5 + 1) % 8];
    if (round % 7 == 0) contents += std::string(1, '\0');
    if (round % 50 == 0) contents += std::string(300, 'a');
  }
  const std::string path = File("mixed.txt", contents);
  for (const std::int32_t count : {1, 3, 63, 64, 65, 100, 254, 1000, 4096, 8192, (17 << 20)}) {
    auto stream = OpenStream(path, "r");
    std::size_t at = 0;
    while (at < contents.size()) {
      BSTR text = kSentinel;
      ASSERT_EQ(stream->Read(count, text), S_OK) << count << " at " << at;
      ASSERT_NE(text, kSentinel);
      const std::size_t size = std::min<std::size_t>(count, contents.size() - at);
      EXPECT_EQ(std::u16string(text, QorStringLength(text)),
                QorNarrowToWide(contents.data() + at, size))
          << count << " at " << at;
      QorFreeString(text);
      at += size;
    }
    BSTR text = kSentinel;
    EXPECT_EQ(stream->Read(count, text), E_HANDLE_EOF) << count;
    EXPECT_EQ(text, kSentinel);
  }
}

TEST_F(TextStream, ReadWithNegativeCountReadsNothing) {
  auto stream = OpenStream(File("a.txt", "abc"), "r");
  for (std::int32_t count : {-1, INT32_MIN}) {
    BSTR text = kSentinel;
    EXPECT_EQ(stream->Read(count, text), E_INVALIDARG);
    EXPECT_EQ(text, kSentinel);
  }
  BSTR text = kSentinel;
  ASSERT_EQ(stream->Read(3, text), S_OK);
  EXPECT_EQ(QorTakeString(text), "abc");
}

// ---- Writing ---------------------------------------------------------------------------

TEST_F(TextStream, WriteAddsNothingToTheText) {
  std::string path = dir.Child("out.txt");
  {
    auto stream = OpenStream(path, "w");
    for (const char* piece : {"", "ab", "", "c\n", "d"}) {
      EXPECT_EQ(stream->Write(QorTestBSTR(piece).get()), S_OK) << piece;
    }
    EXPECT_EQ(stream->Close(), S_OK);
  }
  EXPECT_EQ(QorReadTestFile(path),
            "ab"
            "c\nd");
}

TEST_F(TextStream, TextOutsideTheBasicPlaneComesBackEqual) {
  std::string path = dir.Child("out.txt");
  // U+1F600 and U+10348 are surrogate pairs in UTF-16; the rest is two and three bytes.
  const std::u16string wide = u"h\u00e9llo \u65e5\u672c \U0001F600\U00010348";
  BSTR written = QorAllocString(wide.data(), static_cast<std::uint32_t>(wide.size()));
  {
    auto stream = OpenStream(path, "w");
    EXPECT_EQ(stream->Write(written), S_OK);
  }
  auto stream = OpenStream(path, "r");
  BSTR read = kSentinel;
  ASSERT_EQ(stream->ReadLine(read), S_OK);
  ASSERT_NE(read, kSentinel);
  EXPECT_EQ(std::u16string(read, QorStringLength(read)), wide);
  QorFreeString(read);
  QorFreeString(written);
}

// Short texts and texts written in pieces, plain or through the exact rules: each reaches
// the file as exactly its narrow form, or is refused whole.
struct WriteCase {
  const char* name;
  std::u16string text;
  HRESULT rc;
  std::string bytes;  // on the disk afterwards
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class TextStreamWrite : public TextStream, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(TextStreamWrite, FileHoldsTheNarrowFormOrNothing) {
  const WriteCase& c = GetParam();
  std::string path = dir.Child("out.txt");
  BSTR text = QorAllocString(c.text.data(), static_cast<std::uint32_t>(c.text.size()));
  {
    auto stream = OpenStream(path, "w");
    EXPECT_EQ(stream->Write(text), c.rc);
    EXPECT_EQ(stream->Close(), S_OK);
  }
  QorFreeString(text);
  EXPECT_EQ(QorReadTestFile(path), c.bytes);
}

std::u16string Repeat(std::u16string_view piece, std::size_t times) {
  std::u16string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}
std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Long enough for several pieces, with characters of every length across their borders.
const std::u16string kMixed = u"ab\u00e9\u65e5\U0001F600\n";
const std::string kMixedBytes = "ab\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\n";
constexpr std::size_t kMixedTimes = 100000;
const std::u16string kLoneAtEnd = Repeat(u"a", 5000) + u"\xD800";

INSTANTIATE_TEST_SUITE_P(
    Cases, TextStreamWrite,
    ::testing::Values(
        WriteCase{"ZeroCharacter", std::u16string(u"a\0b\n", 4), S_OK, std::string("a\0b\n", 4)},
        WriteCase{"EscapedBytes", u"caf\xDCE9\xDC80", S_OK, "caf\xe9\x80"},
        WriteCase{"LoneSurrogate",
                  u"a\xD800"
                  u"b",
                  E_INVALIDARG, ""},
        WriteCase{"LongMixed", Repeat(kMixed, kMixedTimes), S_OK, Repeat(kMixedBytes, kMixedTimes)},
        WriteCase{"VeryLongMixedInPieces", Repeat(kMixed, 3 * kMixedTimes), S_OK,
                  Repeat(kMixedBytes, 3 * kMixedTimes)},
        WriteCase{"VeryLongWithEscapedByte", Repeat(u"x", 1500000) + u"\xDCFF", S_OK,
                  Repeat("x", 1500000) + "\xff"},
        WriteCase{"LongWithEscapedByte", Repeat(u"x", 5000) + u"\xDCFF", S_OK,
                  Repeat("x", 5000) + "\xff"},
        WriteCase{"LongWithLoneSurrogateAtEnd", kLoneAtEnd, E_INVALIDARG, ""}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A device that is always full: the loss reaches the script from Write or, at the
// latest, from Close (a short text waits in the system's buffer until then).
TEST_F(TextStream, LostWritesAreReported) {
  for (std::size_t size : {std::size_t{1}, std::size_t{100000}}) {
    auto stream = OpenStream("/dev/full", "w");
    HRESULT written = stream->Write(QorTestBSTR(std::string(size, 'z')).get());
    HRESULT closed = stream->Close();
    EXPECT_TRUE(written < 0 || closed < 0)
        << size << " bytes: Write " << written << ", Close " << closed;
    EXPECT_EQ(closed < 0 ? closed : written, E_DISK_FULL) << size << " bytes";
  }
}

// A disk that fills up under a stream writing numbered lines: once a write fails, every later
// one and the close fail too, and what the file holds is the lines before the loss, in order.
TEST_F(TextStream, WritesAfterALossOnAFullDiskFailAndTheCloseToo) {
  QorSmallTmpfs disk(16 << 10);
  QOR_SKIP_UNLESS_MOUNTED(disk);
  auto stream = OpenStream(disk.Child("lines.txt"), "w");
  HRESULT first = S_OK;
  int failedAt = -1;
  for (int i = 0; i < 10000 && failedAt < 0; ++i) {
    first = stream->Write(QorTestBSTR("line " + std::to_string(i) + "\n").get());
    if (first < 0) failedAt = i;
  }
  ASSERT_EQ(first, E_DISK_FULL);
  EXPECT_EQ(stream->Write(QorTestBSTR("later\n").get()), E_DISK_FULL);
  EXPECT_EQ(stream->Close(), E_DISK_FULL);
  // What reached the disk is a prefix of what was written, never a later line after a gap.
  const std::string held = QorReadTestFile(disk.Child("lines.txt"));
  std::string written;
  for (int i = 0; i <= failedAt; ++i) written += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(written.compare(0, held.size(), held), 0);
  EXPECT_LT(held.size(), written.size());
}

// ---- Line and column -------------------------------------------------------------------

// Every kind of call moves the line and column by what it took or wrote, and nothing else
// moves them.
TEST_F(TextStream, LineAndColumnFollowEveryKindOfCall) {
  auto reader = OpenStream(File("a.txt", "ab\ncd\r\nef\nghij"), "r");
  EXPECT_EQ(PlaceOf(reader.get()), std::make_pair(1, 1));
  BSTR text = nullptr;
  VARIANT_BOOL flag = VARIANT_FALSE;
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> reads = {
      {"Read(1)", [&] { return reader->Read(1, text); }},
      {"AtEndOfLine on b", [&] { return reader->get_AtEndOfLine(flag); }},
      {"AtEndOfLine on the feed", [&] { return reader->get_AtEndOfLine(flag); }},
      {"AtEndOfStream", [&] { return reader->get_AtEndOfStream(flag); }},
      {"Skip(1)", [&] { return reader->Skip(1); }},
      {"ReadLine", [&] { return reader->ReadLine(text); }},
      {"SkipLine", [&] { return reader->SkipLine(); }},
      {"Read(2)", [&] { return reader->Read(2, text); }},
      {"ReadAll", [&] { return reader->ReadAll(text); }},
  };
  const std::vector<std::pair<std::int32_t, std::int32_t>> afterReads = {
      {1, 2}, {1, 3}, {2, 1}, {2, 1}, {2, 2}, {3, 1}, {4, 1}, {4, 3}, {4, 5}};
  for (std::size_t i = 0; i < reads.size(); ++i) {
    text = nullptr;
    ASSERT_EQ(reads[i].second(), S_OK) << reads[i].first;
    QorFreeString(text);
    EXPECT_EQ(PlaceOf(reader.get()), afterReads[i]) << reads[i].first;
  }

  const std::string path = dir.Child("out.txt");
  auto writer = OpenStream(path, "w");
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> writes = {
      {"Write", [&] { return writer->Write(QorTestBSTR("ab").get()); }},
      {"WriteLine", [&] { return writer->WriteLine(QorTestBSTR("c\xc3\xa9").get()); }},
      {"WriteBlankLines(2)", [&] { return writer->WriteBlankLines(2); }},
      {"WriteBlankLines(0)", [&] { return writer->WriteBlankLines(0); }},
      {"Write across a feed", [&] { return writer->Write(QorTestBSTR("x\ny\xc3\xa9").get()); }},
      {"WriteLine of nothing", [&] { return writer->WriteLine(QorTestBSTR("").get()); }},
  };
  const std::vector<std::pair<std::int32_t, std::int32_t>> afterWrites = {{1, 3}, {2, 1}, {4, 1},
                                                                          {4, 1}, {5, 4}, {6, 1}};
  for (std::size_t i = 0; i < writes.size(); ++i) {
    ASSERT_EQ(writes[i].second(), S_OK) << writes[i].first;
    EXPECT_EQ(PlaceOf(writer.get()), afterWrites[i]) << writes[i].first;
  }
  // Refused calls write nothing and move nothing.
  EXPECT_EQ(writer->WriteBlankLines(-1), E_INVALIDARG);
  EXPECT_EQ(writer->WriteLine(QorTestBSTR(std::u16string(1, u'\xD800')).get()), E_INVALIDARG);
  EXPECT_EQ(PlaceOf(writer.get()), std::make_pair(6, 1));
  ASSERT_EQ(writer->Close(), S_OK);
  EXPECT_EQ(QorReadTestFile(path), "abc\xc3\xa9\n\n\nx\ny\xc3\xa9\n");
}

// Skip refuses a negative count and, at the end, says so as Read does; a count past the end
// stops there.
TEST_F(TextStream, SkipStopsAtTheEnd) {
  auto stream = OpenStream(File("a.txt", "abc"), "r");
  EXPECT_EQ(stream->Skip(-1), E_INVALIDARG);
  EXPECT_EQ(stream->Skip(0), S_OK);
  EXPECT_EQ(stream->Skip(100), S_OK);
  EXPECT_EQ(PlaceOf(stream.get()), std::make_pair(1, 4));
  EXPECT_EQ(stream->Skip(1), E_HANDLE_EOF);
  EXPECT_EQ(stream->Skip(0), S_OK);
  ASSERT_EQ(stream->Close(), S_OK);
  for (HRESULT rc : {stream->Skip(1), stream->SkipLine(), stream->WriteBlankLines(1)})
    EXPECT_EQ(rc, E_HANDLE);
  BSTR text = kSentinel;
  EXPECT_EQ(stream->ReadAll(text), E_HANDLE);
  EXPECT_EQ(text, kSentinel);
}

// ---- Closing ---------------------------------------------------------------------------

TEST_F(TextStream, ClosedStreamNeverTouchesItsReleasedHandle) {
  std::string path = File("a.txt", "first\nsecond\n");
  QorFileHandle last = 0;
  auto closedStream = OpenStream(path, "r", &last);
  EXPECT_EQ(closedStream->Close(), S_OK);
  EXPECT_EQ(closedStream->Close(), S_OK);
  // The system numbers handles in sequence and never reuses one, so a released number
  // names nothing. A stream given the next number before any file had it is closed first;
  // the file opened next then gets that number, and only the stream's guard keeps it away.
  auto early = StreamOn(last + 1);
  EXPECT_EQ(early->Close(), E_HANDLE);  // nothing open under that number yet
  QorFileHandle liveHandle = 0;
  auto live = OpenStream(path, "r", &liveHandle);
  ASSERT_EQ(liveHandle, last + 1);

  QorTestBSTR more("more\n");
  for (QorIATextStream* closed : {closedStream.get(), early.get()}) {
    BSTR text = kSentinel;
    EXPECT_EQ(closed->Read(1, text), E_HANDLE);
    EXPECT_EQ(closed->ReadLine(text), E_HANDLE);
    EXPECT_EQ(text, kSentinel);
    EXPECT_EQ(closed->Write(more.get()), E_HANDLE);
    VARIANT_BOOL flag = 7;
    EXPECT_EQ(closed->get_AtEndOfLine(flag), E_HANDLE);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(closed->get_AtEndOfStream(flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(closed->Close(), S_OK);
  }
  closedStream.reset();
  early.reset();

  // The live stream was not read from, written to or closed by the closed ones.
  BSTR line = kSentinel;
  ASSERT_EQ(live->ReadLine(line), S_OK);
  EXPECT_EQ(QorTakeString(line), "first");
  EXPECT_EQ(live->Close(), S_OK);
  EXPECT_EQ(QorReadTestFile(path), "first\nsecond\n");
}

TEST_F(TextStream, DestroyingAnOpenStreamClosesItsHandle) {
  std::string path = File("a.txt", "x");
  QorFileHandle handle = 0;
  OpenStream(path, "r", &handle).reset();
  EXPECT_EQ(QorFClose(handle), E_HANDLE);
}

TEST_F(TextStream, TwoStreamsOnOneFileKeepSeparatePositions) {
  std::string path = File("a.txt", "one\ntwo\n");
  auto first = OpenStream(path, "r");
  auto second = OpenStream(path, "r");
  BSTR line = kSentinel;
  ASSERT_EQ(first->ReadLine(line), S_OK);
  EXPECT_EQ(QorTakeString(line), "one");
  ASSERT_EQ(second->ReadLine(line), S_OK);
  EXPECT_EQ(QorTakeString(line), "one");
  ASSERT_EQ(first->ReadLine(line), S_OK);
  EXPECT_EQ(QorTakeString(line), "two");
}

// A stream from a file object holds that file and names it as its parent, closed or not.
TEST_F(TextStream, ParentIsTheFileItWasOpenedFrom) {
  auto* top = new QorIAFolderImpl(nullptr, QorUnicodeString("ROOT"));
  const std::string path = File("a.txt", "x\n");
  QorAutoRelease<QorIAFile> file;
  ASSERT_EQ(top->GetFileObject(QorUnicodeString(path.c_str()), file.out()), S_OK);
  QorBaseUnknown* fileImpl = file->GetImpl(0);
  const long held = fileImpl->GetRefCount();
  QorAutoRelease<QorIATextStream> stream;
  ASSERT_EQ(file->OpenAsTextStream(QorTestBSTR("ForReading").get(), stream.out()), S_OK);
  EXPECT_EQ(fileImpl->GetRefCount(), held + 1);
  for (bool close : {false, true}) {
    if (close) {
      EXPECT_EQ(stream->Close(), S_OK);
    }
    QorBaseDispatch* parent = reinterpret_cast<QorBaseDispatch*>(0x5e7);
    ASSERT_EQ(stream->get_Parent(parent), S_OK);
    EXPECT_TRUE(parent->IsEqual(file.get()));
    parent->Release();
  }
  stream.reset();
  EXPECT_EQ(fileImpl->GetRefCount(), held);
  file.reset();
  top->Release();
}

TEST_F(TextStream, StreamWithoutFileHasNoParent) {
  auto stream = OpenStream(File("a.txt", ""), "r");
  QorBaseDispatch* parent = reinterpret_cast<QorBaseDispatch*>(0x5e7);
  EXPECT_EQ(stream->get_Parent(parent), E_FAIL);
  EXPECT_EQ(parent, nullptr);
}

// The hooks see every operation under its published number.
TEST_F(TextStream, HooksSeeTheMethodNumbers) {
  auto stream = OpenStream(File("a.txt", "x\n"), "r");
  QorRecordingObserver observer;
  QorIAApplication* application = nullptr;
  stream->get_Application(application);
  if (application) application->Release();
  QorBaseDispatch* dispatch = nullptr;
  stream->get_Parent(dispatch);
  BSTR text = nullptr;
  stream->get_Name(text);
  QorFreeString(text);
  QorTestBSTR name("n");
  stream->put_Name(name.get());
  stream->GetItem(name.get(), dispatch);
  if (dispatch) dispatch->Release();
  VARIANT_BOOL flag = 0;
  stream->get_AtEndOfLine(flag);
  stream->get_AtEndOfStream(flag);
  stream->Close();
  text = nullptr;
  stream->Read(1, text);
  stream->ReadLine(text);
  stream->Write(name.get());
  EXPECT_EQ(observer.Methods(),
            QorPublishedNumbers(
                "QorIATextStream",
                {"get_Application", "get_Parent", "get_Name", "put_Name", "GetItem",
                 "get_AtEndOfLine", "get_AtEndOfStream", "Close", "Read", "ReadLine", "Write"}));
}

}  // namespace
