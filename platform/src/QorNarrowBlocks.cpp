// UTF-16 to UTF-8 eight units at a time, without a branch per character: every unit gets its
// (up to three) bytes in a 32-bit lane, and the bytes of four lanes are packed together by a
// shuffle chosen by their lengths. A surrogate pair gives two bytes from each of its units.
#include <array>
#include <cstdint>

#include "QorTextBlocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include "QorTextVectors.h"

namespace {

// By the lengths of four lanes (bit k: lane k has two bytes or more, bit 4 + k: three), the
// shuffle that packs their bytes together, and how many there are.
struct PackTable {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffles{};
  std::array<std::uint8_t, 256> lengths{};
};

constexpr PackTable MakePackTable() {
  PackTable table;
  for (unsigned index = 0; index < 256; ++index) {
    unsigned slot = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      const unsigned bytes = 1 + ((index >> lane) & 1) + ((index >> (lane + 4)) & 1);
      for (unsigned byte = 0; byte < bytes; ++byte)
        table.shuffles[index][slot++] = static_cast<std::uint8_t>(4 * lane + byte);
    }
    table.lengths[index] = static_cast<std::uint8_t>(slot);
    for (; slot < 16; ++slot) table.shuffles[index][slot] = 0x80;
  }
  return table;
}

constexpr PackTable kPack = MakePackTable();

QOR_KERNEL __m128i Load(const char16_t* text) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
}

QOR_KERNEL __m128i Set16(int value) { return _mm_set1_epi16(static_cast<short>(value)); }

// Lanes of `units` whose bits under `mask` equal `value`.
QOR_KERNEL __m128i Matches(__m128i units, int mask, int value) {
  return _mm_cmpeq_epi16(_mm_and_si128(units, Set16(mask)), Set16(value));
}

QOR_KERNEL_AVX2 __m256i Matches(__m256i units, int mask, int value) {
  return _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(mask))),
                            _mm256_set1_epi16(static_cast<short>(value)));
}

// Bit k set when unit k of the eight is a high (low) surrogate.
QOR_KERNEL unsigned Mask8(__m128i lanes) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lanes, _mm_setzero_si128())));
}

QOR_KERNEL __m128i PackShuffle(unsigned index) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffles[index].data()));
}

// The index into the pack table of the group of four units that starts at unit `first` of
// the eight whose lengths are `lengths` (bits 0..7: two bytes or more; bits 8..15: three).
constexpr unsigned GroupIndex(unsigned lengths, unsigned first) {
  return ((lengths >> first) & 0x0F) | (((lengths >> (8 + first)) & 0x0F) << 4);
}

// Stores the narrow form of the 32 units at `text` when they are all ASCII; false (nothing
// stored) when one is not.
QOR_KERNEL bool AsciiRun32(QorVector128, const char16_t* text, char* out) {
  const __m128i a = Load(text);
  const __m128i b = Load(text + 8);
  const __m128i c = Load(text + 16);
  const __m128i d = Load(text + 24);
  if (!_mm_testz_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), Set16(0xFF80)))
    return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_packus_epi16(c, d));
  return true;
}

// The same for 64 units, with one test.
QOR_KERNEL bool AsciiRun64(QorVector128, const char16_t* text, char* out) {
  __m128i units[8];
  __m128i any = _mm_setzero_si128();
  for (int k = 0; k < 8; ++k) any = _mm_or_si128(any, units[k] = Load(text + 8 * k));
  if (!_mm_testz_si128(any, Set16(0xFF80))) return false;
  for (int k = 0; k < 4; ++k)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k),
                     _mm_packus_epi16(units[2 * k], units[2 * k + 1]));
  return true;
}

QOR_KERNEL_AVX2 __m256i Load256(const char16_t* text) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
}

// The bytes of two registers of ASCII units, in order.
QOR_KERNEL_AVX2 __m256i PackAscii(__m256i first, __m256i second) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
}

QOR_KERNEL_AVX2 bool AsciiRun32(QorVector256, const char16_t* text, char* out) {
  const __m256i first = Load256(text);
  const __m256i second = Load256(text + 16);
  if (!_mm256_testz_si256(_mm256_or_si256(first, second), QorVector256::Set16(0xFF80)))
    return false;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), PackAscii(first, second));
  return true;
}

QOR_KERNEL_AVX2 bool AsciiRun64(QorVector256, const char16_t* text, char* out) {
  const __m256i a = Load256(text);
  const __m256i b = Load256(text + 16);
  const __m256i c = Load256(text + 32);
  const __m256i d = Load256(text + 48);
  if (!_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)),
                          QorVector256::Set16(0xFF80)))
    return false;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), PackAscii(a, b));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), PackAscii(c, d));
  return true;
}

// The bytes of each unit of a block of plain text, the first two in the 16-bit lanes
// `pairs` and the third in `last`, and which units have two bytes or more (`wide`) and three
// (`three`). A high surrogate gives the first two bytes of its character, from the plane
// and the next six bits; its low surrogate the last two, from the two bits of the high one
// left.
#define QOR_ENCODE_BODY(V, prev, units)                                          \
  const auto ascii = Matches(units, 0xFF80, 0);                                  \
  const auto twoBytes = Matches(units, 0xF800, 0);                               \
  const auto surrogate = Matches(units, 0xF800, 0xD800);                         \
  const auto high = Matches(units, 0xFC00, 0xD800);                              \
  const auto low = Matches(units, 0xFC00, 0xDC00);                               \
  const auto six = V::Set16(0x3F);                                               \
  const auto mark = V::Set16(0x80);                                              \
  const auto last = V::Or(V::And(units, six), mark);                             \
  const auto middle = V::Or(V::And(V::Shr16(units, 6), six), mark);              \
  const auto plane = V::Add16(V::And(units, V::Set16(0x3FF)), V::Set16(0x40));   \
  const auto before = V::template Before<2>(units, prev);                        \
  auto first = V::Or(V::Shr16(units, 12), V::Set16(0xE0));                       \
  first = V::Blend(first, V::Or(V::Shr16(units, 6), V::Set16(0xC0)), twoBytes);  \
  first = V::Blend(first, units, ascii);                                         \
  first = V::Blend(first, V::Or(V::Shr16(plane, 8), V::Set16(0xF0)), high);      \
  first = V::Blend(first,                                                        \
                   V::Or(V::Or(V::Shl16(V::And(before, V::Set16(3)), 4), mark),  \
                         V::And(V::Shr16(units, 6), V::Set16(0x0F))),            \
                   low);                                                         \
  auto second = V::Blend(middle, last, V::Or(twoBytes, low));                    \
  second = V::Blend(second, V::Or(V::And(V::Shr16(plane, 2), six), mark), high); \
  const auto pairs = V::Or(first, V::Shl16(second, 8));                          \
  const auto wide = V::AndNot(ascii, V::Set16(-1));                              \
  const auto three = V::AndNot(V::Or(twoBytes, surrogate), V::Set16(-1))

// Encodes the eight plain units `units` (the eight before them in `prev`) into `out`;
// returns the bytes written (at most 24; up to 28 are stored).
QOR_KERNEL unsigned EncodeBlock(__m128i prev, __m128i units, char* out) {
  QOR_ENCODE_BODY(QorVector128, prev, units);
  const auto lengths = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(wide, three)));
  const unsigned firstIndex = GroupIndex(lengths, 0);
  const unsigned secondIndex = GroupIndex(lengths, 4);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(_mm_unpacklo_epi16(pairs, last), PackShuffle(firstIndex)));
  const unsigned written = kPack.lengths[firstIndex];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written),
                   _mm_shuffle_epi8(_mm_unpackhi_epi16(pairs, last), PackShuffle(secondIndex)));
  return written + kPack.lengths[secondIndex];
}

// The same for sixteen units in one register (the sixteen before them in `prev`); returns
// the bytes written (at most 48; up to 52 are stored).
QOR_KERNEL_AVX2 unsigned EncodeBlockAvx2(__m256i prev, __m256i units, char* out) {
  QOR_ENCODE_BODY(QorVector256, prev, units);
  // Per 128-bit half, as for eight units.
  const auto lengths = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(wide, three)));
  const unsigned index[4] = {GroupIndex(lengths & 0xFFFF, 0), GroupIndex(lengths & 0xFFFF, 4),
                             GroupIndex(lengths >> 16, 0), GroupIndex(lengths >> 16, 4)};
  // Units 0..3 and 8..11 in one register, 4..7 and 12..15 in the other.
  const __m256i lower =
      _mm256_shuffle_epi8(_mm256_unpacklo_epi16(pairs, last),
                          _mm256_inserti128_si256(_mm256_castsi128_si256(PackShuffle(index[0])),
                                                  PackShuffle(index[2]), 1));
  const __m256i upper =
      _mm256_shuffle_epi8(_mm256_unpackhi_epi16(pairs, last),
                          _mm256_inserti128_si256(_mm256_castsi128_si256(PackShuffle(index[1])),
                                                  PackShuffle(index[3]), 1));
  char* put = out;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(put), _mm256_castsi256_si128(lower));
  put += kPack.lengths[index[0]];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(put), _mm256_castsi256_si128(upper));
  put += kPack.lengths[index[1]];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(put), _mm256_extracti128_si256(lower, 1));
  put += kPack.lengths[index[2]];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(put), _mm256_extracti128_si256(upper, 1));
  put += kPack.lengths[index[3]];
  return static_cast<unsigned>(put - out);
}

}  // namespace

// The block loop, once for each instruction set.
#define QOR_BLOCKS_AVX2 0
#include "QorNarrowBlocks.inc"
#undef QOR_BLOCKS_AVX2
#define QOR_BLOCKS_AVX2 1
#include "QorNarrowBlocks.inc"
#undef QOR_BLOCKS_AVX2

QorNarrowBlocksFunction QorNarrowBlocksAt(int level) {
  return QorBlocksOfLevel(level, NarrowBlocksSse41, NarrowBlocksAvx2);
}

#else

QorNarrowBlocksFunction QorNarrowBlocksAt(int) { return nullptr; }

#endif

QorNarrowBlocksFunction gQorNarrowBlocks = QorNarrowBlocksAt(QorBestBlocksLevel());
