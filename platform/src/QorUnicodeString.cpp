#include "QorUnicodeString.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "QorBSTR.h"
#include "QorResult.h"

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

void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

std::u16string FromNarrow(const char* narrow) {
  return narrow == nullptr ? std::u16string() : QorNarrowToWide(narrow, std::strlen(narrow));
}

}  // namespace

std::u16string QorNarrowToWide(const char* text, std::size_t length) {
  std::u16string wide;
  if (text == nullptr) {
    return wide;
  }
  wide.reserve(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < length) {
    char32_t codePoint = bytes[i];
    std::size_t consumed = 1;
    if (codePoint >= 0x80) {
      consumed = DecodeSequence(bytes + i, length - i, codePoint);
      if (consumed == 0) {
        codePoint = kEscapeBase + bytes[i];
        consumed = 1;
      }
    }
    if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(codePoint));
    }
    i += consumed;
  }
  return wide;
}

bool QorWideToNarrow(const char16_t* text, std::size_t length, std::string& out) {
  out.clear();
  if (text == nullptr) {
    return true;
  }
  out.reserve(length);
  bool escaped = false;
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (IsEscapedByte(unit)) {
      out.push_back(static_cast<char>(unit - kEscapeBase));
      escaped = true;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      out.clear();
      return false;
    } else {
      AppendUtf8(out, unit);
    }
  }
  // Escaped bytes next to each other (or to a lead byte) may spell a valid sequence, which
  // reads back as other text: such text has no narrow form of its own.
  if (escaped && QorNarrowToWide(out.data(), out.size()) != std::u16string_view(text, length)) {
    out.clear();
    return false;
  }
  return true;
}

QorUnicodeString::QorUnicodeString() = default;
QorUnicodeString::QorUnicodeString(const char* narrow) : text_(FromNarrow(narrow)) {}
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

QorUnicodeString& QorUnicodeString::operator+=(const QorUnicodeString& other) {
  return Append(other);
}

QorUnicodeString& QorUnicodeString::operator+=(const char* narrow) {
  text_ += FromNarrow(narrow);
  Invalidate();
  return *this;
}

bool QorUnicodeString::operator==(const QorUnicodeString& other) const {
  return text_ == other.text_;
}
bool QorUnicodeString::operator==(const char* narrow) const { return text_ == FromNarrow(narrow); }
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
bool QorUnicodeString::HasEmbeddedNul() const { return text_.find(u'\0') != std::u16string::npos; }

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

std::uint32_t QorUnicodeString::ComputeHashKey() const {
  std::uint32_t hash = 2166136261u;
  for (const char16_t unit : text_) {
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
