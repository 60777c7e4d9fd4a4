#include "QorPathArgument.h"

#include <cstring>

#include "QorResult.h"

HRESULT QorPathToNarrow(const QorUnicodeString& path, const char*& narrow) {
  if (path.HasEmbeddedNul() || !path.IsNarrowable()) {
    return E_INVALIDARG;
  }
  narrow = path.CastToCharPtr();
  return S_OK;
}

HRESULT QorPathToNarrow(const QorUnicodeString& path, std::string& narrow) {
  const std::u16string& wide = path.Wide();
  if (path.HasEmbeddedNul() || !QorWideToNarrow(wide.data(), wide.size(), narrow)) {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT QorNarrowPath::Make(const QorUnicodeString& path) {
  const std::u16string& wide = path.Wide();
  // At most three bytes per unit, and four left over as the conversion wants.
  if (wide.size() <= (sizeof buffer_ - 4) / 3) {
    std::size_t taken = 0;
    std::size_t written = 0;
    if (QorWideToNarrowPiece(wide.data(), wide.size(), buffer_, sizeof buffer_, taken, written) &&
        taken == wide.size()) {
      // A NUL of the text is a zero byte of plain narrow text.
      if (std::memchr(buffer_, 0, written) != nullptr) {
        return E_INVALIDARG;
      }
      buffer_[written] = '\0';
      narrow_ = buffer_;
      return S_OK;
    }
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
