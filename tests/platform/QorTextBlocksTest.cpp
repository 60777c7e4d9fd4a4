// The conversions with the block code of each instruction set against the conversions'
// own code alone: the same units, bytes, counts and answers for every text, in buffers of
// exactly the promised size (so that the sanitizers see a block stored past them).
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QorBSTR.h"
#include "QorTestHooks.h"
#include "QorUnicodeString.h"

namespace {

std::u16string WidenInto(const std::string& narrow) {
  const auto out = std::make_unique<char16_t[]>(narrow.size() + 1);
  const std::size_t units = QorNarrowToWideInto(narrow.data(), narrow.size(), out.get());
  return std::u16string(out.get(), units);
}

// The same widening inside the string the characters become, as Read does it.
std::u16string WidenInPlace(const std::string& narrow) {
  char* bytes = nullptr;
  BSTR wide = QorAllocStringForNarrow(static_cast<std::uint32_t>(narrow.size()), bytes);
  if (!wide) return u"(no memory)";
  std::copy(narrow.begin(), narrow.end(), bytes);
  wide = QorWidenInPlace(wide, bytes, narrow.size());
  if (!wide) return u"(no memory)";
  std::u16string units(wide, QorStringLength(wide));
  QorFreeString(wide);
  return units;
}

// What QorWideToNarrowPiece gives in `capacity` bytes of room.
struct Piece {
  bool plain = false;
  std::size_t taken = 0;
  std::string bytes;
  bool operator==(const Piece&) const = default;
};

Piece NarrowPiece(const std::u16string& wide, std::size_t capacity) {
  const auto out = std::make_unique<char[]>(capacity);
  Piece piece;
  std::size_t written = 99;
  piece.plain =
      QorWideToNarrowPiece(wide.data(), wide.size(), out.get(), capacity, piece.taken, written);
  EXPECT_LE(written, capacity);
  piece.bytes.assign(out.get(), written);
  return piece;
}

// Parameter: the instruction set (1 SSE4.1, 2 AVX2), skipped where the machine lacks it.
class QorTextBlocks : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!QorSetTextBlocksForTest(GetParam())) GTEST_SKIP() << "the machine lacks the set";
  }
  void TearDown() override { QorSetTextBlocksForTest(-1); }

  void ExpectSameWide(const std::string& narrow) {
    const std::u16string fast = WidenInto(narrow);
    const std::u16string inPlace = WidenInPlace(narrow);
    QorSetTextBlocksForTest(0);
    const std::u16string exact = WidenInto(narrow);
    const std::u16string exactInPlace = WidenInPlace(narrow);
    QorSetTextBlocksForTest(GetParam());
    ASSERT_EQ(fast, exact) << Hex(narrow);
    ASSERT_EQ(inPlace, exact) << "in place: " << Hex(narrow);
    ASSERT_EQ(exactInPlace, exact) << "in place, exact code: " << Hex(narrow);
  }

  void ExpectSameNarrow(const std::u16string& wide, std::vector<std::size_t> capacities = {}) {
    capacities.insert(capacities.end(), {wide.size() * 3 + 4, 40, 70});
    for (const std::size_t capacity : capacities) {
      const Piece fast = NarrowPiece(wide, capacity);
      QorSetTextBlocksForTest(0);
      const Piece exact = NarrowPiece(wide, capacity);
      QorSetTextBlocksForTest(GetParam());
      ASSERT_EQ(fast.plain, exact.plain) << capacity << " bytes of room";
      ASSERT_EQ(fast.taken, exact.taken) << capacity << " bytes of room";
      ASSERT_EQ(fast.bytes, exact.bytes) << capacity << " bytes of room";
    }
  }

  static std::string Hex(const std::string& bytes) {
    std::string text;
    for (const unsigned char byte : bytes)
      text += "0123456789ABCDEF"[byte >> 4], text += "0123456789ABCDEF"[byte & 15], text += ' ';
    return text;
  }
};

// Text around the piece under test: ASCII only (blocks taken as ASCII runs), or with a
// character of two, three or four bytes every few bytes (blocks decoded whole).
const std::string kAsciiAround(160, 'q');
const std::string kMixedAround = [] {
  std::string text;
  while (text.size() < 160)
    text +=
        "ab\xC3\xA9"
        "cd\xE6\x97\xA5"
        "efg\xF0\x9F\x98\x80"
        "h";
  return text;
}();

// Every lead byte (and every byte that cannot lead) with continuation bytes at the edges of
// the ranges that decide overlong forms, encoded surrogates and values past U+10FFFF, or
// with a byte that ends the sequence early, at every place in a block, cut at the end too.
TEST_P(QorTextBlocks, WidensTrickyBytesAsTheExactDecoder) {
  std::vector<std::string> pieces = {"\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xC3\xA9",
                                     "\xEF\xBF\xBF",     "\x7F\x80",         ""};
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (const int second :
         std::initializer_list<int>{0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 'a', 0xC3}) {
      const std::string start = {static_cast<char>(lead), static_cast<char>(second)};
      pieces.push_back(start + "\x80\x80");
      pieces.push_back(start +
                       "\xBF"
                       "a");
      pieces.push_back(start);
    }
  }
  for (const std::string* around :
       std::initializer_list<const std::string*>{&kAsciiAround, &kMixedAround}) {
    for (const std::string& piece : pieces) {
      for (std::size_t offset = 0; offset <= 34; ++offset) {
        const std::string before = around->substr(0, offset + 30);
        ASSERT_NO_FATAL_FAILURE(ExpectSameWide(before + piece + around->substr(0, 70)));
        ASSERT_NO_FATAL_FAILURE(ExpectSameWide(around->substr(0, offset + 64) + piece));
      }
    }
  }
}

// Every way that characters of one to four bytes fill twelve bytes, placed across each
// eighth of a 32-byte step (so that every pattern of character starts meets each part of
// the packing), with characters at the edges of their lengths' ranges and zero bytes.
TEST_P(QorTextBlocks, WidensEveryRunOfCharacterLengthsAsTheExactDecoder) {
  const std::vector<std::vector<std::string>> kinds = {
      {"a", std::string(1, '\0'), "\x7F"},
      {"\xC3\xA9", "\xC2\x80", "\xDF\xBF"},
      {"\xE6\x97\xA5", "\xE0\xA0\x80", "\xEF\xBF\xBF", "\xED\x9F\xBF"},
      {"\xF0\x9F\x98\x80", "\xF0\x90\x80\x80", "\xF1\x80\x80\x80", "\xF4\x8F\xBF\xBF"}};
  std::vector<std::vector<int>> runs = {{}};
  std::vector<std::vector<int>> whole;
  while (!runs.empty()) {
    std::vector<int> run = std::move(runs.back());
    runs.pop_back();
    int bytes = 0;
    for (const int length : run) bytes += length;
    if (bytes == 12) whole.push_back(run);
    for (int length = 1; length <= 4 && bytes + length <= 12; ++length) {
      std::vector<int> longer = run;
      longer.push_back(length);
      runs.push_back(std::move(longer));
    }
  }
  ASSERT_EQ(whole.size(), 1490u);
  std::size_t variant = 0;
  for (const std::vector<int>& run : whole) {
    std::string piece;
    for (const int length : run) {
      const std::vector<std::string>& kind = kinds[length - 1];
      piece += kind[variant++ % kind.size()];
    }
    for (std::size_t eighth = 0; eighth < 4; ++eighth) {
      // A two-byte character first, so that the steps begin at the text's start.
      const std::string before = "\xC3\xA9" + kAsciiAround.substr(0, 32 + 8 * eighth - 4);
      ASSERT_NO_FATAL_FAILURE(ExpectSameWide(before + piece + kMixedAround.substr(0, 90)));
    }
  }
}

// A character begun before the edge of a 32-byte step and ended after it, then, a few bytes
// later, what stops the steps there (an invalid byte, a stray continuation, plain ASCII for
// more than sixty-four bytes, the end of the text) or a zero byte, with four-byte characters
// in the steps before.
TEST_P(QorTextBlocks, WidensCharactersAcrossTheEdgeOfAStoppedStep) {
  const std::vector<std::string> characters = {"\xC3\xA9", "\xE6\x97\xA5", "\xEF\xBF\xBF",
                                               "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
  const std::vector<std::string> stops = {"\xFF", "\x80", std::string(1, '\0'),
                                          std::string(70, 'z'), ""};
  // Three whole rounds of the mixed text.
  const std::string after = kMixedAround.substr(0, 51);
  for (const std::string& character : characters) {
    for (const std::size_t edge : {64, 96, 128}) {
      for (std::size_t into = 1; into < character.size(); ++into) {
        const std::string before =
            "\xF0\x9F\x98\x80\xC3\xA9" + kAsciiAround.substr(0, edge - into - 6);
        for (const std::string& stop : stops) {
          for (std::size_t gap = 0; gap <= 40; ++gap) {
            const std::string text = before + character + kAsciiAround.substr(0, gap) + stop;
            ASSERT_NO_FATAL_FAILURE(ExpectSameWide(text));
            ASSERT_NO_FATAL_FAILURE(ExpectSameWide(text + after));
          }
        }
      }
    }
  }
}

// Surrogate pairs, lone surrogates and escaped bytes at every place in a block and at the
// end, and the units at the edges of each length.
TEST_P(QorTextBlocks, NarrowsTrickyUnitsAsTheExactEncoder) {
  const std::vector<std::u16string> pieces = {u"\xD83D\xDE00", u"\xDBFF\xDFFF",
                                              u"\xD800\xDC00", u"\xD83D",
                                              u"\xDE00",       u"\xDC80",
                                              u"\xDCFF",       u"\xD83D\xD83D\xDE00",
                                              u"\xDE00\xD83D", u"\x007F\x0080",
                                              u"\x07FF\x0800", u"\xD7FF\xE000\xFFFF",
                                              u"\x0000",       u""};
  const std::u16string ascii(120, u'q');
  std::u16string mixed;
  while (mixed.size() < 120) mixed += u"ab\u00E9cd\u65E5ef\U0001F600g";
  for (const std::u16string* around :
       std::initializer_list<const std::u16string*>{&ascii, &mixed}) {
    for (const std::u16string& piece : pieces) {
      for (std::size_t offset = 0; offset <= 34; ++offset) {
        const std::u16string before = around->substr(0, offset + 40);
        ASSERT_NO_FATAL_FAILURE(ExpectSameNarrow(before + piece + around->substr(0, 40)));
        ASSERT_NO_FATAL_FAILURE(ExpectSameNarrow(around->substr(0, offset + 64) + piece));
      }
    }
  }
}

// Every sequence of four characters of one to four bytes, at the edges of their lengths,
// at every place in a block of sixteen units: each way that the bytes of a group of units
// are packed, with a pair cut at a block's edge now and then.
TEST_P(QorTextBlocks, NarrowsEveryMixOfLengthsAsTheExactEncoder) {
  const std::u16string characters[] = {u"a",      u"\u0080",     u"\u07FF",    u"\u0800",
                                       u"\uFFFF", u"\U00010000", u"\U0010FFFF"};
  std::u16string mixed;
  while (mixed.size() < 16) mixed += u"b\u00E9c\u65E5";
  for (unsigned sequence = 0; sequence < 7 * 7 * 7 * 7; ++sequence) {
    std::u16string four;
    for (unsigned k = 0, rest = sequence; k < 4; ++k, rest /= 7) four += characters[rest % 7];
    const std::u16string tail = four + four + mixed;
    for (std::size_t offset = 0; offset < 16; ++offset)
      ASSERT_NO_FATAL_FAILURE(ExpectSameNarrow(mixed.substr(0, offset) + tail + tail + tail + tail +
                                               mixed + mixed + mixed));
  }
}

// A surrogate pair, a lone surrogate or an escape at every place of a long text of mixed
// lengths, so that some fall where the blocks stop to look for an ASCII run and go on.
TEST_P(QorTextBlocks, NarrowsPairsAtEveryPlaceOfLongMixedText) {
  std::u16string mixed;
  while (mixed.size() < 400) mixed += u"abc\u00E9defg\u65E5hijklmn\u0800";
  for (const std::u16string& piece :
       {std::u16string(u"\U0001F600"), std::u16string(u"\xD83D"), std::u16string(u"\xDCFF")}) {
    for (std::size_t at = 0; at <= 300; ++at)
      ASSERT_NO_FATAL_FAILURE(ExpectSameNarrow(mixed.substr(0, at) + piece + mixed)) << at;
  }
}

// Long ASCII runs ended by another character at every place, with room that ends just
// before, at and after the bytes a run would store.
TEST_P(QorTextBlocks, AsciiRunsEndAtTheirFirstOtherCharacter) {
  for (const std::u16string& piece : {std::u16string(u"\u00E9"), std::u16string(u"\U0001F600"),
                                      std::u16string(u"\xD83D"), std::u16string(u"\xDCFF")}) {
    for (std::size_t at = 0; at <= 200; ++at) {
      const std::u16string wide = std::u16string(at, u'q') + piece + std::u16string(70, u'r');
      ASSERT_NO_FATAL_FAILURE(
          ExpectSameNarrow(wide, {at + 3, at + 4, at + 35, at + 36, at + 67, at + 68, at + 100}))
          << at;
    }
  }
}

// Random text of the kinds a file holds: mostly valid, now and then a broken byte or unit.
TEST_P(QorTextBlocks, ConvertRandomTextAsTheExactCode) {
  std::mt19937 random(GetParam());
  const char* const characters[] = {"a",
                                    " ",
                                    "\n",
                                    "\xC3\xA9",
                                    "\xDF\xBF",
                                    "\xE6\x97\xA5",
                                    "\xED\x9F\xBF",
                                    "\xEE\x80\x80",
                                    "\xF0\x9F\x98\x80",
                                    "\xF4\x8F\xBF\xBF"};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = random() % 400;
    const bool broken = round % 2 == 1;
    std::string narrow;
    while (narrow.size() < length) {
      if (broken && random() % 60 == 0)
        narrow += static_cast<char>(0x80 + random() % 128);
      else
        narrow += characters[random() % 16 < 8 ? 0 : random() % 10];
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameWide(narrow));
    std::u16string wide = QorNarrowToWide(narrow.data(), narrow.size());
    if (broken && !wide.empty())
      wide[random() % wide.size()] = static_cast<char16_t>(0xD800 + random() % 0x800);
    ASSERT_NO_FATAL_FAILURE(ExpectSameNarrow(wide));
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, QorTextBlocks, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Sse41" : "Avx2"; });

}  // namespace
