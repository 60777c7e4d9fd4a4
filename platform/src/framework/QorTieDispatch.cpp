#include "QorTieRuntime.h"

#include "QorResult.h"

// Late-bound calls by name are not offered yet: the ties answer with E_NOTIMPL and hand
// out no type information.
HRESULT Tie_GetTypeInfoCount(QorBaseUnknown*, QorMetaClass*, unsigned* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}

HRESULT Tie_GetTypeInfo(QorBaseUnknown*, QorMetaClass*, unsigned, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT Tie_GetIDsOfNames(QorBaseUnknown*, QorMetaClass*, const IID&, OLECHAR**, unsigned, LCID,
                          DISPID*) {
  return E_NOTIMPL;
}

HRESULT Tie_Invoke(QorBaseUnknown*, QorMetaClass*, DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*,
                   EXCEPINFO*, unsigned*) {
  return E_NOTIMPL;
}
