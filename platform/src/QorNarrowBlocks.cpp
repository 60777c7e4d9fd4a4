// UTF-16 to UTF-8 eight units at a time, without a branch per character: every unit gets its
// (up to three) bytes in a 32-bit lane, and the bytes of four lanes are packed together by a
// shuffle chosen by their lengths. A surrogate pair gives two bytes from each of its units.
#include <algorithm>
#include <array>
#include <cstdint>

#include "QorTextBlocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include "QorTextVectors.h"

namespace {

// By the lengths of four lanes (bit k: lane k is ASCII, bit 4 + k: it has at most two
// bytes), the shuffle that packs their bytes together, and how many there are. A lane holds
// the lead byte of a three-byte character in its byte 0 and the last two bytes of any
// character in its bytes 2 and 3; one of one byte is its byte 3.
struct PackTable {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffles{};
  std::array<std::uint8_t, 256> lengths{};
};

constexpr PackTable MakePackTable() {
  PackTable table;
  for (unsigned index = 0; index < 256; ++index) {
    unsigned slot = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      const unsigned bytes = 3 - ((index >> lane) & 1) - ((index >> (lane + 4)) & 1);
      if (bytes == 3) table.shuffles[index][slot++] = static_cast<std::uint8_t>(4 * lane);
      for (unsigned byte = 4 - std::min(bytes, 2u); byte < 4; ++byte)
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

// Lanes of `units` equal to `value`.
QOR_KERNEL __m128i Equals(__m128i units, int value) { return _mm_cmpeq_epi16(units, Set16(value)); }

QOR_KERNEL_AVX2 __m256i Equals(__m256i units, int value) {
  return _mm256_cmpeq_epi16(units, _mm256_set1_epi16(static_cast<short>(value)));
}

// Bit k set when unit k of the eight is a high (low) surrogate.
QOR_KERNEL unsigned Mask8(__m128i lanes) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lanes, _mm_setzero_si128())));
}

QOR_KERNEL __m128i PackShuffle(unsigned index) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffles[index].data()));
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

// The bytes of each unit of a block of plain text in 16-bit lanes: the lead byte of a
// three-byte character in `head`, the last two bytes of a character (or its one byte, in the
// upper half) in `tail`, and which units are ASCII (`ascii`) and which have at most two
// bytes (`short2`). A surrogate pair gives two bytes from each unit: the high one those of
// the plane and the next six bits, the low one its ten bits and the two of the high one left.
// The tail is first taken as that of a three-byte character and then mended for the others.
#define QOR_ENCODE_BODY(V, prev, units)                                                            \
  const auto top5 = V::And(units, V::Set16(0xF800));                                               \
  const auto upTo7FF = Equals(top5, 0);                                                            \
  const auto surrogate = Equals(top5, 0xD800);                                                     \
  const auto ascii = Matches(units, 0xFF80, 0);                                                    \
  const auto high = Matches(units, 0xFC00, 0xD800);                                                \
  const auto low = Matches(units, 0xFC00, 0xDC00);                                                 \
  const auto twelve = V::And(units, V::Set16(0x0FFF));                                             \
  const auto shifted = V::Shl16(twelve, 8);                                                        \
  auto tail =                                                                                      \
      V::Or(V::And(V::Or(shifted, V::Shr16(twelve, 6)), V::Set16(0x3F3F)), V::Set16(0x8080));      \
  tail = V::Or(tail, V::And(upTo7FF, V::Set16(0x40)));                                             \
  tail = V::Blend(tail, shifted, ascii);                                                           \
  tail = V::Xor(                                                                                   \
      tail, V::And(low, V::Shl16(V::AndNot(V::template Before<2>(units, prev), V::Set16(3)), 4))); \
  const auto plane = V::Add16(V::And(units, V::Set16(0x3FF)), V::Set16(0x40));                     \
  tail = V::Blend(tail,                                                                            \
                  V::Or(V::And(V::Or(V::Shr16(plane, 8), V::Shl16(plane, 6)), V::Set16(0x3F07)),   \
                        V::Set16(0x80F0)),                                                         \
                  high);                                                                           \
  const auto head = V::Or(V::Shr16(units, 12), V::Set16(0xE0));                                    \
  const auto short2 = V::Or(upTo7FF, surrogate)

// Bytes of two registers of 16-bit masks in the order of the pack table's indices: per
// 128-bit lane the four first units' bits of `a`, then of `b`, then the four last units'.
#define QOR_GROUP_ORDER 0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15

// Encodes the eight plain units `units` (the eight before them in `prev`) into `out`;
// returns the bytes written (at most 24; up to 28 are stored).
QOR_KERNEL unsigned EncodeBlock(__m128i prev, __m128i units, char* out) {
  QOR_ENCODE_BODY(QorVector128, prev, units);
  const auto order = _mm_setr_epi8(QOR_GROUP_ORDER);
  const auto groups = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_shuffle_epi8(_mm_packs_epi16(ascii, short2), order)));
  const unsigned firstIndex = groups & 0xFF;
  const unsigned secondIndex = groups >> 8;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(_mm_unpacklo_epi16(head, tail), PackShuffle(firstIndex)));
  const unsigned written = kPack.lengths[firstIndex];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written),
                   _mm_shuffle_epi8(_mm_unpackhi_epi16(head, tail), PackShuffle(secondIndex)));
  return written + kPack.lengths[secondIndex];
}

// The same for sixteen units in one register (the sixteen before them in `prev`); returns
// the bytes written (at most 48; up to 52 are stored).
QOR_KERNEL_AVX2 unsigned EncodeBlockAvx2(__m256i prev, __m256i units, char* out) {
  QOR_ENCODE_BODY(QorVector256, prev, units);
  const auto order = _mm256_setr_epi8(QOR_GROUP_ORDER, QOR_GROUP_ORDER);
  // One byte a group: units 0..3, 4..7, 8..11, 12..15.
  const auto groups = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_shuffle_epi8(_mm256_packs_epi16(ascii, short2), order)));
  const unsigned index[4] = {groups & 0xFF, (groups >> 8) & 0xFF, (groups >> 16) & 0xFF,
                             groups >> 24};
  // Units 0..3 and 8..11 in one register, 4..7 and 12..15 in the other.
  const __m256i lower =
      _mm256_shuffle_epi8(_mm256_unpacklo_epi16(head, tail),
                          _mm256_inserti128_si256(_mm256_castsi128_si256(PackShuffle(index[0])),
                                                  PackShuffle(index[2]), 1));
  const __m256i upper =
      _mm256_shuffle_epi8(_mm256_unpackhi_epi16(head, tail),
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
