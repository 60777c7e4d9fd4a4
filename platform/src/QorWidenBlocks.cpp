// UTF-8 to UTF-16 without a branch per character: each block is checked by the lookup of its
// byte pairs by nibbles, every byte is decoded as if it began a character, and the units of
// the bytes that do give one are packed together by shuffles chosen by the block's mask. Each
// unit's low and high byte are worked out in byte lanes. Sixteen bytes a step with SSE4.1,
// each unit from the byte that begins its character and the two after it; thirty-two with
// AVX2, each unit from the byte that ends it and the three before it (the bytes the block's
// check shifts in anyway), so that no load reaches past the block.
#include <algorithm>
#include <array>
#include <cstdint>

#include "QorTextBlocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include "QorTextVectors.h"

namespace {

// The shuffles that pack the 16-bit lanes named by each 8-bit mask to the front.
struct PackTable {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffles{};
};

constexpr PackTable MakePackTable() {
  PackTable table;
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned slot = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if (mask & (1u << lane)) {
        table.shuffles[mask][2 * slot] = static_cast<std::uint8_t>(2 * lane);
        table.shuffles[mask][2 * slot + 1] = static_cast<std::uint8_t>(2 * lane + 1);
        ++slot;
      }
    }
    for (; slot < 8; ++slot) {
      table.shuffles[mask][2 * slot] = 0x80;
      table.shuffles[mask][2 * slot + 1] = 0x80;
    }
  }
  return table;
}

constexpr PackTable kPack = MakePackTable();

// What a pair of bytes can break: each bit stands for one way, and a pair is broken when the
// three lookups (high and low nibble of the first byte, high nibble of the second) share a
// bit.
constexpr std::uint8_t kTooShort = 1 << 0;      // a lead byte not followed by a continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // a continuation after an ASCII byte
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90..BF, F5 and above
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5 and above with 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
constexpr std::uint8_t kTwoContinuations = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

constexpr char Bits(std::uint8_t bits) { return static_cast<char>(bits); }

QOR_KERNEL __m128i FirstHighTable() {
  return _mm_setr_epi8(Bits(kTooLong), Bits(kTooLong), Bits(kTooLong), Bits(kTooLong),
                       Bits(kTooLong), Bits(kTooLong), Bits(kTooLong), Bits(kTooLong),
                       Bits(kTwoContinuations), Bits(kTwoContinuations), Bits(kTwoContinuations),
                       Bits(kTwoContinuations), Bits(kTooShort | kOverlong2), Bits(kTooShort),
                       Bits(kTooShort | kOverlong3 | kSurrogate),
                       Bits(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4));
}

QOR_KERNEL __m128i FirstLowTable() {
  constexpr std::uint8_t large = kCarry | kTooLarge | kTooLarge1000;
  return _mm_setr_epi8(Bits(kCarry | kOverlong3 | kOverlong2 | kOverlong4),
                       Bits(kCarry | kOverlong2), Bits(kCarry), Bits(kCarry),
                       Bits(kCarry | kTooLarge), Bits(large), Bits(large), Bits(large), Bits(large),
                       Bits(large), Bits(large), Bits(large), Bits(large), Bits(large | kSurrogate),
                       Bits(large), Bits(large));
}

QOR_KERNEL __m128i SecondHighTable() {
  constexpr std::uint8_t cont8 =
      kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4;
  constexpr std::uint8_t cont9 = kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge;
  constexpr std::uint8_t contAB =
      kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge;
  return _mm_setr_epi8(Bits(kTooShort), Bits(kTooShort), Bits(kTooShort), Bits(kTooShort),
                       Bits(kTooShort), Bits(kTooShort), Bits(kTooShort), Bits(kTooShort),
                       Bits(cont8), Bits(cont9), Bits(contAB), Bits(contAB), Bits(kTooShort),
                       Bits(kTooShort), Bits(kTooShort), Bits(kTooShort));
}

// Nonzero bytes where the bytes of `cur` (those before it in `prev`) break UTF-8 as a
// continuous text; the third and fourth bytes of a character must be continuations, and
// only they may follow a continuation.
#define QOR_ERRORS_BODY(V, prev, cur)                                                           \
  const auto low = V::Set8(0x0F);                                                               \
  const auto prev1 = V::template Before<1>(cur, prev);                                          \
  const auto pairs =                                                                            \
      V::And(V::And(V::Lookup(V::Table(FirstHighTable()), V::And(V::Shr16(prev1, 4), low)),     \
                    V::Lookup(V::Table(FirstLowTable()), V::And(prev1, low))),                  \
             V::Lookup(V::Table(SecondHighTable()), V::And(V::Shr16(cur, 4), low)));            \
  const auto third = V::SubSaturated8(V::template Before<2>(cur, prev), V::Set8(0xE0 - 0x80));  \
  const auto fourth = V::SubSaturated8(V::template Before<3>(cur, prev), V::Set8(0xF0 - 0x80)); \
  return V::Xor(V::And(V::Or(third, fourth), V::Set8(0x80)), pairs)

QOR_KERNEL __m128i BlockErrors(__m128i prev, __m128i cur) {
  QOR_ERRORS_BODY(QorVector128, prev, cur);
}

QOR_KERNEL_AVX2 __m256i BlockErrors(__m256i prev, __m256i cur) {
  QOR_ERRORS_BODY(QorVector256, prev, cur);
}

// The bytes one, two and three places before each of thirty-two, as the checks of the block
// find them and its decoding takes them.
struct Before256 {
  __m256i p1;
  __m256i p2;
  __m256i p3;
};

QOR_KERNEL_AVX2 Before256 BytesBefore(__m256i prev, __m256i cur) {
  using V = QorVector256;
  return {V::Before<1>(cur, prev), V::Before<2>(cur, prev), V::Before<3>(cur, prev)};
}

// The errors of the next block that touch characters of this one: those in its first three
// bytes.
QOR_KERNEL __m128i Leading(__m128i errors) {
  return _mm_and_si128(errors, _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

QOR_KERNEL_AVX2 __m256i Leading(__m256i errors) {
  return _mm256_and_si256(
      errors, _mm256_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

// Bit k set when byte k of `cur` gives a unit: it begins a character, or it follows a
// four-byte lead (and gives the low surrogate).
QOR_KERNEL unsigned UnitMask(__m128i prev, __m128i cur) {
  const __m128i continuation = _mm_cmplt_epi8(cur, _mm_set1_epi8(Bits(0xC0)));
  const __m128i high = _mm_set1_epi8(Bits(0xF0));
  const __m128i afterFour =
      _mm_cmpeq_epi8(_mm_and_si128(_mm_alignr_epi8(cur, prev, 15), high), high);
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(afterFour, continuation))) &
         0xFFFF;
}

QOR_KERNEL __m128i Shuffle(unsigned mask) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffles[mask].data()));
}

// The low and high bytes of the unit that each byte would give, worked out on bytes from the
// byte and the two after it: as ASCII, as a lead, or as the byte after a four-byte lead (the
// low surrogate). The top bits of the byte itself pick the form, as the masks of the blends.
// Only plainly valid text is decoded, so a four-byte lead's second byte leaves no borrow past
// the high surrogate's low bits.
#define QOR_BYTE_UNITS_BODY(V, b0, b1, b2, low, high)                                              \
  const auto c2 = V::And(b2, V::Set8(0x3F));                                                       \
  const auto low2 = V::Or(V::And(V::Shl16(b0, 6), V::Set8(0xC0)), V::And(b1, V::Set8(0x3F)));      \
  const auto low3 = V::Or(V::And(V::Shl16(b1, 6), V::Set8(0xC0)), c2);                             \
  const auto low4 = V::Or(V::And(V::Shl16(V::Sub8(b1, V::Set8(0x10)), 2), V::Set8(0xFC)),          \
                          V::And(V::Shr16(b2, 4), V::Set8(0x03)));                                 \
  const auto b1Down = V::Shr16(b1, 2);                                                             \
  const auto high2 = V::And(V::Shr16(b0, 2), V::Set8(0x07));                                       \
  const auto high3 = V::Or(V::And(V::Shl16(b0, 4), V::Set8(0xF0)), V::And(b1Down, V::Set8(0x0F))); \
  const auto highTrailing = V::Or(V::And(b1Down, V::Set8(0x03)), V::Set8(0xDC));                   \
  const auto borrow = V::Equal8(V::And(b1, V::Set8(0x30)), V::Set8(0));                            \
  const auto high4 = V::Or(V::Add8(V::And(b0, V::Set8(0x07)), borrow), V::Set8(0xD8));             \
  const auto bit6 = V::Add8(b0, b0);                                                               \
  const auto bit5 = V::Shl16(b0, 2);                                                               \
  const auto bit4 = V::Shl16(b0, 3);                                                               \
  low = V::BlendTop(                                                                               \
      b0, V::BlendTop(low3, V::BlendTop(low2, V::BlendTop(low3, low4, bit4), bit5), bit6), b0);    \
  high = V::BlendTop(                                                                              \
      V::Set8(0),                                                                                  \
      V::BlendTop(highTrailing, V::BlendTop(high2, V::BlendTop(high3, high4, bit4), bit5), bit6),  \
      b0)

// Stores the units of the bytes of `mask` (`low` and `high` their bytes, one for each of
// thirty-two bytes) together at `out`; returns their number (thirty-two units are stored
// whatever their number).
QOR_KERNEL_AVX2 unsigned PackUnits32(__m256i low, __m256i high, std::uint32_t mask, char16_t* out) {
  // The units of bytes 0-7 and 16-23, and of bytes 8-15 and 24-31.
  const __m256i first = _mm256_unpacklo_epi8(low, high);
  const __m256i second = _mm256_unpackhi_epi8(low, high);
  const __m256i firstShuffle = _mm256_inserti128_si256(_mm256_castsi128_si256(Shuffle(mask & 0xFF)),
                                                       Shuffle((mask >> 16) & 0xFF), 1);
  const __m256i secondShuffle = _mm256_inserti128_si256(
      _mm256_castsi128_si256(Shuffle((mask >> 8) & 0xFF)), Shuffle(mask >> 24), 1);
  const __m256i firstPacked = _mm256_shuffle_epi8(first, firstShuffle);
  const __m256i secondPacked = _mm256_shuffle_epi8(second, secondShuffle);
  const auto count = [mask](std::uint32_t bits) {
    return static_cast<unsigned>(__builtin_popcount(mask & bits));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(firstPacked));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count(0xFF)),
                   _mm256_castsi256_si128(secondPacked));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count(0xFFFF)),
                   _mm256_extracti128_si256(firstPacked, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count(0xFFFFFF)),
                   _mm256_extracti128_si256(secondPacked, 1));
  return count(0xFFFFFFFF);
}

// Bit k set when byte k of the thirty-two plainly valid bytes `b` ends a unit: the byte
// after it is no continuation (`nextContinues` tells of the byte after `b`), or it gives the
// high surrogate of a four-byte character (its third byte; `p2` the bytes two places before).
QOR_KERNEL_AVX2 std::uint32_t EndMask(__m256i b, __m256i p2, bool nextContinues) {
  using V = QorVector256;
  const auto continues = static_cast<std::uint32_t>(_mm256_movemask_epi8(V::Less8(b, -64)));
  const auto highSurrogates =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(V::SubSaturated8(p2, V::Set8(0xF0 - 0x80))));
  return ~((continues >> 1) | (nextContinues ? 0x80000000u : 0u)) | highSurrogates;
}

// Decodes the thirty-two plainly valid bytes `b` (`before` the bytes before each, `mask`
// their EndMask) into `out` as PackUnits32 stores them. Each unit comes from the byte that
// ends it (for a four-byte character, its third byte gives the high surrogate and its
// fourth the low one), from that byte and the three before it, so that nothing of a later
// block is needed.
QOR_KERNEL_AVX2 unsigned DecodeEnds32(__m256i b, const Before256& before, std::uint32_t mask,
                                      char16_t* out) {
  using V = QorVector256;
  const __m256i p1 = before.p1;
  const __m256i p2 = before.p2;
  const __m256i continuation = V::Less8(b, -64);
  const __m256i p1Down = V::Shr16(p1, 2);
  // As a character of one to three bytes, or as the low surrogate of a four-byte one.
  __m256i low =
      V::Or(V::And(b, V::Set8(0x7F)), V::And(V::And(V::Shl16(p1, 6), V::Set8(0xC0)), continuation));
  __m256i high = V::And(V::Or(V::And(p1Down, V::Set8(0x0F)),
                              V::And(V::And(V::Shl16(p2, 4), V::Set8(0xF0)), V::Less8(p1, -64))),
                        continuation);
  // Top bits: a four-byte lead two bytes before (this byte gives the high surrogate), or
  // three bytes before (the low surrogate).
  const __m256i highSurrogate = V::SubSaturated8(p2, V::Set8(0xF0 - 0x80));
  const __m256i lowSurrogate = V::SubSaturated8(before.p3, V::Set8(0xF0 - 0x80));
  high = V::BlendTop(high, V::Or(V::And(p1Down, V::Set8(0x03)), V::Set8(0xDC)), lowSurrogate);
  // The high surrogate: validated text leaves no borrow past its low bits.
  const __m256i lowOfHigh = V::Or(V::And(V::Shl16(V::Sub8(p1, V::Set8(0x10)), 2), V::Set8(0xFC)),
                                  V::And(V::Shr16(b, 4), V::Set8(0x03)));
  const __m256i borrow = V::Equal8(V::And(p1, V::Set8(0x30)), V::Set8(0));
  const __m256i highOfHigh = V::Or(V::Add8(V::And(p2, V::Set8(0x07)), borrow), V::Set8(0xD8));
  low = V::BlendTop(low, lowOfHigh, highSurrogate);
  high = V::BlendTop(high, highOfHigh, highSurrogate);
  return PackUnits32(low, high, mask, out);
}

// The same for the sixteen bytes `cur` (`prev` before them, `next` after them); sixteen
// units are stored.
QOR_KERNEL unsigned DecodeBlock(__m128i prev, __m128i cur, __m128i next, char16_t* out) {
  using V = QorVector128;
  const unsigned mask = UnitMask(prev, cur);
  const __m128i b1 = _mm_alignr_epi8(next, cur, 1);
  const __m128i b2 = _mm_alignr_epi8(next, cur, 2);
  __m128i low;
  __m128i high;
  { QOR_BYTE_UNITS_BODY(V, cur, b1, b2, low, high); }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(_mm_unpacklo_epi8(low, high), Shuffle(mask & 0xFF)));
  const unsigned firstCount = static_cast<unsigned>(__builtin_popcount(mask & 0xFF));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + firstCount),
                   _mm_shuffle_epi8(_mm_unpackhi_epi8(low, high), Shuffle(mask >> 8)));
  return static_cast<unsigned>(__builtin_popcount(mask));
}

QOR_KERNEL __m128i Load(const unsigned char* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

}  // namespace

// The block loop, once for each instruction set.
#define QOR_BLOCKS_AVX2 0
#include "QorWidenBlocks.inc"
#undef QOR_BLOCKS_AVX2
#define QOR_BLOCKS_AVX2 1
#include "QorWidenBlocks.inc"
#undef QOR_BLOCKS_AVX2

QorWidenBlocksFunction QorWidenBlocksAt(int level) {
  return QorBlocksOfLevel(level, WidenBlocksSse41, WidenBlocksAvx2);
}

#else

QorWidenBlocksFunction QorWidenBlocksAt(int) { return nullptr; }

#endif

QorWidenBlocksFunction gQorWidenBlocks = QorWidenBlocksAt(QorBestBlocksLevel());
