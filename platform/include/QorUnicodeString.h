// The string library's string class. Wide text is UTF-16, narrow text is UTF-8; bytes
// that are not valid UTF-8 travel as the lone surrogates U+DC80..U+DCFF ("surrogate
// escape"), so every Linux file name goes to wide and back unchanged.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "QorTypes.h"

class QOR_PLATFORM_API QorUnicodeString {
 public:
  QorUnicodeString();
  QorUnicodeString(const char* narrow);  // NOLINT: implicit, as the framework's callers expect
  // The UTF-16 characters of `text`. May throw std::bad_alloc.
  explicit QorUnicodeString(std::u16string_view text);
  QorUnicodeString(const QorUnicodeString& other);
  QorUnicodeString(QorUnicodeString&& other) noexcept;
  ~QorUnicodeString();

  QorUnicodeString& operator=(const QorUnicodeString& other);
  QorUnicodeString& operator=(QorUnicodeString&& other) noexcept;
  QorUnicodeString& operator=(const char* narrow);

  QorUnicodeString& Append(const QorUnicodeString& other);
  // Appends `length` UTF-16 characters. Negative on failure (out of memory), text unchanged.
  HRESULT AppendWChar(const OLECHAR* text, int length);
  // Makes room for `length` characters in all, so that appending up to there needs no
  // memory. Negative on failure (out of memory), text unchanged.
  HRESULT Reserve(int length);
  // Keeps the first `length` characters (all of a shorter text).
  void Truncate(int length);
  QorUnicodeString& operator+=(const QorUnicodeString& other);
  QorUnicodeString& operator+=(const char* narrow);

  bool operator==(const QorUnicodeString& other) const;
  bool operator==(const char* narrow) const;
  bool operator!=(const QorUnicodeString& other) const;
  bool operator!=(const char* narrow) const;

  // Reads an automation string (null reads as empty). Negative on failure (out of memory).
  HRESULT BuildFromBSTR(const BSTR& text);
  // Reads `length` UTF-16 characters; a negative length means zero-terminated.
  HRESULT BuildFromWChar(const OLECHAR* text, int length = -1);
  // Reads `length` bytes of narrow text (as the narrow constructor does), in the room the
  // string already has where it suffices. Negative on failure (out of memory), text empty.
  HRESULT BuildFromNarrow(const char* text, std::size_t length);
  // A new automation string for the caller (free it with QorFreeString); null when the
  // memory cannot be had.
  BSTR ConvertToBSTR() const;
  // Copies the characters and a terminating zero into a buffer of at least
  // GetLengthInChar() + 1 characters.
  void ConvertToWChar(OLECHAR* buffer) const;
  // The UTF-16 characters, zero-terminated, owned by the string.
  const OLECHAR* ConvertToUCChar() const;
  // The narrow (UTF-8) form, owned by the string and valid until the string changes.
  // Empty when the text cannot be converted (see IsNarrowable).
  const char* CastToCharPtr() const;
  const char* ConvertToChar() const;
  // False when the text has no narrow form (see QorWideToNarrow): operations that take it
  // as a path refuse it.
  bool IsNarrowable() const;
  // True when the text holds a NUL character.
  bool HasEmbeddedNul() const;

  int GetLengthInChar() const;
  // Length of the narrow form in bytes.
  int GetLengthInByte() const;

  // Replaces every occurrence of `from` by `to`; returns the number of replacements.
  int ReplaceAll(const QorUnicodeString& from, const QorUnicodeString& to);
  // Search modes: 0 (or 1) the first occurrence at or after `start`; 2 the last
  // occurrence at or after `start`. -1 when absent.
  int SearchSubString(const QorUnicodeString& text, int start = 0, int mode = 0) const;
  // `length` characters from `start` (clamped to the string); a negative length means
  // "to the end".
  QorUnicodeString SubString(int start, int length) const;
  // FNV-1a over the UTF-16 characters.
  std::uint32_t ComputeHashKey() const;
  // The same key for any UTF-16 text, so that a piece of a longer text is looked up in place.
  static std::uint32_t ComputeHashKey(std::u16string_view text);

  const std::u16string& Wide() const { return text_; }

 private:
  // The narrow form, made when first asked for: most strings never are.
  struct NarrowCache {
    std::string text;
    bool valid = false;  // text and narrowable reflect the wide text
    bool narrowable = false;
  };
  void Invalidate();
  // Fills the narrow cache; false when it cannot be had (no narrow form, or no memory).
  bool EnsureNarrow() const;
  std::u16string text_;
  mutable std::unique_ptr<NarrowCache> narrow_;
};

// Conversions shared by the string class and the system primitives. ASCII and valid UTF-8
// take a fast path; everything else goes through the exact decoder and encoder.
// Narrow (UTF-8, invalid bytes escaped) to wide; never fails (but may throw std::bad_alloc).
QOR_PLATFORM_API std::u16string QorNarrowToWide(const char* text, std::size_t length);
// The same conversion into `out`, which has room for `length` units (the most it can take);
// returns the units written.
QOR_PLATFORM_API std::size_t QorNarrowToWideInto(const char* text, std::size_t length,
                                                 char16_t* out) noexcept;
// The same conversion straight into a new automation string (zero bytes kept); null when the
// memory cannot be had.
QOR_PLATFORM_API BSTR QorNarrowToBSTR(const char* text, std::size_t length) noexcept;
// The same without a buffer of the bytes' own: QorAllocStringForNarrow makes a string with
// room for `length` bytes inside it (`bytes`, past the units their characters will take),
// and QorWidenInPlace then turns the `length` (at most as many) bytes there into the
// string's characters, giving back the string, or an exact copy of it where the characters
// take much less room (null when the memory cannot be had; the string is freed either way
// but for what it gives back). The string from QorAllocStringForNarrow is only for this.
QOR_PLATFORM_API BSTR QorAllocStringForNarrow(std::uint32_t length, char*& bytes) noexcept;
QOR_PLATFORM_API BSTR QorWidenInPlace(BSTR wide, const char* bytes, std::size_t length) noexcept;
// Wide to narrow; false (and `out` empty) when the text holds a lone surrogate outside
// U+DC80..U+DCFF, or escaped bytes that would read back as a valid UTF-8 sequence (so no two
// wide texts share one narrow form). May throw std::bad_alloc.
QOR_PLATFORM_API bool QorWideToNarrow(const char16_t* text, std::size_t length, std::string& out);
// True when the text holds neither a lone surrogate nor an escaped byte: its narrow form is
// then plain UTF-8, and it can be converted piece by piece.
QOR_PLATFORM_API bool QorIsPlainWide(const char16_t* text, std::size_t length) noexcept;
// Converts whole characters from the start of `text` into `out` until the text ends or fewer
// than four of the `capacity` bytes are left: `taken` units became `written` bytes. False
// when it stopped at a character that is not plain (see QorIsPlainWide).
QOR_PLATFORM_API bool QorWideToNarrowPiece(const char16_t* text, std::size_t length, char* out,
                                           std::size_t capacity, std::size_t& taken,
                                           std::size_t& written) noexcept;
