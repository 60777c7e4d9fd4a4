// Result codes. Success is S_OK; every failure is a negative 32-bit code that keeps its cause.
#pragma once

#include "QorTypes.h"

constexpr HRESULT QorMakeResult(std::uint32_t code) { return static_cast<HRESULT>(code); }
// A Win32 error number as a result code (facility 7).
constexpr HRESULT QorResultFromWin32(std::uint32_t error) {
  return error == 0 ? 0 : static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = QorMakeResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = QorMakeResult(0x80004002u);
inline constexpr HRESULT E_POINTER = QorMakeResult(0x80004003u);
inline constexpr HRESULT E_FAIL = QorMakeResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = QorMakeResult(0x8000FFFFu);

inline constexpr HRESULT E_FILE_NOT_FOUND = QorResultFromWin32(2);          // 0x80070002
inline constexpr HRESULT E_PATH_NOT_FOUND = QorResultFromWin32(3);          // 0x80070003
inline constexpr HRESULT E_TOO_MANY_OPEN_FILES = QorResultFromWin32(4);     // 0x80070004
inline constexpr HRESULT E_ACCESSDENIED = QorResultFromWin32(5);            // 0x80070005
inline constexpr HRESULT E_HANDLE = QorResultFromWin32(6);                  // 0x80070006
inline constexpr HRESULT E_OUTOFMEMORY = QorResultFromWin32(14);            // 0x8007000E
inline constexpr HRESULT E_NOT_SAME_DEVICE = QorResultFromWin32(17);        // 0x80070011
inline constexpr HRESULT E_WRITE_PROTECT = QorResultFromWin32(19);          // 0x80070013
inline constexpr HRESULT E_WRITE_FAULT = QorResultFromWin32(29);            // 0x8007001D
inline constexpr HRESULT E_READ_FAULT = QorResultFromWin32(30);             // 0x8007001E
inline constexpr HRESULT E_SHARING_VIOLATION = QorResultFromWin32(32);      // 0x80070020
inline constexpr HRESULT E_HANDLE_EOF = QorResultFromWin32(38);             // 0x80070026
inline constexpr HRESULT E_NOT_SUPPORTED = QorResultFromWin32(50);          // 0x80070032
inline constexpr HRESULT E_FILE_EXISTS = QorResultFromWin32(80);            // 0x80070050
inline constexpr HRESULT E_INVALIDARG = QorResultFromWin32(87);             // 0x80070057
inline constexpr HRESULT E_BROKEN_PIPE = QorResultFromWin32(109);           // 0x8007006D
inline constexpr HRESULT E_DISK_FULL = QorResultFromWin32(112);             // 0x80070070
inline constexpr HRESULT E_INVALID_NAME = QorResultFromWin32(123);          // 0x8007007B
inline constexpr HRESULT E_DIR_NOT_EMPTY = QorResultFromWin32(145);         // 0x80070091
inline constexpr HRESULT E_BUSY = QorResultFromWin32(170);                  // 0x800700AA
inline constexpr HRESULT E_ALREADY_EXISTS = QorResultFromWin32(183);        // 0x800700B7
inline constexpr HRESULT E_BAD_FILE_TYPE = QorResultFromWin32(222);         // 0x800700DE
inline constexpr HRESULT E_FILE_TOO_LARGE = QorResultFromWin32(223);        // 0x800700DF
inline constexpr HRESULT E_FILENAME_EXCED_RANGE = QorResultFromWin32(206);  // 0x800700CE
inline constexpr HRESULT E_DIRECTORY = QorResultFromWin32(267);             // 0x8007010B
inline constexpr HRESULT E_ARITHMETIC_OVERFLOW = QorResultFromWin32(534);   // 0x80070216
inline constexpr HRESULT E_CANT_RESOLVE_FILENAME =
    QorResultFromWin32(1921);  // 0x80070781 (link loop)
inline constexpr HRESULT E_NOT_A_REPARSE_POINT = QorResultFromWin32(4390);  // unused on Linux
inline constexpr HRESULT E_IO_DEVICE = QorResultFromWin32(1117);            // 0x8007045D
inline constexpr HRESULT E_FILE_INVALID = QorResultFromWin32(1006);         // 0x800703EE
inline constexpr HRESULT E_ELEMENT_NOT_FOUND = QorResultFromWin32(1168);    // 0x80070490
inline constexpr HRESULT E_FILE_CORRUPT = QorResultFromWin32(1392);         // 0x80070570

// Registry (Win32 error numbers, returned as plain LONG by the registry functions).
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_OUTOFMEMORY = 14;
inline constexpr long ERROR_INVALID_PARAMETER = 87;
inline constexpr long ERROR_MORE_DATA = 234;

// Late-bound dispatch.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = QorMakeResult(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = QorMakeResult(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = QorMakeResult(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = QorMakeResult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = QorMakeResult(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = QorMakeResult(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = QorMakeResult(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = QorMakeResult(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = QorMakeResult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = QorMakeResult(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = QorMakeResult(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = QorMakeResult(0x8002000Fu);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = QorMakeResult(0x8002802Bu);

constexpr bool QorSucceeded(HRESULT rc) { return rc >= 0; }
constexpr bool QorFailed(HRESULT rc) { return rc < 0; }

// The one place where an errno value becomes a result code. 0 (no cause recorded) and
// values without a closer meaning give E_FAIL, never success.
QOR_PLATFORM_API HRESULT QorResultFromErrno(int error);
// A short English description of a result code ("unspecified failure"), never null.
QOR_PLATFORM_API const char* QorResultMessage(HRESULT rc);
