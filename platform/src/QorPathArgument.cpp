#include "QorPathArgument.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QorErrorDescription.h"
#include "QorPathText.h"
#include "QorResult.h"
#include "QorSystemPaths.h"

namespace {

// Why a path cannot go to the system.
HRESULT Unpassable(const QorUnicodeString& path) {
  return QorFail(E_INVALIDARG,
                 path.HasEmbeddedNul() ? "a path holds no NUL character" : kQorLoneSurrogatePath,
                 path);
}

}  // namespace

HRESULT QorPathToNarrow(const QorUnicodeString& path, const char*& narrow) {
  if (path.HasEmbeddedNul() || !path.IsNarrowable()) {
    return Unpassable(path);
  }
  narrow = path.CastToCharPtr();
  return S_OK;
}

HRESULT QorPathToNarrow(const QorUnicodeString& path, std::string& narrow) {
  const std::u16string& wide = path.Wide();
  if (path.HasEmbeddedNul() || !QorWideToNarrow(wide.data(), wide.size(), narrow)) {
    return Unpassable(path);
  }
  return S_OK;
}

bool QorNarrowPath::Put(std::u16string_view text, std::size_t& used) {
  // At most three bytes per unit, and four left over as the conversion wants.
  if (used + 4 > sizeof buffer_ || text.size() > (sizeof buffer_ - 4 - used) / 3) {
    return false;
  }
  // Plain ASCII, the common case, is its own narrow form: four units at a time.
  char* out = buffer_ + used;
  const char16_t* in = text.data();
  const std::size_t count = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight units at a time, the last eight of a text of eight or more taken as a block too
  // (it may cover bytes already written, with the same values).
  if (count >= 8) {
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    auto asciiBlock = [&](std::size_t at) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
      const __m128i plain = _mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128());
      if (_mm_movemask_epi8(plain) != 0xFFFF) {
        return false;
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(units, units));
      return true;
    };
    while (i + 8 <= count && asciiBlock(i)) {
      i += 8;
    }
    if (i + 8 > count && i < count && asciiBlock(count - 8)) {
      i = count;
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 <= count; i += 4) {
      std::uint64_t units;
      std::memcpy(&units, in + i, sizeof units);
      if ((units & 0xFF80FF80FF80FF80u) != 0) {
        break;
      }
      const auto bytes =
          static_cast<std::uint32_t>((units & 0xFFu) | ((units >> 8) & 0xFF00u) |
                                     ((units >> 16) & 0xFF0000u) | ((units >> 24) & 0xFF000000u));
      std::memcpy(out + i, &bytes, sizeof bytes);
    }
  }
  for (; i < count && in[i] < 0x80; ++i) {
    out[i] = static_cast<char>(in[i]);
  }
  if (i == count) {
    used += count;
    return true;
  }
  // The rest from the first unit that is not ASCII: a character starts there.
  std::size_t taken = 0;
  std::size_t written = 0;
  if (!QorWideToNarrowPiece(in + i, count - i, out + i, sizeof buffer_ - used - i, taken,
                            written) ||
      taken != count - i) {
    return false;
  }
  used += i + written;
  return true;
}

HRESULT QorNarrowPath::MakeJoined(const QorUnicodeString& directory,
                                  const QorUnicodeString& component) {
  return MakeJoined(directory, {}, component.Wide());
}

void QorNarrowPath::PlainForm(const QorUnicodeString& directory, std::string& narrow) {
  std::size_t used = 0;
  narrow.clear();
  // Without a NUL, so that the joinings need not look for one in it again.
  if (Put(directory.Wide(), used) && std::memchr(buffer_, 0, used) == nullptr) {
    narrow.assign(buffer_, used);
  }
}

HRESULT QorNarrowPath::MakeJoined(const QorUnicodeString& directory,
                                  std::string_view directoryNarrow, std::u16string_view component) {
  // The joining of QorMakePath, on plain text converted piece by piece; any other text is
  // joined first.
  const char16_t slash = QorReportedSlash();
  const std::u16string_view head = directory.Wide();
  std::u16string_view rest = component;
  const bool joining = !head.empty() && !rest.empty();
  while (joining && !rest.empty() && rest.front() == slash) {
    rest.remove_prefix(1);
  }
  const bool addSlash = joining && head.back() != slash;
  std::size_t used = 0;
  // The narrow form given is what Put(head) would write (and so fits).
  bool headPut = false;
  if (!directoryNarrow.empty() && directoryNarrow.size() + 4 <= sizeof buffer_) {
    std::memcpy(buffer_, directoryNarrow.data(), directoryNarrow.size());
    used = directoryNarrow.size();
    headPut = true;
  }
  if (slash < 0x80 && (headPut || Put(head, used)) && used + 1 < sizeof buffer_) {
    if (addSlash) {
      buffer_[used++] = static_cast<char>(slash);
    }
    if (Put(rest, used)) {
      // A NUL of the text is a zero byte of plain narrow text.
      const std::size_t checked = headPut ? directoryNarrow.size() : 0;
      if (std::memchr(buffer_ + checked, 0, used - checked) != nullptr) {
        return E_INVALIDARG;
      }
      buffer_[used] = '\0';
      narrow_ = buffer_;
      return S_OK;
    }
  }
  QorUnicodeString path(head);
  const HRESULT rc = QorMakePath(path, QorUnicodeString(component));
  return QorFailed(rc) ? rc : Make(path);
}

HRESULT QorNarrowPath::Make(const QorUnicodeString& path) {
  std::size_t used = 0;
  if (Put(path.Wide(), used)) {
    // A NUL of the text is a zero byte of plain narrow text.
    if (std::memchr(buffer_, 0, used) != nullptr) {
      return Unpassable(path);
    }
    buffer_[used] = '\0';
    narrow_ = buffer_;
    return S_OK;
  }
  const HRESULT rc = QorPathToNarrow(path, spill_);
  if (QorFailed(rc)) {
    return rc;
  }
  narrow_ = spill_.c_str();
  return S_OK;
}

HRESULT QorWidePathToNarrow(const OLECHAR* path, QorUnicodeString& storage, const char*& narrow) {
  if (path == nullptr) {
    return E_INVALIDARG;
  }
  const HRESULT rc = storage.BuildFromWChar(path);
  return QorFailed(rc) ? rc : QorPathToNarrow(storage, narrow);
}
