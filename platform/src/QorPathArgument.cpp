#include "QorPathArgument.h"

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

HRESULT QorWidePathToNarrow(const OLECHAR* path, QorUnicodeString& storage, const char*& narrow) {
  if (path == nullptr) {
    return E_INVALIDARG;
  }
  const HRESULT rc = storage.BuildFromWChar(path);
  return QorFailed(rc) ? rc : QorPathToNarrow(storage, narrow);
}
