// Text files opened by path through the root: the modes and `create`, CreateTextFile, and
// the encodings, whose decoding and encoding are checked against Python's codecs.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorIAFile.h"
#include "QorIAFileSystemImpl.h"
#include "QorIATextStream.h"
#include "QorTestFiles.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"
#include "QorUtf16Text.h"

namespace {

// Gives each test its own temporary folder and file system object, and checks at the end that the
// test left no tie alive.
class TextFile : public ::testing::Test {
 protected:
  TextFile() { EXPECT_EQ(QorIAFileSystemImpl::CreateFileSystem(fs.out()), S_OK); }
  ~TextFile() override {
    // Has to be done by hand: members are destroyed only after the destructor's body, so without
    // it the count below would still include what fs holds.
    fs.reset();
    EXPECT_EQ(QorLiveTieCount(), 0);
  }

  HRESULT Open(const std::string& path, const char* mode, bool create, const char* encoding,
               QorAutoRelease<QorIATextStream>& stream) {
    // An address that is compared but never dereferenced. It shows whether the call wrote its
    // output at all, which a null start value could not tell from a null written on failure.
    auto* sentinel = reinterpret_cast<QorIATextStream*>(0x5e7);
    QorIATextStream* opened = sentinel;
    // A null encoding picks the method without that parameter, so both entry points run through
    // the same checks. The temporary strings live until the end of the full expression and so
    // outlast the call.
    const HRESULT rc =
        encoding ? fs->OpenTextFileWithEncoding(QorTestBSTR(path).get(), QorTestBSTR(mode).get(),
                                                create ? VARIANT_TRUE : VARIANT_FALSE,
                                                QorTestBSTR(encoding).get(), opened)
                 : fs->OpenTextFile(QorTestBSTR(path).get(), QorTestBSTR(mode).get(),
                                    create ? VARIANT_TRUE : VARIANT_FALSE, opened);
    EXPECT_NE(opened, sentinel);
    // The output rule for each open: a stream on success, null on failure.
    EXPECT_EQ(opened == nullptr, rc < 0);
    // Only here is an earlier stream let go, so a test that reuses its variable still has the old
    // stream open on the path while the new one is being opened.
    stream.reset(opened);
    return rc;
  }
  HRESULT Create(const std::string& path, bool overwrite, const char* encoding,
                 QorAutoRelease<QorIATextStream>& stream) {
    QorIATextStream* made = nullptr;
    const VARIANT_BOOL flag = overwrite ? VARIANT_TRUE : VARIANT_FALSE;
    const HRESULT rc = encoding ? fs->CreateTextFileWithEncoding(QorTestBSTR(path).get(), flag,
                                                                 QorTestBSTR(encoding).get(), made)
                                : fs->CreateTextFile(QorTestBSTR(path).get(), flag, made);
    stream.reset(made);
    return rc;
  }
  // The rest of the stream, as its units.
  static std::u16string ReadAll(QorIATextStream* stream) {
    BSTR all = nullptr;
    EXPECT_EQ(stream->ReadAll(all), S_OK);
    // A null string stands for the empty text, and u"" takes its place because the constructor
    // must not be given a null pointer. The length is passed along, so zero units inside the text
    // are kept.
    std::u16string units(all ? all : u"", QorStringLength(all));
    QorFreeString(all);
    return units;
  }

  // Declared before fs and therefore destroyed after it: the folder outlasts the file system
  // object working in it.
  QorTempDirectory dir;
  QorAutoRelease<QorIAFileSystem> fs;
};

// ---- Modes -----------------------------------------------------------------------------

struct OpenCase {
  const char* name;
  const char* mode;
  // Passed as the `create` argument, which decides what happens when the file is missing.
  bool create;
  bool exists;  // "old\n" is there before
  HRESULT expected;
  std::optional<std::string> after;  // the file afterwards (a stream that writes, writes "new")
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class TextFileOpen : public TextFile, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(TextFileOpen, OpensMakesOrRefusesAsTheModeAndCreateSay) {
  const OpenCase& c = GetParam();
  const std::string path = dir.Child("f.txt");
  if (c.exists) QorWriteTestFile(path, "old\n");
  QorAutoRelease<QorIATextStream> stream;
  ASSERT_EQ(Open(path, c.mode, c.create, nullptr, stream), c.expected);
  if (stream) {
    // The fourth letter tells the modes apart: R in ForReading, W in ForWriting, A in
    // ForAppending. The misspelt mode does not get here, as its stream is null.
    if (c.mode[3] == 'R')
      EXPECT_EQ(ReadAll(stream.get()), c.exists ? u"old\n" : u"");
    else
      EXPECT_EQ(stream->Write(QorTestBSTR("new").get()), S_OK);
    // The stream's file is the tree's object of the path.
    QorBaseDispatch* parent = nullptr;
    ASSERT_EQ(stream->get_Parent(parent), S_OK);
    // Takes over the reference from get_Parent, so that it is released at the end of the block and
    // the fixture's count comes out at zero.
    QorAutoRelease<QorBaseDispatch> parentHeld(parent);
    QorAutoRelease<QorIAFile> file;
    ASSERT_EQ(fs->GetFile(QorTestBSTR(path).get(), file.out()), S_OK);
    // Compares the implementations behind the two pointers, because the pointers are of different
    // interface types and need not be equal even for one object.
    EXPECT_EQ(parent->GetImpl(0), file->GetImpl(0));
    EXPECT_EQ(stream->Close(), S_OK);
  }
  // No value in `after` means that there must be no file, which also catches a refused open that
  // left an empty one behind.
  EXPECT_EQ(QorTestPathExists(path), c.after.has_value());
  if (c.after) {
    EXPECT_EQ(QorReadTestFile(path), *c.after);
  }
}

// Each mode meets an existing and a missing file. ForWriting drops "old\n" and leaves "new";
// ForAppending gives "old\nnew". The mode's letter case counts: "forreading" is refused and makes
// no file even though create is true. The names become parts of test names, so they have to be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Modes, TextFileOpen,
    ::testing::Values(
        OpenCase{"Read", "ForReading", false, true, S_OK, "old\n"},
        OpenCase{"ReadMissing", "ForReading", false, false, E_FILE_NOT_FOUND, std::nullopt},
        OpenCase{"ReadCreating", "ForReading", true, false, S_OK, ""},
        OpenCase{"ReadCreatingExisting", "ForReading", true, true, S_OK, "old\n"},
        OpenCase{"Write", "ForWriting", false, true, S_OK, "new"},
        OpenCase{"WriteMissing", "ForWriting", false, false, E_FILE_NOT_FOUND, std::nullopt},
        OpenCase{"WriteCreating", "ForWriting", true, false, S_OK, "new"},
        OpenCase{"Append", "ForAppending", false, true, S_OK, "old\nnew"},
        OpenCase{"AppendMissing", "ForAppending", false, false, E_FILE_NOT_FOUND, std::nullopt},
        OpenCase{"AppendCreating", "ForAppending", true, false, S_OK, "new"},
        OpenCase{"ModeInOtherCase", "forreading", true, false, E_FAIL, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextFile, CreateTextFileMakesOrEmptiesAsOverwriteSays) {
  const std::string path = dir.Child("f.txt");
  QorAutoRelease<QorIATextStream> stream;
  ASSERT_EQ(Create(path, false, nullptr, stream), S_OK);
  ASSERT_EQ(stream->WriteLine(QorTestBSTR("first").get()), S_OK);
  ASSERT_EQ(stream->Close(), S_OK);
  // Refused without touching the file, and the variable that held the closed stream now holds
  // null.
  EXPECT_EQ(Create(path, false, nullptr, stream), E_FILE_EXISTS);
  EXPECT_EQ(stream.get(), nullptr);
  EXPECT_EQ(QorReadTestFile(path), "first\n");
  ASSERT_EQ(Create(path, true, nullptr, stream), S_OK);
  // Checked before the first write: the old text goes when the file is opened, not when something
  // is written.
  EXPECT_EQ(QorReadTestFile(path), "");
  ASSERT_EQ(stream->Write(QorTestBSTR("second").get()), S_OK);
  ASSERT_EQ(stream->Close(), S_OK);
  EXPECT_EQ(QorReadTestFile(path), "second");
  // A folder is no text file, and an unknown encoding opens nothing.
  QorMakeTestDirectory(dir.Child("folder"));
  EXPECT_EQ(Create(dir.Child("folder"), true, nullptr, stream), E_DIRECTORY);
  EXPECT_EQ(Open(dir.Child("folder"), "ForReading", false, nullptr, stream), E_DIRECTORY);
  EXPECT_EQ(Create(dir.Child("g.txt"), true, "latin-1", stream), E_INVALIDARG);
  // "auto" decides by the mark found in a file, so it serves reading only; creating and appending
  // refuse it.
  EXPECT_EQ(Create(dir.Child("g.txt"), true, "auto", stream), E_INVALIDARG);
  EXPECT_EQ(Open(dir.Child("g.txt"), "ForAppending", true, "auto", stream), E_INVALIDARG);
  // Three calls that could have made g.txt were refused, so the encoding has to be checked before
  // the file is created.
  EXPECT_FALSE(QorTestPathExists(dir.Child("g.txt")));
}

// ---- Encodings -------------------------------------------------------------------------

// Decodes a file as a stream of the module must, with Python's codecs: UTF-8 with its escapes
// of invalid bytes (surrogateescape), UTF-16 with every byte that does not decode escaped as
// U+DC00 + the byte, but for a lone low surrogate above the escapes, which stays; a mark is
// taken where "auto" decides by it, and a UTF-16 mark of the encoding named. Prints the
// text's UTF-16 units in hexadecimal; encodes the text in argv[3] (hexadecimal units) with
// its mark where it is written as UTF-16.
constexpr const char* kOracle = R"py(
import codecs, sys
def escape(e):
    bad = e.object[e.start:e.end]
    if len(bad) == 2:
        unit = int.from_bytes(bad, 'big' if e.encoding.endswith('be') else 'little')
        if 0xDD00 <= unit <= 0xDFFF:
            return chr(unit), e.end
    return ''.join(chr(0xDC00 + b) for b in bad), e.end
codecs.register_error('escape', escape)
def units(text):
    return text.encode('utf-16-le', 'surrogatepass').hex()
action, encoding = sys.argv[1], sys.argv[2]
if action == 'decode':
    data = open(sys.argv[3], 'rb').read()
    marks = {'UTF-16LE': codecs.BOM_UTF16_LE, 'UTF-16BE': codecs.BOM_UTF16_BE}
    if encoding == 'auto':
        encoding = 'UTF-8'
        for name, mark in [('UTF-8', codecs.BOM_UTF8)] + list(marks.items()):
            if data.startswith(mark):
                encoding, data = name, data[len(mark):]
                break
    elif encoding in marks and data.startswith(marks[encoding]):
        data = data[2:]
    errors = 'surrogateescape' if encoding == 'UTF-8' else 'escape'
    print(units(data.decode(encoding.lower(), errors)))
else:
    text = bytes.fromhex(sys.argv[3]).decode('utf-16-le', 'surrogatepass')
    if encoding != 'UTF-8':
        text = '\ufeff' + text
    print(text.encode(encoding.lower(), 'surrogatepass').hex())
)py";

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // The loop variable is unsigned because a plain char may be negative from 0x80 up, and the shift
  // would then index outside the digits. 0xE9 gives "e9".
  for (unsigned char byte : bytes) hex += {digits[byte >> 4], digits[byte & 15]};
  return hex;
}

// Low byte first, to match the utf-16-le in which the Python script prints and takes its units:
// U+00E9 gives "e900".
std::string HexOfUnits(const std::u16string& units) {
  std::string bytes;
  for (char16_t unit : units)
    bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  return Hex(bytes);
}

// What the oracle prints for `action` ("decode" a file, "encode" hexadecimal units).
std::string Oracle(const QorTempDirectory& dir, const std::string& action,
                   const std::string& encoding, const std::string& argument) {
  const std::string script = dir.Child("oracle.py");
  // Written at the first call in a test and reused by later ones, since the temporary folder is
  // the test's own.
  if (!QorTestPathExists(script)) QorWriteTestFile(script, kOracle);
  // The quotes keep an empty argument in place, so that sys.argv[3] exists for an empty text too.
  const std::string command =
      "/usr/bin/python3 " + script + " " + action + " " + encoding + " '" + argument + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // This is no hexadecimal text, so the comparison in the calling test fails and shows the reason.
  if (!pipe) return "no python";
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, got);
  ::pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct DecodeCase {
  const char* name;
  // A std::string rather than a char pointer, as many inputs hold zero bytes; literals with such
  // bytes are built with an explicit length.
  std::string bytes;
  const char* encoding;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class TextFileDecode : public TextFile, public ::testing::WithParamInterface<DecodeCase> {};

// These constants are initialised in the order in which they stand, and kPairAcrossPieces is built
// from kLittleMark, so the marks have to come first.
const std::string kLittleMark = "\xFF\xFE";
const std::string kBigMark = "\xFE\xFF";
const std::string kUtf8Mark = "\xEF\xBB\xBF";
// "a\u00e9\U0001F600\n" in UTF-16 little-endian, and the same big-endian.
const std::string kLittleText("a\0\xE9\0\x3D\xD8\x00\xDE\n\0", 10);
const std::string kBigText("\0a\0\xE9\xD8\x3D\xDE\x00\0\n", 10);
// A surrogate pair whose units come in the two pieces in which the stream reads.
const std::string kPairAcrossPieces = kLittleMark + [] {
  // 32767 letters take 65534 bytes. Counted after the mark, the high surrogate fills bytes 65534
  // and 65535 and the low one starts at 65536, so a 64 KiB boundary falls between them.
  std::string text;
  for (int i = 0; i < 32767; ++i) text += std::string("a\0", 2);
  return text;
}() + std::string("\x3D\xD8\x00\xDE\n\0", 6);

// Every case read whole, then again line by line, gives what Python decodes; and written
// back in the same encoding, the text gives the same bytes (with the mark).
TEST_P(TextFileDecode, ReadsWhatPythonDecodesAndWritesTheBytesBack) {
  const DecodeCase& c = GetParam();
  const std::string path = dir.Child("in.txt");
  QorWriteTestFile(path, c.bytes);
  QorAutoRelease<QorIATextStream> stream;
  ASSERT_EQ(Open(path, "ForReading", false, c.encoding, stream), S_OK);
  const std::u16string all = ReadAll(stream.get());
  EXPECT_EQ(HexOfUnits(all), Oracle(dir, "decode", c.encoding, path));

  // The first stream has been read to its end, so the second pass needs a new one.
  ASSERT_EQ(Open(path, "ForReading", false, c.encoding, stream), S_OK);
  std::u16string joined;
  for (BSTR line = nullptr; stream->ReadLine(line) == S_OK; line = nullptr) {
    joined.append(line, QorStringLength(line));
    QorFreeString(line);
    // ReadLine leaves the newline out, so it is put back while text is still missing. For "a\n"
    // the size is 1 of 2 and the newline is added; for "a" it is 1 of 1 and nothing is, so a last
    // line without a newline stays as it was.
    if (joined.size() < all.size()) joined += u'\n';
  }
  EXPECT_EQ(joined, all);

  const std::string encoding = c.encoding;
  // Only the two named UTF-16 encodings go on to the write-back; "auto" is not accepted for
  // writing.
  if (encoding == "auto" || encoding == "UTF-8") return;
  const std::string copy = dir.Child("copy.txt");
  ASSERT_EQ(Create(copy, true, c.encoding, stream), S_OK);
  ASSERT_EQ(stream->Write(QorTestBSTR(all).get()), S_OK);
  ASSERT_EQ(stream->Close(), S_OK);
  const std::string& mark = encoding == "UTF-16LE" ? kLittleMark : kBigMark;
  // Removes a mark only at the very start and only in the encoding's own byte order, so inputs
  // with and without it expect the same single mark. In TheOtherMarkIsText the bytes FE FF are no
  // little-endian mark; they stay in the body, and the copy starts FF FE FE FF.
  const std::string body = c.bytes.rfind(mark, 0) == 0 ? c.bytes.substr(2) : c.bytes;
  EXPECT_EQ(Hex(QorReadTestFile(copy)), Hex(mark + body));
}

// An invalid byte becomes U+DC00 plus the byte: FF in UTF-8 gives U+DCFF, the odd byte 78 at the
// end gives U+DC78. A lone little-endian U+DC41 (41 DC) looks like an escape itself, so its two
// bytes are escaped, as U+DC41 U+DCDC; otherwise writing it back would give one byte. U+DD00
// cannot be taken for an escape and stays.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TextFileDecode,
    ::testing::Values(
        DecodeCase{"Utf8", "a\xC3\xA9\n\xF0\x9F\x98\x80", "UTF-8"},
        DecodeCase{"Utf8KeepsItsMark", kUtf8Mark + "a\n", "UTF-8"},
        DecodeCase{"Utf8InvalidByte", "a\xFF\n", "UTF-8"},
        DecodeCase{"AutoDropsTheUtf8Mark", kUtf8Mark + "a\xC3\xA9\n", "auto"},
        DecodeCase{"AutoWithoutMarkIsUtf8", std::string("a\0b\0", 4), "auto"},
        DecodeCase{"AutoLittleEndian", kLittleMark + kLittleText, "auto"},
        DecodeCase{"AutoBigEndian", kBigMark + kBigText, "auto"},
        DecodeCase{"LittleEndianWithMark", kLittleMark + kLittleText, "UTF-16LE"},
        DecodeCase{"LittleEndianWithoutMark", kLittleText, "UTF-16LE"},
        DecodeCase{"BigEndianWithMark", kBigMark + kBigText, "UTF-16BE"},
        DecodeCase{"BigEndianWithoutMark", kBigText, "UTF-16BE"},
        DecodeCase{"TheOtherMarkIsText", kBigMark + kLittleText, "UTF-16LE"},
        DecodeCase{"EmptyWithMark", kLittleMark, "UTF-16LE"},
        DecodeCase{"OddByteCount", kLittleText + "x", "UTF-16LE"},
        DecodeCase{"OddByteCountBigEndian", kBigText + "\xD8", "UTF-16BE"},
        DecodeCase{"LoneHighSurrogate",
                   std::string("\x00\xD8"
                               "A\0",
                               4),
                   "UTF-16LE"},
        DecodeCase{"LoneHighSurrogateAtTheEnd", std::string("A\0\x00\xD8", 4), "UTF-16LE"},
        DecodeCase{"LoneHighSurrogateAndAnOddByte",
                   std::string("\x00\xD8"
                               "B",
                               3),
                   "UTF-16LE"},
        DecodeCase{"HighSurrogateBeforeAPair", std::string("\x00\xD8\x00\xD8\x00\xDC", 6),
                   "UTF-16LE"},
        DecodeCase{"LoneLowSurrogateInTheEscapes", std::string("\x41\xDC\n\0", 4), "UTF-16LE"},
        DecodeCase{"LoneLowSurrogateAboveTheEscapes", std::string("\x00\xDD\n\0", 4), "UTF-16LE"},
        DecodeCase{"LoneLowSurrogateBigEndian", std::string("\xDC\x80\xDE\x01", 4), "UTF-16BE"},
        DecodeCase{"PairAcrossPieces", kPairAcrossPieces, "UTF-16LE"}),
    [](const auto& info) { return std::string(info.param.name); });

// Writing UTF-16 gives Python's bytes with the mark first; UTF-8 has none. Appending to a
// file that holds text already adds no second mark.
TEST_F(TextFile, WritesWhatPythonEncodes) {
  // One character for each UTF-8 length from one to four bytes. The last kind is a surrogate pair,
  // which UTF-8 has to join into F0 9F 98 80 rather than encode half by half.
  const std::u16string text = u"a\u00e9\n\U0001F600\u65e5";
  for (const char* encoding : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
    const std::string path = dir.Child(std::string(encoding) + ".txt");
    QorAutoRelease<QorIATextStream> stream;
    ASSERT_EQ(Create(path, false, encoding, stream), S_OK);
    ASSERT_EQ(stream->Write(QorTestBSTR(text).get()), S_OK);
    ASSERT_EQ(stream->Close(), S_OK);
    const std::string expected = Oracle(dir, "encode", encoding, HexOfUnits(text));
    EXPECT_EQ(Hex(QorReadTestFile(path)), expected) << encoding;
    ASSERT_EQ(Open(path, "ForAppending", false, encoding, stream), S_OK);
    ASSERT_EQ(stream->WriteLine(QorTestBSTR(u"!").get()), S_OK);
    ASSERT_EQ(stream->Close(), S_OK);
    // The expected bytes are those of the whole text encoded at once, so a second mark in the
    // middle, or one missing at the start, would show.
    EXPECT_EQ(Hex(QorReadTestFile(path)),
              Oracle(dir, "encode", encoding, HexOfUnits(text + u"!\n")))
        << encoding;
  }
}

// A UTF-16 stream counts units as Read does: Skip, Read, Line and Column alike.
TEST_F(TextFile, Utf16StreamsCountUnits) {
  const std::string path = dir.Child("in.txt");
  QorWriteTestFile(path, kLittleMark + kLittleText + kLittleText);
  QorAutoRelease<QorIATextStream> stream;
  ASSERT_EQ(Open(path, "ForReading", false, "auto", stream), S_OK);
  BSTR text = nullptr;
  // The units are a, U+00E9, D83D, DE00 and a newline, twice over, after the mark. Three units end
  // between the halves of the pair, and the column is then 1 + 3 = 4; the mark has not been
  // counted.
  ASSERT_EQ(stream->Read(3, text), S_OK);
  EXPECT_EQ(std::u16string(text, QorStringLength(text)), u"a\u00e9\xD83D");
  QorFreeString(text);
  std::int32_t line = 0, column = 0;
  EXPECT_EQ(stream->get_Column(column), S_OK);
  EXPECT_EQ(column, 4);
  ASSERT_EQ(stream->Skip(2), S_OK);
  EXPECT_EQ(stream->get_Line(line), S_OK);
  EXPECT_EQ(stream->get_Column(column), S_OK);
  EXPECT_EQ(std::make_pair(line, column), std::make_pair(2, 1));
  // Starts as the opposite of what is expected, so an output that is not written fails the check.
  VARIANT_BOOL atEnd = VARIANT_TRUE;
  ASSERT_EQ(stream->get_AtEndOfLine(atEnd), S_OK);
  EXPECT_EQ(atEnd, VARIANT_FALSE);
  ASSERT_EQ(stream->SkipLine(), S_OK);
  ASSERT_EQ(stream->get_AtEndOfStream(atEnd), S_OK);
  EXPECT_EQ(atEnd, VARIANT_TRUE);
  EXPECT_EQ(stream->Skip(1), E_HANDLE_EOF);
  EXPECT_EQ(stream->ReadLine(text), E_HANDLE_EOF);
  EXPECT_EQ(stream->Read(1, text), E_HANDLE_EOF);
  EXPECT_EQ(stream->get_Line(line), S_OK);
  // The second newline was passed by SkipLine, and the three refused calls at the end have not
  // moved the position.
  EXPECT_EQ(line, 3);
}

}  // namespace

namespace {

// Any bytes, in either byte order, decode to a text that encodes to the same bytes, whether
// they come at once or in two pieces cut anywhere. Random inputs of surrogate-heavy bytes,
// where the odd cases meet.
TEST(Utf16Text, AnyBytesComeBackAndPiecesDecodeAsTheWhole) {
  // The fixed seed gives the same inputs in every run, so a failure can be repeated.
  std::mt19937 random(29);
  const unsigned char likely[] = {0x00, 0x0A, 0x41, 0xD8, 0xDB, 0xDC, 0xDD, 0xDF, 0xFF, 0xFE};
  for (int round = 0; round < 3000; ++round) {
    // Lengths from 0 to 11 bring in empty inputs and odd byte counts. About two bytes in three
    // then come from the list above, since evenly spread bytes would seldom form surrogates next
    // to each other.
    std::string bytes(random() % 12, '\0');
    for (char& byte : bytes)
      byte = static_cast<char>(random() % 3 ? likely[random() % std::size(likely)] : random());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (bool bigEndian : {false, true}) {
      std::u16string whole;
      // With true for the last piece, the decoder has to use up every byte, an odd one or half a
      // pair included.
      ASSERT_EQ(QorDecodeUtf16(data, bytes.size(), bigEndian, true, whole), bytes.size());
      std::string again;
      QorEncodeUtf16(whole.data(), whole.size(), bigEndian, again);
      ASSERT_EQ(Hex(again), Hex(bytes)) << bigEndian;
      // The empty input is set apart because a remainder by zero is undefined. Otherwise the cut
      // lies below the size, so the second piece has at least one byte.
      const std::size_t cut = bytes.empty() ? 0 : random() % bytes.size();
      std::u16string pieces;
      const std::size_t taken = QorDecodeUtf16(data, cut, bigEndian, false, pieces);
      // What may be held back is a high surrogate and one byte of the unit after it, 2 + 1 = 3.
      // Cut after 3D D8 00 in little-endian order, the input does not yet tell whether a low
      // surrogate follows.
      ASSERT_LE(cut - taken, 3u);
      // Goes on from `taken`, not from `cut`, so the bytes held back are decoded together with the
      // rest. The output is appended to `pieces`, which already holds the first part.
      QorDecodeUtf16(data + taken, bytes.size() - taken, bigEndian, true, pieces);
      ASSERT_EQ(pieces, whole) << Hex(bytes) << " cut at " << cut;
    }
  }
}

}  // namespace
