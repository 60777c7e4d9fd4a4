/*
 * Decoding walks the bytes in twos and turns what cannot stand as a plain unit into escapes;
 * encoding walks the units and turns escapes back into bytes. Both append to `out` and keep what
 * it held. A caller that decodes in pieces passes the bytes not taken again, ahead of the next
 * ones, and sets `final` with the last piece.
 */
#include "QorUtf16Text.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// A lone unit in the range of the escapes would read back as two bytes of its own.
bool IsEscape(char16_t unit) { return unit >= kEscapeBase && unit <= kEscapeBase + 0xFF; }

char16_t UnitAt(const unsigned char* bytes, bool bigEndian) {
  return static_cast<char16_t>(bigEndian ? bytes[0] << 8 | bytes[1] : bytes[1] << 8 | bytes[0]);
}

void EscapeBytes(const unsigned char* bytes, std::size_t count, std::u16string& out) {
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char16_t>(kEscapeBase + bytes[i]);
}

void PutUnit(char16_t unit, bool bigEndian, std::string& out) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out += bigEndian ? high : low;
  out += bigEndian ? low : high;
}

}  // namespace

std::size_t QorDecodeUtf16(const unsigned char* bytes, std::size_t length, bool bigEndian,
                           bool final, std::u16string& out) {
  out.reserve(out.size() + length / 2 + 1);
  std::size_t i = 0;
  while (length - i >= 2) {
    const char16_t unit = UnitAt(bytes + i, bigEndian);
    if (IsHigh(unit)) {
      if (length - i >= 4) {
        const char16_t next = UnitAt(bytes + i + 2, bigEndian);
        if (IsLow(next)) {
          out += unit;
          out += next;
          i += 4;
          continue;
        }
      } else if (!final) {
        break;  // its partner may come with the next bytes
      }
      // Takes the high surrogate's two bytes only; the unit after it is decoded afresh, since it
      // may begin a pair itself. Big-endian D8 00 00 41 gives U+DCD8, U+DC00 and "A".
      EscapeBytes(bytes + i, 2, out);
    } else if (IsEscape(unit)) {
      EscapeBytes(bytes + i, 2, out);
    } else {
      out += unit;
    }
    i += 2;
  }
  if (final && i < length) {
    EscapeBytes(bytes + i, length - i, out);
    i = length;
  }
  return i;
}

void QorEncodeUtf16(const char16_t* text, std::size_t length, bool bigEndian, std::string& out) {
  out.reserve(out.size() + 2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t unit = text[i];
    // Pairs are tested before escapes, because a pair's low half may lie in the escapes' range:
    // D83D DC00 must give four bytes, not three.
    if (IsHigh(unit) && i + 1 < length && IsLow(text[i + 1])) {
      PutUnit(unit, bigEndian, out);
      PutUnit(text[++i], bigEndian, out);
    } else if (IsEscape(unit)) {
      out += static_cast<char>(unit - kEscapeBase);
    } else {
      PutUnit(unit, bigEndian, out);
    }
  }
}
