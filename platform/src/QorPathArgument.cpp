#include "QorPathArgument.h"

#include "QorResult.h"

HRESULT QorPathToNarrow(const QorUnicodeString& path, const char*& narrow) {
  if (path.HasEmbeddedNul() || !path.IsNarrowable()) {
    return E_INVALIDARG;
  }
  narrow = path.CastToCharPtr();
  return S_OK;
}

HRESULT QorWidePathToNarrow(const OLECHAR* path, QorUnicodeString& storage, const char*& narrow) {
  if (path == nullptr) {
    return E_INVALIDARG;
  }
  const HRESULT rc = storage.BuildFromWChar(path);
  return QorFailed(rc) ? rc : QorPathToNarrow(storage, narrow);
}
