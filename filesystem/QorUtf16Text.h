// Text in UTF-16 files, either byte order, converted to and from the module's strings without
// losing a byte. Units that pair or stand alone plainly are the text's characters. What does
// not decode (a high surrogate without its low one, a lone low surrogate in U+DC00..U+DCFF,
// an odd byte at the end) becomes one escape a byte, U+DC00 + the byte, as invalid UTF-8
// bytes become U+DC80..U+DCFF: an escape always stands for a byte of the file, in every
// encoding. (Lone low surrogates above U+DCFF are no escape and stay as they are.)
#pragma once

#include <cstddef>
#include <string>

// Decodes `length` bytes onto `out`; returns the bytes taken. All of them when `final`;
// otherwise up to three may be left for the next call (an odd byte, or a high surrogate
// whose partner has not arrived). Throws std::bad_alloc when `out` cannot grow.
std::size_t QorDecodeUtf16(const unsigned char* bytes, std::size_t length, bool bigEndian,
                           bool final, std::u16string& out);
// Encodes `length` units onto `out`: a pair or any other unit as UTF-16, an escape
// (U+DC00..U+DCFF not after a high surrogate) as its byte. Throws std::bad_alloc.
void QorEncodeUtf16(const char16_t* text, std::size_t length, bool bigEndian, std::string& out);
