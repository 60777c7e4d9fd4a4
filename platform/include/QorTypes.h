// Basic automation types shared by the framework, the interfaces and the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QorExport.h"

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;

// Wide text is UTF-16: the automation string's 16-bit character.
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// Automation boolean: -1 true, 0 false.
using VARIANT_BOOL = std::int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// The null identifier, used where no interface is named.
inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

class ITypeInfo;
struct VARIANT;
struct DISPPARAMS;
struct EXCEPINFO;
