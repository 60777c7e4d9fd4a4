/*
 * Clears and copies variants that own a string or an interface reference; other types are copied
 * bit for bit.
 */
#include "QorVariant.h"

#include "QorBSTR.h"
#include "QorBaseDispatch.h"

namespace {
// The interface that a VT_DISPATCH or VT_UNKNOWN variant holds, else null.
QorBaseUnknown* HeldInterface(const VARIANT& value) {
  // The type must match exactly, so a by-reference variant (VT_BYREF set) counts as holding
  // nothing.
  if (value.vt == VT_DISPATCH) return value.pdispVal;
  if (value.vt == VT_UNKNOWN) return value.punkVal;
  return nullptr;
}
}  // namespace

void QorVariantClear(VARIANT& value) noexcept {
  if (value.vt == VT_BSTR) QorFreeString(value.bstrVal);
  if (QorBaseUnknown* held = HeldInterface(value)) held->Release();
  QorVariantInit(value);
}

HRESULT QorVariantCopy(VARIANT& to, const VARIANT& from) noexcept {
  if (&to == &from) return S_OK;
  // The old value goes first, so a failed string allocation leaves `to` empty.
  QorVariantClear(to);
  VARIANT copy = from;
  if (from.vt == VT_BSTR) {
    copy.bstrVal = QorAllocString(from.bstrVal, QorStringLength(from.bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  }
  if (QorBaseUnknown* held = HeldInterface(copy)) held->AddRef();
  to = copy;
  return S_OK;
}
