// Automation strings: counted UTF-16 strings. The character count sits in front of the
// characters and a zero follows them; a null string reads as the empty string.
#pragma once

#include "QorTypes.h"

// A new string holding `length` characters copied from `text` (which may be null, giving
// zeros); null when the memory cannot be had.
QOR_PLATFORM_API BSTR QorAllocString(const OLECHAR* text, std::uint32_t length) noexcept;
// A new string of `length` characters for the caller to fill in (the terminating zero is in
// place); null when the memory cannot be had.
QOR_PLATFORM_API BSTR QorAllocStringUnfilled(std::uint32_t length) noexcept;
// Shortens a string made here to its first `length` characters (no longer than it is).
QOR_PLATFORM_API void QorTruncateString(BSTR text, std::uint32_t length) noexcept;
// A new string from a zero-terminated UTF-16 text; null text gives an empty string.
QOR_PLATFORM_API BSTR QorAllocStringZ(const OLECHAR* text) noexcept;
// Frees a string from QorAllocString or ConvertToBSTR; null is accepted.
QOR_PLATFORM_API void QorFreeString(BSTR text) noexcept;
// Character count; 0 for null.
QOR_PLATFORM_API std::uint32_t QorStringLength(const OLECHAR* text) noexcept;
