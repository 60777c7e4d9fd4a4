// The registry of file types, read only, with the Windows signatures. HKEY_CLASSES_ROOT
// holds a key ".ext" for every extension that the system's file-type database knows,
// whose default value is the type's name ("text/plain"), and a key for every type name,
// whose default value is its description ("plain text document").
#pragma once

#include "QorTypes.h"

using LONG = long;
using REGSAM = DWORD;
using LPCWSTR = const OLECHAR*;
using LPBYTE = std::uint8_t*;
using LPDWORD = DWORD*;
struct QorRegistryKey;
using HKEY = QorRegistryKey*;

QOR_PLATFORM_API extern HKEY const HKEY_CLASSES_ROOT;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;

QOR_PLATFORM_API LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access,
                                    HKEY* result);
// A null or empty value name reads the default value. With data null, only the size (in
// bytes, terminating zero included) is returned.
QOR_PLATFORM_API LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                       LPBYTE data, LPDWORD dataSize);
QOR_PLATFORM_API LONG RegCloseKey(HKEY key);

// For tests: plant a key under HKEY_CLASSES_ROOT, with a default value or none (null).
// Planted keys are found before the system's database. Names match regardless of ASCII case.
QOR_PLATFORM_API void QorRegistryPlantKey(const char* keyName, const char* defaultValue);
// Hide a name from the system's database too, so that a test sees "no such key".
QOR_PLATFORM_API void QorRegistryHideKey(const char* keyName);
// Forgets every planted key and every hidden name.
QOR_PLATFORM_API void QorRegistryClearPlanted();
