#include "QorUnicodeString.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QorBSTR.h"
#include "QorResult.h"
#include "QorTestHooks.h"
#include "QorTextBlocks.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // an invalid byte b travels as U+DC00 + b

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at `bytes` (its code point in `codePoint`), or 0
// when the bytes there do not start one: overlong forms, encoded surrogates and values past
// U+10FFFF are not well formed.
std::size_t DecodeSequence(const unsigned char* bytes, std::size_t available, char32_t& codePoint) {
  const unsigned char lead = bytes[0];
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  if (available < length || bytes[1] < secondLow || bytes[1] > secondHigh) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(bytes[i])) {
      return 0;
    }
    codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
  }
  return length;
}

std::u16string FromNarrow(const char* narrow) {
  return narrow == nullptr ? std::u16string() : QorNarrowToWide(narrow, std::strlen(narrow));
}

// ---- ASCII runs, sixteen bytes (eight UTF-16 units) at a time where the machine can ------

// The two functions below store whole blocks: units past the ASCII run may be written with
// values that the caller then overwrites or drops. Their callers give room for one unit (or
// byte) per byte (or unit) of the text, so no block reaches past it.

// Widens the ASCII bytes at the start of `bytes` into `out`; returns how many there were.
std::size_t WidenAsciiRun(const unsigned char* bytes, std::size_t length, char16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const auto widen = [&](std::size_t at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(block, zero));
    return static_cast<unsigned>(_mm_movemask_epi8(block));
  };
  for (; i + 16 <= length; i += 16) {
    if (const unsigned high = widen(i)) return i + __builtin_ctz(high);
  }
  // The last few bytes as the block that ends with them; its start is known to be ASCII.
  if (i > 0 && i < length) {
    const std::size_t start = length - 16;
    const unsigned high = widen(start) >> (i - start);
    return high ? i + __builtin_ctz(high) : length;
  }
  // A short text (a file's name) as eight or four bytes and the eight or four that end it.
  if (i == 0 && length >= 4) {
    const bool eight = length >= 8;
    const std::size_t step = eight ? 8 : 4;
    const auto widenShort = [&](std::size_t at) {
      __m128i block;
      if (eight) {
        block = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(block, zero));
      } else {
        std::uint32_t four;
        std::memcpy(&four, bytes + at, sizeof four);
        block = _mm_cvtsi32_si128(static_cast<int>(four));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(block, zero));
      }
      return static_cast<unsigned>(_mm_movemask_epi8(block)) & ((1u << step) - 1);
    };
    if (const unsigned high = widenShort(0)) return __builtin_ctz(high);
    if (length == step) return length;
    const std::size_t start = length - step;
    const unsigned high = widenShort(start) >> (step - start);
    return high ? step + __builtin_ctz(high) : length;
  }
#endif
  for (; i < length && bytes[i] < 0x80; ++i) out[i] = bytes[i];
  return i;
}

// Narrows the units below U+0080 at the start of `text` into `out`; returns how many there
// were.
std::size_t NarrowAsciiRun(const char16_t* text, std::size_t length, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  // Bit 2k (and 2k + 1) set when unit k of the sixteen is not ASCII.
  const auto narrow = [&](std::size_t at) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(first, second));
    const auto ascii = [&](__m128i block) {
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, high), zero)));
    };
    return ~(ascii(first) | (ascii(second) << 16));
  };
  for (; i + 16 <= length; i += 16) {
    if (const unsigned other = narrow(i)) return i + __builtin_ctz(other) / 2;
  }
  if (i > 0 && i < length) {
    const std::size_t start = length - 16;
    const unsigned other = narrow(start) >> (2 * (i - start));
    return other ? i + __builtin_ctz(other) / 2 : length;
  }
  // A short text (a file's name) as eight or four units and the eight or four that end it.
  if (i == 0 && length >= 4) {
    const bool eight = length >= 8;
    const std::size_t step = eight ? 8 : 4;
    const auto narrowShort = [&](std::size_t at) {
      const __m128i block = eight ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at))
                                  : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + at));
      const __m128i bytes = _mm_packus_epi16(block, zero);
      if (eight) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), bytes);
      } else {
        const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(out + at, &four, sizeof four);
      }
      const auto ascii = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, high), zero)));
      return ~ascii & ((1u << (2 * step)) - 1);
    };
    if (const unsigned other = narrowShort(0)) return __builtin_ctz(other) / 2;
    if (length == step) return length;
    const std::size_t start = length - step;
    const unsigned other = narrowShort(start) >> (2 * (step - start));
    return other ? step + __builtin_ctz(other) / 2 : length;
  }
#endif
  for (; i < length && text[i] < 0x80; ++i) out[i] = static_cast<char>(text[i]);
  return i;
}

// How many units the text starts with for which `(unit & kMask) == kValue` is `kKeep`,
// eight at a time where the machine has SSE2.
template <char16_t kMask, char16_t kValue, bool kKeep>
std::size_t LeadingUnits(const char16_t* text, std::size_t length) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi16(static_cast<short>(kMask));
  const __m128i value = _mm_set1_epi16(static_cast<short>(kValue));
  for (; i + 8 <= length; i += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const auto equal = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, mask), value)));
    const unsigned stops = kKeep ? ~equal & 0xFFFFu : equal;
    if (stops != 0) return i + __builtin_ctz(stops) / 2;
  }
#endif
  while (i < length && ((text[i] & kMask) == kValue) == kKeep) ++i;
  return i;
}

// How many units below U+0080 the text starts with.
std::size_t AsciiUnits(const char16_t* text, std::size_t length) {
  return LeadingUnits<0xFF80, 0, true>(text, length);
}

// How many units the text starts with before its first surrogate.
std::size_t NoSurrogates(const char16_t* text, std::size_t length) {
  return LeadingUnits<0xF800, 0xD800, false>(text, length);
}

// UTF-8 (invalid bytes escaped) to UTF-16 of the characters that begin before `stop` (they
// may reach past it, up to `length`), from `i`, into `out`; returns where it stopped.
std::size_t WidenRange(const unsigned char* bytes, std::size_t length, std::size_t i,
                       std::size_t stop, char16_t*& out) {
  while (i < stop) {
    const std::size_t run = WidenAsciiRun(bytes + i, stop - i, out);
    i += run;
    out += run;
    if (i == stop) break;
    // The other characters up to the next ASCII byte; two- and three-byte sequences whose
    // lead byte admits every continuation byte are decoded here, the rest by the exact decoder.
    do {
      const unsigned char lead = bytes[i];
      if (lead >= 0xC2 && lead <= 0xDF && i + 1 < length && IsContinuation(bytes[i + 1])) {
        *out++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
        i += 2;
        continue;
      }
      if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && i + 2 < length &&
          IsContinuation(bytes[i + 1]) && IsContinuation(bytes[i + 2])) {
        *out++ = static_cast<char16_t>(((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) |
                                       (bytes[i + 2] & 0x3F));
        i += 3;
        continue;
      }
      char32_t codePoint = 0;
      std::size_t consumed = DecodeSequence(bytes + i, length - i, codePoint);
      if (consumed == 0) {
        codePoint = kEscapeBase + lead;
        consumed = 1;
      }
      if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (codePoint >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
      } else {
        *out++ = static_cast<char16_t>(codePoint);
      }
      i += consumed;
    } while (i < stop && bytes[i] >= 0x80);
  }
  return i;
}

// Text shorter than this never meets the block conversion (its call would cost more than it
// saves).
constexpr std::size_t kBlocksMinimum = 64;

// UTF-8 (invalid bytes escaped) to UTF-16 into `out`, which holds at least `length` units
// (no byte gives more than one unit, four bytes give two). Returns the units written.
std::size_t Widen(const unsigned char* bytes, std::size_t length, char16_t* out) {
  char16_t* const start = out;
  std::size_t i = 0;
  if (const QorWidenBlocksFunction blocks = gQorWidenBlocks;
      blocks != nullptr && length >= kBlocksMinimum) {
    while (i + kBlocksMinimum <= length) {
      i = blocks(bytes, length, i, out);
      // The exact code takes the block that stopped them, then the bytes up to one that is no
      // continuation byte, where the blocks can start again.
      i = WidenRange(bytes, length, i, std::min(i + 16, length), out);
      while (i < length && IsContinuation(bytes[i])) i = WidenRange(bytes, length, i, i + 1, out);
    }
  }
  WidenRange(bytes, length, i, length, out);
  return static_cast<std::size_t>(out - start);
}

// What one wide character (one unit, or a surrogate pair) becomes in narrow form.
enum class WideKind { kPlain, kEscapedByte, kNone };

WideKind Classify(const char16_t* text, std::size_t length, std::size_t i, char32_t& codePoint,
                  std::size_t& units) {
  const char16_t unit = text[i];
  units = 1;
  codePoint = unit;
  if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
    codePoint = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    units = 2;
    return WideKind::kPlain;
  }
  if (IsEscapedByte(unit)) return WideKind::kEscapedByte;
  if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) return WideKind::kNone;
  return WideKind::kPlain;
}

std::size_t EncodeUtf8(char32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

// The narrow length of `text`, and whether it holds escaped bytes; false when a lone
// surrogate gives it no narrow form.
bool MeasureNarrow(const char16_t* text, std::size_t length, std::size_t& bytes, bool& escaped) {
  bytes = 0;
  escaped = false;
  for (std::size_t i = 0; i < length;) {
    const std::size_t run = AsciiUnits(text + i, length - i);
    bytes += run;
    i += run;
    if (i == length) break;
    char32_t codePoint = 0;
    std::size_t units = 0;
    switch (Classify(text, length, i, codePoint, units)) {
      case WideKind::kNone:
        return false;
      case WideKind::kEscapedByte:
        escaped = true;
        ++bytes;
        break;
      case WideKind::kPlain:
        bytes += codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        break;
    }
    i += units;
  }
  return true;
}

}  // namespace

std::u16string QorNarrowToWide(const char* text, std::size_t length) {
  std::u16string wide;
  if (text == nullptr) {
    return wide;
  }
  wide.resize(length);
  wide.resize(Widen(reinterpret_cast<const unsigned char*>(text), length, wide.data()));
  // Text of mostly multi-byte characters would keep up to three times the room it needs.
  if (wide.size() < length - length / 4) {
    wide.shrink_to_fit();
  }
  return wide;
}

std::size_t QorNarrowToWideInto(const char* text, std::size_t length, char16_t* out) noexcept {
  return text == nullptr ? 0 : Widen(reinterpret_cast<const unsigned char*>(text), length, out);
}

namespace {

// The units kept free between those being written and the bytes still to be widened in the
// same string. No conversion has written more units than it has taken bytes, so the next
// store starts at least this gap's bytes (and the line's) below the next byte to read; the
// gap covers the whole blocks stored past the last unit kept (at most 32 units) and the
// bytes read again behind the one reached (at most 15).
constexpr std::size_t kInPlaceGap = 128;
constexpr std::size_t kInPlaceLine = 64;

std::size_t InPlaceUnits(std::size_t length) { return length + kInPlaceGap + kInPlaceLine / 2; }

// The string holding `units` units of `capacity`: itself, shortened, or an exact copy where
// it would keep much more room than it needs.
BSTR KeepUnits(BSTR wide, std::uint32_t units, std::uint32_t capacity) noexcept {
  if (units >= capacity - capacity / 4) {
    QorTruncateString(wide, units);
    return wide;
  }
  BSTR exact = QorAllocString(wide, units);
  QorFreeString(wide);
  return exact;
}

}  // namespace

BSTR QorAllocStringForNarrow(std::uint32_t length, char*& bytes) noexcept {
  bytes = nullptr;
  if (length > 0x7FFFFFFFu - InPlaceUnits(0)) {
    return nullptr;
  }
  const auto units = static_cast<std::uint32_t>(InPlaceUnits(length));
  BSTR wide = QorAllocStringUnfilled(units);
  if (wide == nullptr) {
    return nullptr;
  }
  // At the top of the string's room, from a cache line (the system copies into such memory
  // fastest), so that every unit written stays below the bytes still to be read.
  auto* top = reinterpret_cast<char*>(wide + units) - length;
  bytes = top - reinterpret_cast<std::uintptr_t>(top) % kInPlaceLine;
  return wide;
}

BSTR QorWidenInPlace(BSTR wide, const char* bytes, std::size_t length) noexcept {
  const std::uint32_t capacity = QorStringLength(wide);
  const auto written = static_cast<std::uint32_t>(
      Widen(reinterpret_cast<const unsigned char*>(bytes), length, wide));
  return KeepUnits(wide, written, capacity);
}

BSTR QorNarrowToBSTR(const char* text, std::size_t length) noexcept {
  if (length > 0x7FFFFFFFu) {
    return nullptr;
  }
  const auto units = static_cast<std::uint32_t>(length);
  BSTR wide = QorAllocStringUnfilled(units);
  if (wide == nullptr || length == 0) {
    return wide;
  }
  const auto written =
      static_cast<std::uint32_t>(Widen(reinterpret_cast<const unsigned char*>(text), length, wide));
  return KeepUnits(wide, written, units);
}

bool QorWideToNarrow(const char16_t* text, std::size_t length, std::string& out) {
  out.clear();
  if (text == nullptr) {
    return true;
  }
  // Most text is ASCII: one byte a unit is room enough up to the first other character.
  out.resize(length);
  const std::size_t ascii = NarrowAsciiRun(text, length, out.data());
  if (ascii == length) {
    return true;
  }
  std::size_t bytes = 0;
  bool escaped = false;
  if (!MeasureNarrow(text + ascii, length - ascii, bytes, escaped)) {
    out.clear();
    return false;
  }
  out.resize(ascii + bytes);
  char* narrow = out.data() + ascii;
  for (std::size_t i = ascii; i < length;) {
    const std::size_t run = NarrowAsciiRun(text + i, length - i, narrow);
    i += run;
    narrow += run;
    if (i == length) break;
    char32_t codePoint = 0;
    std::size_t units = 0;
    if (Classify(text, length, i, codePoint, units) == WideKind::kEscapedByte)
      *narrow++ = static_cast<char>(codePoint - kEscapeBase);
    else
      narrow += EncodeUtf8(codePoint, narrow);
    i += units;
  }
  // Escaped bytes next to each other (or to a lead byte) may spell a valid sequence, which
  // reads back as other text: such text has no narrow form of its own.
  if (escaped && QorNarrowToWide(out.data(), out.size()) != std::u16string_view(text, length)) {
    out.clear();
    return false;
  }
  return true;
}

bool QorIsPlainWide(const char16_t* text, std::size_t length) noexcept {
  for (std::size_t i = 0; i < length;) {
    i += NoSurrogates(text + i, length - i);
    if (i == length) break;
    char32_t codePoint = 0;
    std::size_t units = 0;
    if (Classify(text, length, i, codePoint, units) != WideKind::kPlain) return false;
    i += units;
  }
  return true;
}

bool QorWideToNarrowPiece(const char16_t* text, std::size_t length, char* out, std::size_t capacity,
                          std::size_t& taken, std::size_t& written) noexcept {
  std::size_t i = 0;
  std::size_t put = 0;
  if (gQorNarrowBlocks != nullptr && length >= kBlocksMinimum) {
    // The blocks may fill the room only as far as the loop below would: a character is
    // taken while four bytes are left.
    char* end = out;
    i = gQorNarrowBlocks(text, length, 0, end, out + capacity - std::min<std::size_t>(capacity, 3));
    put = static_cast<std::size_t>(end - out);
  }
  bool plain = true;
  // Room for one more character of at most four bytes.
  while (i < length && put + 4 <= capacity) {
    const std::size_t run =
        NarrowAsciiRun(text + i, std::min(length - i, capacity - put - 3), out + put);
    i += run;
    put += run;
    if (i == length || put + 4 > capacity) break;
    if (text[i] < 0x80) continue;
    char32_t codePoint = 0;
    std::size_t units = 0;
    if (Classify(text, length, i, codePoint, units) != WideKind::kPlain) {
      plain = false;
      break;
    }
    put += EncodeUtf8(codePoint, out + put);
    i += units;
  }
  taken = i;
  written = put;
  return plain;
}

bool QorSetTextBlocksForTest(int level) {
  if (level < 0) level = QorBestBlocksLevel();
  if (level > 0 && !QorMachineHasBlocks(level)) return false;
  gQorWidenBlocks = QorWidenBlocksAt(level);
  gQorNarrowBlocks = QorNarrowBlocksAt(level);
  return true;
}

QorUnicodeString::QorUnicodeString() = default;
QorUnicodeString::QorUnicodeString(const char* narrow) : text_(FromNarrow(narrow)) {}
QorUnicodeString::QorUnicodeString(std::u16string_view text) : text_(text) {}
QorUnicodeString::QorUnicodeString(const QorUnicodeString& other) : text_(other.text_) {}
QorUnicodeString::QorUnicodeString(QorUnicodeString&& other) noexcept
    : text_(std::move(other.text_)), narrow_(std::move(other.narrow_)) {
  other.text_.clear();
}
QorUnicodeString::~QorUnicodeString() = default;

QorUnicodeString& QorUnicodeString::operator=(const QorUnicodeString& other) {
  if (this != &other) {
    text_ = other.text_;
    Invalidate();
  }
  return *this;
}

QorUnicodeString& QorUnicodeString::operator=(QorUnicodeString&& other) noexcept {
  if (this != &other) {
    text_ = std::move(other.text_);
    narrow_ = std::move(other.narrow_);
    other.text_.clear();
  }
  return *this;
}

QorUnicodeString& QorUnicodeString::operator=(const char* narrow) {
  text_ = FromNarrow(narrow);
  Invalidate();
  return *this;
}

QorUnicodeString& QorUnicodeString::Append(const QorUnicodeString& other) {
  text_ += other.text_;
  Invalidate();
  return *this;
}

HRESULT QorUnicodeString::AppendWChar(const OLECHAR* text, int length) {
  if (length <= 0) return S_OK;
  if (text == nullptr) return E_POINTER;
  try {
    text_.append(text, static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  Invalidate();
  return S_OK;
}

HRESULT QorUnicodeString::Reserve(int length) {
  try {
    if (length > 0) text_.reserve(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void QorUnicodeString::Truncate(int length) {
  if (length < 0) length = 0;
  if (static_cast<std::size_t>(length) >= text_.size()) return;
  text_.resize(static_cast<std::size_t>(length));
  Invalidate();
}

QorUnicodeString& QorUnicodeString::operator+=(const QorUnicodeString& other) {
  return Append(other);
}

QorUnicodeString& QorUnicodeString::operator+=(const char* narrow) {
  text_ += FromNarrow(narrow);
  Invalidate();
  return *this;
}

bool QorUnicodeString::operator==(const QorUnicodeString& other) const {
  // The units as bytes: the character-wise comparison of the string would take one at a time.
  return text_.size() == other.text_.size() &&
         std::memcmp(text_.data(), other.text_.data(), text_.size() * sizeof(char16_t)) == 0;
}
bool QorUnicodeString::operator==(const char* narrow) const {
  if (narrow == nullptr) {
    return text_.empty();
  }
  // ASCII text compares unit by unit; only other text is converted first.
  std::size_t i = 0;
  for (; narrow[i] != '\0' && static_cast<unsigned char>(narrow[i]) < 0x80; ++i) {
    if (i >= text_.size() || text_[i] != static_cast<char16_t>(narrow[i])) {
      return false;
    }
  }
  if (narrow[i] == '\0') {
    return i == text_.size();
  }
  return text_ == FromNarrow(narrow);
}
bool QorUnicodeString::operator!=(const QorUnicodeString& other) const { return !(*this == other); }
bool QorUnicodeString::operator!=(const char* narrow) const { return !(*this == narrow); }

HRESULT QorUnicodeString::BuildFromBSTR(const BSTR& text) {
  return BuildFromWChar(text == nullptr ? u"" : text, static_cast<int>(QorStringLength(text)));
}

HRESULT QorUnicodeString::BuildFromWChar(const OLECHAR* text, int length) {
  if (text == nullptr) {
    if (length > 0) {
      return E_POINTER;
    }
    text = u"";
  }
  try {
    if (length < 0) {
      text_.assign(text);
    } else {
      text_.assign(text, static_cast<std::size_t>(length));
    }
  } catch (const std::bad_alloc&) {
    text_.clear();
    Invalidate();
    return E_OUTOFMEMORY;
  }
  Invalidate();
  return S_OK;
}

HRESULT QorUnicodeString::BuildFromNarrow(const char* text, std::size_t length) {
  if (text == nullptr) {
    length = 0;
  }
  try {
    // A narrow text never takes more units than it has bytes.
    text_.resize(length);
  } catch (const std::bad_alloc&) {
    text_.clear();
    Invalidate();
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    text_.clear();
    Invalidate();
    return E_OUTOFMEMORY;
  }
  text_.resize(QorNarrowToWideInto(text, length, text_.data()));
  Invalidate();
  return S_OK;
}

BSTR QorUnicodeString::ConvertToBSTR() const {
  return QorAllocString(text_.data(), static_cast<std::uint32_t>(text_.size()));
}

void QorUnicodeString::ConvertToWChar(OLECHAR* buffer) const {
  if (buffer != nullptr) {
    text_.copy(buffer, text_.size());
    buffer[text_.size()] = 0;
  }
}

const OLECHAR* QorUnicodeString::ConvertToUCChar() const { return text_.c_str(); }

bool QorUnicodeString::EnsureNarrow() const {
  try {
    if (!narrow_) narrow_ = std::make_unique<NarrowCache>();
    if (!narrow_->valid) {
      narrow_->narrowable = QorWideToNarrow(text_.data(), text_.size(), narrow_->text);
      narrow_->valid = true;
    }
  } catch (const std::bad_alloc&) {
    if (narrow_) narrow_->text.clear();
    return false;
  }
  return narrow_->narrowable;
}

const char* QorUnicodeString::CastToCharPtr() const {
  return EnsureNarrow() ? narrow_->text.c_str() : "";
}
const char* QorUnicodeString::ConvertToChar() const { return CastToCharPtr(); }
bool QorUnicodeString::IsNarrowable() const { return EnsureNarrow(); }
bool QorUnicodeString::HasEmbeddedNul() const {
  // Paths are checked before every system call: four units at a time.
  const char16_t* unit = text_.data();
  std::size_t left = text_.size();
  for (; left >= 4; unit += 4, left -= 4) {
    std::uint64_t word;
    std::memcpy(&word, unit, sizeof word);
    if (((word - 0x0001000100010001u) & ~word & 0x8000800080008000u) != 0) {
      return true;
    }
  }
  for (; left > 0; ++unit, --left) {
    if (*unit == 0) {
      return true;
    }
  }
  return false;
}

int QorUnicodeString::GetLengthInChar() const { return static_cast<int>(text_.size()); }
int QorUnicodeString::GetLengthInByte() const {
  return EnsureNarrow() ? static_cast<int>(narrow_->text.size()) : 0;
}

int QorUnicodeString::ReplaceAll(const QorUnicodeString& from, const QorUnicodeString& to) {
  if (from.text_.empty()) {
    return 0;
  }
  std::u16string result;
  int count = 0;
  std::size_t done = 0;
  for (std::size_t found = text_.find(from.text_); found != std::u16string::npos;
       found = text_.find(from.text_, done)) {
    result.append(text_, done, found - done).append(to.text_);
    done = found + from.text_.size();
    ++count;
  }
  if (count > 0) {
    result.append(text_, done, std::u16string::npos);
    text_ = std::move(result);
    Invalidate();
  }
  return count;
}

int QorUnicodeString::SearchSubString(const QorUnicodeString& text, int start, int mode) const {
  if (start < 0) {
    start = 0;
  }
  if (static_cast<std::size_t>(start) > text_.size()) {
    return -1;
  }
  std::size_t found = std::u16string::npos;
  if (mode == 0 || mode == 1) {
    found = text_.find(text.text_, static_cast<std::size_t>(start));
  } else if (mode == 2) {
    found = text_.rfind(text.text_);
    if (found != std::u16string::npos && found < static_cast<std::size_t>(start)) {
      found = std::u16string::npos;
    }
  }
  return found == std::u16string::npos ? -1 : static_cast<int>(found);
}

QorUnicodeString QorUnicodeString::SubString(int start, int length) const {
  const std::size_t size = text_.size();
  const std::size_t from = start < 0 ? 0 : std::min(static_cast<std::size_t>(start), size);
  const std::size_t count = length < 0 ? std::u16string::npos : static_cast<std::size_t>(length);
  QorUnicodeString result;
  result.text_ = text_.substr(from, count);
  return result;
}

std::uint32_t QorUnicodeString::ComputeHashKey() const { return ComputeHashKey(text_); }

std::uint32_t QorUnicodeString::ComputeHashKey(std::u16string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char16_t unit : text) {
    hash = (hash ^ (unit & 0xFFu)) * 16777619u;
    hash = (hash ^ (unit >> 8)) * 16777619u;
  }
  return hash;
}

void QorUnicodeString::Invalidate() {
  // The block stays for the next narrow form; its text goes now.
  if (narrow_) {
    narrow_->text.clear();
    narrow_->valid = false;
    narrow_->narrowable = false;
  }
}
