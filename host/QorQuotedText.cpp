/*
 * Appends a text in quotes in one pass, escaping as it copies. The limits count bytes of the input
 * before escaping, so the output can be longer than they suggest.
 */
#include "QorQuotedText.h"

#include <cstdio>

void QorAppendQuoted(std::string& out, const char* text, std::size_t length) {
  constexpr std::size_t kLong = 100, kKept = 48;
  auto append = [&out](const char* from, const char* to) {
    for (; from < to; ++from) {
      char c = *from;
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\%d", c);
        out += escaped;
      } else {
        out += c;
      }
    }
  };
  // Cuts fall between UTF-8 sequences, never inside one.
  auto boundary = [&](std::size_t at) {
    while (at > 0 && at < length && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  out += '"';
  if (length <= kLong) {
    append(text, text + length);
  } else {
    // Both cuts move left: a three-byte character at 47 to 49 ends the head at 47, while the tail
    // may exceed 48 bytes.
    append(text, text + boundary(kKept));
    out += "...";
    append(text + boundary(length - kKept), text + length);
  }
  out += '"';
}
