// Variants and parameter blocks of late-bound automation calls.
#pragma once

#include "QorTypes.h"

class QorBaseUnknown;
class QorBaseDispatch;

using VARTYPE = std::uint16_t;
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_I8 = 20,
};

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  union {
    std::int16_t iVal;
    std::int32_t lVal;
    std::int64_t llVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    QorBaseDispatch* pdispVal;
    QorBaseUnknown* punkVal;
    HRESULT scode;
  };
  VARIANT() : llVal(0) {}
};

// Arguments arrive in reverse order; a property put names its value DISPID_PROPERTYPUT.
struct DISPPARAMS {
  VARIANT* rgvarg = nullptr;
  DISPID* rgdispidNamedArgs = nullptr;
  unsigned cArgs = 0;
  unsigned cNamedArgs = 0;
};

struct EXCEPINFO {
  WORD wCode = 0;
  BSTR bstrSource = nullptr;
  BSTR bstrDescription = nullptr;
  HRESULT scode = 0;
};

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;

inline constexpr WORD DISPATCH_METHOD = 1;
inline constexpr WORD DISPATCH_PROPERTYGET = 2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 4;

// Initialises a variant to empty (inline: every late-bound call empties its result first).
inline void QorVariantInit(VARIANT& value) noexcept {
  value.vt = VT_EMPTY;
  value.llVal = 0;
}
// Frees what the variant owns (string, interface reference) and makes it empty.
QOR_PLATFORM_API void QorVariantClear(VARIANT& value) noexcept;
// Copies `from` into `to` (cleared first), taking references and copying strings.
QOR_PLATFORM_API HRESULT QorVariantCopy(VARIANT& to, const VARIANT& from) noexcept;
