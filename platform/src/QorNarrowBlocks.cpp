// UTF-16 to UTF-8 eight units at a time, without a branch per character: every unit gets its
// (up to three) bytes in a 32-bit lane, and the bytes of four lanes are packed together by a
// shuffle chosen by their lengths. A surrogate pair gives two bytes from each of its units.
#include <array>
#include <cstdint>

#include "QorTextBlocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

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

#define QOR_KERNEL __attribute__((always_inline, target("sse4.1,popcnt"))) inline

QOR_KERNEL __m128i Load(const char16_t* text) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
}

QOR_KERNEL __m128i Set16(int value) { return _mm_set1_epi16(static_cast<short>(value)); }

// Lanes of `units` whose bits under `mask` equal `value`.
QOR_KERNEL __m128i Matches(__m128i units, int mask, int value) {
  return _mm_cmpeq_epi16(_mm_and_si128(units, Set16(mask)), Set16(value));
}

// Bit k set when unit k of the eight is a high (low) surrogate.
QOR_KERNEL unsigned Mask8(__m128i lanes) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lanes, _mm_setzero_si128())));
}

// Packs the lanes of one group of four (their lengths in `index`) to `out`; returns the
// bytes written (sixteen are stored whatever their number).
QOR_KERNEL unsigned PackGroup(__m128i lanes, unsigned index, char* out) {
  const __m128i shuffle =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffles[index].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lanes, shuffle));
  return kPack.lengths[index];
}

// Encodes the eight plain units `units` (the eight before them in `prev`) into `out`;
// returns the bytes written (at most 24; up to 28 are stored).
QOR_KERNEL unsigned EncodeBlock(__m128i prev, __m128i units, char* out) {
  const __m128i ascii = Matches(units, 0xFF80, 0);
  const __m128i twoBytes = Matches(units, 0xF800, 0);
  const __m128i surrogate = Matches(units, 0xF800, 0xD800);
  const __m128i high = Matches(units, 0xFC00, 0xD800);
  const __m128i low = Matches(units, 0xFC00, 0xDC00);
  const __m128i six = Set16(0x3F);
  const __m128i mark = Set16(0x80);
  const __m128i last = _mm_or_si128(_mm_and_si128(units, six), mark);
  const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(units, 6), six), mark);
  // A high surrogate gives the first two bytes of its character, from the plane and the
  // next six bits; its low surrogate the last two, from the two bits of the high one left.
  const __m128i plane = _mm_add_epi16(_mm_and_si128(units, Set16(0x3FF)), Set16(0x40));
  const __m128i before = _mm_alignr_epi8(units, prev, 14);
  __m128i first = _mm_or_si128(_mm_srli_epi16(units, 12), Set16(0xE0));
  first = _mm_blendv_epi8(first, _mm_or_si128(_mm_srli_epi16(units, 6), Set16(0xC0)), twoBytes);
  first = _mm_blendv_epi8(first, units, ascii);
  first = _mm_blendv_epi8(first, _mm_or_si128(_mm_srli_epi16(plane, 8), Set16(0xF0)), high);
  first = _mm_blendv_epi8(
      first,
      _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(before, Set16(3)), 4), mark),
                   _mm_and_si128(_mm_srli_epi16(units, 6), Set16(0x0F))),
      low);
  __m128i second = _mm_blendv_epi8(middle, last, twoBytes);
  second = _mm_blendv_epi8(second, last, low);
  second = _mm_blendv_epi8(second, _mm_or_si128(_mm_and_si128(_mm_srli_epi16(plane, 2), six), mark),
                           high);
  const __m128i pairs = _mm_or_si128(first, _mm_slli_epi16(second, 8));
  const __m128i lanesLow = _mm_unpacklo_epi16(pairs, last);
  const __m128i lanesHigh = _mm_unpackhi_epi16(pairs, last);
  // Bits 0..7: two bytes or more; bits 8..15: three bytes.
  const __m128i three = _mm_andnot_si128(_mm_or_si128(twoBytes, surrogate),
                                         _mm_cmpeq_epi16(ascii, _mm_setzero_si128()));
  const auto lengths = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(ascii, _mm_setzero_si128()), three)));
  const unsigned firstIndex = (lengths & 0x0F) | ((lengths >> 4) & 0xF0);
  const unsigned secondIndex = ((lengths >> 4) & 0x0F) | ((lengths >> 8) & 0xF0);
  const unsigned written = PackGroup(lanesLow, firstIndex, out);
  return written + PackGroup(lanesHigh, secondIndex, out + written);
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
