/*
 * Exercises the conversion between narrow UTF-8 text and UTF-16 units, and the string class built
 * on it. The rule behind the conversion tests is that nothing is lost: any bytes can be read,
 * invalid ones as escape units, and wide text is refused when its bytes would not read back as the
 * same units. Two tables hold the accepted and the refused texts, and the accepted ones run again
 * at shifting offsets to reach the block code. The remaining tests cover the class itself,
 * including whether its narrow form keeps up with changes to the text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "QorBSTR.h"
#include "QorResult.h"
#include "QorUnicodeString.h"

namespace {

// Builds by count, so that NULs and lone surrogates get into the string as they stand. A failed
// build is recorded, but the string is still returned.
QorUnicodeString Wide(std::u16string_view text) {
  QorUnicodeString result;
  EXPECT_EQ(result.BuildFromWChar(text.data(), static_cast<int>(text.size())), S_OK);
  return result;
}

// Narrow bytes that must read as `wide` and give back exactly the same bytes.
struct RoundTripCase {
  const char* name;
  std::string narrow;
  std::u16string wide;
};

class QorUnicodeStringRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(QorUnicodeStringRoundTrip, NarrowToWideAndBack) {
  const RoundTripCase& c = GetParam();
  EXPECT_EQ(QorNarrowToWide(c.narrow.data(), c.narrow.size()), c.wide);
  std::string back = "sentinel";
  EXPECT_TRUE(QorWideToNarrow(c.wide.data(), c.wide.size(), back));
  EXPECT_EQ(back, c.narrow);

  const QorUnicodeString text = Wide(c.wide);
  EXPECT_TRUE(text.IsNarrowable());
  // The two lengths count different things: U+1F600 is four in bytes and two in units. Neither
  // includes a terminator.
  EXPECT_EQ(text.GetLengthInByte(), static_cast<int>(c.narrow.size()));
  EXPECT_EQ(text.GetLengthInChar(), static_cast<int>(c.wide.size()));

  // Read again into a string that has room and a narrow form of other text already.
  QorUnicodeString reused("a longer text whose room is used again");
  // Asking for the narrow form here makes sure it exists before the rebuild, so a stale one would
  // show up in the last comparison.
  EXPECT_STREQ(reused.CastToCharPtr(), "a longer text whose room is used again");
  EXPECT_EQ(reused.BuildFromNarrow(c.narrow.data(), c.narrow.size()), S_OK);
  EXPECT_EQ(reused.Wide(), c.wide);
  EXPECT_EQ(std::string(reused.CastToCharPtr()), c.narrow);
}

// An invalid sequence is escaped byte by byte, and reading resumes at the next byte that fits. In
// "\xE6\x97(" the lead byte wants two continuations but gets one, so E6 and 97 become U+DCE6 and
// U+DC97, and "(" is read as itself. ED A0 80 would spell the surrogate U+D800, which UTF-8
// forbids, so it becomes three escapes.
INSTANTIATE_TEST_SUITE_P(
    Texts, QorUnicodeStringRoundTrip,
    ::testing::Values(RoundTripCase{"Empty", "", u""},
                      RoundTripCase{"Ascii", "a/b.txt", u"a/b.txt"},
                      RoundTripCase{"TwoByte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
                      RoundTripCase{"ThreeByte", "\xE2\x82\xAC", u"\u20AC"},
                      RoundTripCase{"ThreeByteLowestLead", "\xE0\xA0\x80", u"\u0800"},
                      RoundTripCase{"OneAfterAnother",
                                    "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xEF\xBF\xBF",
                                    u"\u00E9\u65E5\U0001F600\uFFFF"},
                      RoundTripCase{"LastBeforeSurrogates", "\xED\x9F\xBF", u"\uD7FF"},
                      RoundTripCase{"SurrogatePair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
                      RoundTripCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
                      // Bytes that are not UTF-8 travel as U+DC00 + byte.
                      RoundTripCase{"StrayContinuation", "a\x80z", u"a\xDC80z"},
                      RoundTripCase{"Latin1Byte", "caf\xE9", u"caf\xDCE9"},
                      RoundTripCase{"TruncatedAtEnd", "x\xE2\x82", u"x\xDCE2\xDC82"},
                      RoundTripCase{"TwoByteTruncatedAtEnd", "x\xC3", u"x\xDCC3"},
                      RoundTripCase{"ThreeByteBrokenInside", "\xE6\x97(", u"\xDCE6\xDC97("},
                      RoundTripCase{"Overlong", "\xC0\xAF", u"\xDCC0\xDCAF"},
                      RoundTripCase{"EncodedSurrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
                      RoundTripCase{"PastUnicode", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
                      RoundTripCase{"LeadThenAscii", "\xC3(", u"\xDCC3("},
                      RoundTripCase{"ValidAfterInvalid", "\xFF\xC3\xA9", u"\xDCFF\u00E9"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fast paths take ASCII sixteen bytes at a time: the same text must convert alike at
// every position against those blocks, with any amount of ASCII after it.
TEST_P(QorUnicodeStringRoundTrip, SameAtEveryOffset) {
  const RoundTripCase& c = GetParam();
  // Up to 33 characters in front cover each position in two blocks of sixteen and one beyond. With
  // 15 in front, a character of several bytes starts in the last place of a block and ends in the
  // next.
  for (std::size_t before = 0; before <= 33; ++before) {
    for (std::size_t after : {0, 1, 15, 16, 17, 40}) {
      const std::string narrow = std::string(before, 'a') + c.narrow + std::string(after, 'z');
      const std::u16string wide =
          std::u16string(before, u'a') + c.wide + std::u16string(after, u'z');
      SCOPED_TRACE(testing::Message() << before << " before, " << after << " after");
      EXPECT_EQ(QorNarrowToWide(narrow.data(), narrow.size()), wide);
      // The automation string carries its own length and belongs to the caller, who has to free
      // it.
      BSTR text = QorNarrowToBSTR(narrow.data(), narrow.size());
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::u16string(text, QorStringLength(text)), wide);
      QorFreeString(text);
      std::string back;
      EXPECT_TRUE(QorWideToNarrow(wide.data(), wide.size(), back));
      EXPECT_EQ(back, narrow);
      // Plain text converts piece by piece into the same bytes, whatever the room.
      // In this table only escaped bytes fall in U+DC80..U+DCFF.
      const bool escaped = std::any_of(c.wide.begin(), c.wide.end(), [](char16_t unit) {
        return unit >= 0xDC80 && unit <= 0xDCFF;
      });
      EXPECT_EQ(QorIsPlainWide(wide.data(), wide.size()), !escaped);
      if (escaped) continue;
      // Four bytes is the smallest room used because the longest character needs that many; 64 is
      // the whole buffer.
      for (std::size_t room : {4, 5, 17, 64}) {
        std::string pieces;
        char buffer[64];
        for (std::size_t done = 0; done < wide.size();) {
          std::size_t taken = 0;
          std::size_t written = 0;
          ASSERT_TRUE(QorWideToNarrowPiece(wide.data() + done, wide.size() - done, buffer, room,
                                           taken, written));
          // Without progress, done would never reach the end and the loop would not stop, so this
          // has to be an ASSERT.
          ASSERT_GT(taken, 0u);
          ASSERT_LE(written, room);
          pieces.append(buffer, written);
          done += taken;
        }
        EXPECT_EQ(pieces, narrow) << room << " bytes of room";
      }
    }
  }
}

// Wide texts without a narrow form of their own.
struct RefusedCase {
  const char* name;
  std::u16string wide;
};

class QorUnicodeStringRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(QorUnicodeStringRefused, HasNoNarrowForm) {
  const std::u16string& wide = GetParam().wide;
  std::string out = "sentinel";
  EXPECT_FALSE(QorWideToNarrow(wide.data(), wide.size(), out));
  EXPECT_EQ(out, "");
  const QorUnicodeString text = Wide(wide);
  EXPECT_FALSE(text.IsNarrowable());
  // A refused text looks just like an empty one through these two calls; only IsNarrowable tells
  // them apart.
  EXPECT_STREQ(text.CastToCharPtr(), "");
  EXPECT_EQ(text.GetLengthInByte(), 0);
  // Past a long plain start too, and never piece by piece.
  const std::u16string late = std::u16string(40, u'a') + wide;
  EXPECT_FALSE(QorWideToNarrow(late.data(), late.size(), out));
  EXPECT_FALSE(QorIsPlainWide(late.data(), late.size()));
  char buffer[64];
  std::size_t taken = 0;
  std::size_t written = 0;
  // Unlike the whole conversion, which empties its output on refusal, this one returns false and
  // still reports the part it converted. For u"a\xD800z" behind forty letters that is 41 units and
  // 41 bytes.
  EXPECT_FALSE(
      QorWideToNarrowPiece(late.data(), late.size(), buffer, sizeof buffer, taken, written));
  // It stops at the first surrogate; what comes before it here is ASCII.
  const auto plain =
      static_cast<std::size_t>(std::find_if(late.begin(), late.end(),
                                            [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }) -
                               late.begin());
  EXPECT_EQ(taken, plain);
  EXPECT_EQ(std::string(buffer, written), std::string(late.begin(), late.begin() + plain));
}

// U+DC7F and U+DD00 lie just outside the escape range U+DC80 to U+DCFF, so they stand for no byte.
// The last two rows use valid escapes, but their bytes together form a proper character: C3 A9
// would be read as the single unit U+00E9, not as the two units it came from.
INSTANTIATE_TEST_SUITE_P(
    Texts, QorUnicodeStringRefused,
    ::testing::Values(RefusedCase{"LoneHigh", u"a\xD800z"}, RefusedCase{"HighAtEnd", u"a\xDBFF"},
                      RefusedCase{"LowBelowEscapes", u"\xDC7F"},
                      RefusedCase{"LowAboveEscapes", u"\xDD00"},
                      // Escaped bytes that would read back as "é" or as an emoji.
                      RefusedCase{"EscapesSpellTwoByte", u"\xDCC3\xDCA9"},
                      RefusedCase{"EscapesSpellFourByte", u"\xDCF0\xDC9F\xDC98\xDC80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QorUnicodeString, HighSurrogateBeforeEscapeRangeIsAPair) {
  // U+DC80 after a high surrogate is the second half of a pair, not an escaped byte.
  const QorUnicodeString text = Wide(u"\xD83D\xDC80");
  // The pair gives 0x10000 + (0x3D << 10) + 0x80 = U+1F480, whose UTF-8 form is these four bytes.
  EXPECT_STREQ(text.CastToCharPtr(), "\xF0\x9F\x92\x80");
}

TEST(QorUnicodeString, NarrowFormFollowsChanges) {
  QorUnicodeString text("ab");
  EXPECT_STREQ(text.CastToCharPtr(), "ab");
  // The narrow form has been handed out once already, so the append must make it anew. The result
  // is three units but four bytes.
  text += "\xC3\xA9";
  EXPECT_STREQ(text.ConvertToChar(), "ab\xC3\xA9");
  EXPECT_EQ(text.GetLengthInByte(), 4);
  text = Wide(u"\xD800");
  EXPECT_FALSE(text.IsNarrowable());
  // A refusal must not stick either: it belongs to the old text and ends with the assignment.
  text = "back";
  EXPECT_TRUE(text.IsNarrowable());
  EXPECT_STREQ(text.CastToCharPtr(), "back");
}

TEST(QorUnicodeString, EmbeddedNulIsKeptAndReported) {
  // The count of 7 takes in the NUL and the b after it; a reader of C strings would stop at
  // "a.txt".
  const QorUnicodeString text = Wide(std::u16string(u"a.txt\0b", 7));
  EXPECT_EQ(text.GetLengthInChar(), 7);
  EXPECT_TRUE(text.HasEmbeddedNul());
  EXPECT_FALSE(QorUnicodeString("a.txt").HasEmbeddedNul());
  // Found at every place against the blocks of units read at once, and never where there is
  // none, also beside units whose low or high byte is zero.
  for (std::size_t length = 1; length <= 13; ++length) {
    // U+0100 has a zero low byte, and 0x8001 has only its top and bottom bits set, which a test of
    // several units at once could mistake for a zero unit.
    const std::u16string plain(length, u'\x0100');
    EXPECT_FALSE(Wide(plain).HasEmbeddedNul()) << length;
    EXPECT_FALSE(Wide(std::u16string(length, u'\x8001')).HasEmbeddedNul()) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::u16string holed = plain;
      holed[at] = 0;
      EXPECT_TRUE(Wide(holed).HasEmbeddedNul()) << length << " " << at;
    }
  }
}

TEST(QorUnicodeString, ComparesWithStringsAndNarrowText) {
  const QorUnicodeString text("\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(text == Wide(u"\u00E9t\u00E9"));
  EXPECT_TRUE(text == "\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(text != "ete");
  // Null and empty text are equal, whether the null is compared with or constructed from.
  EXPECT_TRUE(QorUnicodeString() == nullptr);
  EXPECT_TRUE(QorUnicodeString(nullptr) == "");
}

TEST(QorUnicodeString, AutomationStrings) {
  QorUnicodeString text("sentinel");
  BSTR none = nullptr;
  EXPECT_EQ(text.BuildFromBSTR(none), S_OK);
  EXPECT_EQ(text.GetLengthInChar(), 0);

  // Counted: a NUL inside the automation string is part of the text.
  BSTR counted = QorAllocString(u"a\0b", 3);
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(text.BuildFromBSTR(counted), S_OK);
  EXPECT_EQ(text.Wide(), std::u16string(u"a\0b", 3));
  // Building from an automation string does not take it over, so the test still has to free it.
  QorFreeString(counted);

  const QorUnicodeString source = Wide(u"x\u20ACy");
  BSTR copy = source.ConvertToBSTR();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(QorStringLength(copy), 3u);
  EXPECT_EQ(std::u16string(copy, 3), u"x\u20ACy");
  EXPECT_EQ(copy[3], 0);
  QorFreeString(copy);

  // The function is given no size, so the caller must provide room for the text and a terminator.
  // Three units and the NUL fill four places; the fifth must keep its "#".
  OLECHAR buffer[5] = {u'#', u'#', u'#', u'#', u'#'};
  source.ConvertToWChar(buffer);
  EXPECT_EQ(std::u16string(buffer, 5), std::u16string(u"x\u20ACy\0#", 5));
  EXPECT_EQ(std::u16string(source.ConvertToUCChar()), u"x\u20ACy");
}

TEST(QorUnicodeString, BuildFromWCharLengths) {
  QorUnicodeString text;
  EXPECT_EQ(text.BuildFromWChar(u"abc"), S_OK);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(text.BuildFromWChar(u"abc", 2), S_OK);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(text.BuildFromWChar(nullptr, 0), S_OK);
  EXPECT_EQ(text, "");
  // Null is accepted as empty text only with a count of zero; with units promised it is an error.
  EXPECT_EQ(text.BuildFromWChar(nullptr, 3), E_POINTER);
}

// Modes 0 and 1 look for the first occurrence and mode 2 for the last; the unknown mode 7 finds
// nothing. The expected value is -1 when there is no match.
struct SearchCase {
  const char* name;
  const char* text;
  const char* sought;
  int start;
  int mode;
  int expected;
};

class QorUnicodeStringSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(QorUnicodeStringSearch, FindsThePosition) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(QorUnicodeString(c.text).SearchSubString(c.sought, c.start, c.mode), c.expected);
}

// Positions count from the start of the text, not from the start argument: searching "a.b.c" from
// 2 gives 3. For the last occurrence start is a lower limit, so in "a.bc" the dot at 1 is found
// from 1 but not from 2. A negative start acts as zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, QorUnicodeStringSearch,
    ::testing::Values(SearchCase{"FirstFromStart", "a.b.c", ".", 0, 0, 1},
                      SearchCase{"FirstModeOne", "a.b.c", ".", 0, 1, 1},
                      SearchCase{"FirstFromLater", "a.b.c", ".", 2, 0, 3},
                      SearchCase{"FirstAbsent", "abc", ".", 0, 0, -1},
                      SearchCase{"LastOccurrence", "dir.d/name.tar.gz", ".", 0, 2, 14},
                      SearchCase{"LastBeforeStartIsAbsent", "a.bc", ".", 2, 2, -1},
                      SearchCase{"LastAtStart", "a.bc", ".", 1, 2, 1},
                      SearchCase{"LastAbsent", "abc", ".", 0, 2, -1},
                      SearchCase{"StartPastEnd", "abc", "c", 4, 0, -1},
                      SearchCase{"NegativeStartFromZero", "abc", "a", -3, 0, 0},
                      SearchCase{"LongerThanText", "ab", "abc", 0, 0, -1},
                      SearchCase{"UnknownMode", "a.b", ".", 0, 7, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QorUnicodeString, ReplaceAllReplacesEveryOccurrence) {
  QorUnicodeString text("a\\b\\\\c");
  EXPECT_EQ(text.ReplaceAll("\\", "/"), 3);
  EXPECT_EQ(text, "a/b//c");
  EXPECT_STREQ(text.CastToCharPtr(), "a/b//c");
  // The replacement is not searched again.
  QorUnicodeString growing("aa");
  // Each of the two letters is replaced once, giving four; searching the new text again would find
  // matches without end.
  EXPECT_EQ(growing.ReplaceAll("a", "aa"), 2);
  EXPECT_EQ(growing, "aaaa");
  // Empty sought text matches nowhere, so the text stays as it is and the count is zero.
  EXPECT_EQ(growing.ReplaceAll("", "x"), 0);
  EXPECT_EQ(growing.ReplaceAll("b", "x"), 0);
  EXPECT_EQ(growing, "aaaa");
}

TEST(QorUnicodeString, SubStringClampsToTheText) {
  const QorUnicodeString text("abcdef");
  EXPECT_EQ(text.SubString(1, 3), "bcd");
  EXPECT_EQ(text.SubString(4, 10), "ef");
  // A length of -1 means up to the end.
  EXPECT_EQ(text.SubString(2, -1), "cdef");
  // A negative start moves to zero without shortening the length: two characters come back, not
  // none.
  EXPECT_EQ(text.SubString(-2, 2), "ab");
  EXPECT_EQ(text.SubString(9, 2), "");
}

TEST(QorUnicodeString, HashKeyIsFnv1aOverTheCharacters) {
  // FNV-1a of no bytes is the offset basis; of "a" (bytes 61 00) a known value.
  EXPECT_EQ(QorUnicodeString().ComputeHashKey(), 2166136261u);
  std::uint32_t expected = 2166136261u;
  for (const unsigned char byte : {0x61, 0x00}) {
    // The xor comes before the multiplication, which is what sets FNV-1a apart from FNV-1. The
    // unsigned product wraps and keeps its low 32 bits.
    expected = (expected ^ byte) * 16777619u;
  }
  EXPECT_EQ(QorUnicodeString("a").ComputeHashKey(), expected);
  EXPECT_NE(QorUnicodeString("ab").ComputeHashKey(), QorUnicodeString("ba").ComputeHashKey());
}

TEST(QorUnicodeString, CopiesAndMovesAreIndependent) {
  QorUnicodeString original("abc");
  QorUnicodeString copy(original);
  copy += "d";
  EXPECT_EQ(original, "abc");
  QorUnicodeString moved(std::move(copy));
  EXPECT_EQ(moved, "abcd");
  EXPECT_STREQ(moved.CastToCharPtr(), "abcd");
  original = std::move(moved);
  EXPECT_EQ(original, "abcd");
  // The text is its own source here, so growing it must not disturb the characters still to be
  // copied, and they are added just once.
  original.Append(original);
  EXPECT_EQ(original, "abcdabcd");
}

}  // namespace
