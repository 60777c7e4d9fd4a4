#include "QorVariant.h"

#include "QorBSTR.h"
#include "QorBaseDispatch.h"

void QorVariantInit(VARIANT& value) noexcept {
  value.vt = VT_EMPTY;
  value.lVal = 0;
}

void QorVariantClear(VARIANT& value) noexcept {
  switch (value.vt) {
    case VT_BSTR:
      QorFreeString(value.bstrVal);
      break;
    case VT_DISPATCH:
      if (value.pdispVal) value.pdispVal->Release();
      break;
    case VT_UNKNOWN:
      if (value.punkVal) value.punkVal->Release();
      break;
    default:
      break;
  }
  QorVariantInit(value);
}

HRESULT QorVariantCopy(VARIANT& to, const VARIANT& from) noexcept {
  if (&to == &from) return S_OK;
  QorVariantClear(to);
  VARIANT copy = from;
  switch (from.vt) {
    case VT_BSTR:
      copy.bstrVal = QorAllocString(from.bstrVal, QorStringLength(from.bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
      break;
    case VT_DISPATCH:
      if (copy.pdispVal) copy.pdispVal->AddRef();
      break;
    case VT_UNKNOWN:
      if (copy.punkVal) copy.punkVal->AddRef();
      break;
    default:
      break;
  }
  to = copy;
  return S_OK;
}
