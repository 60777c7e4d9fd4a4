// Why a call failed, in words its result code cannot carry: a short reason ("no such file or
// folder") and the path or argument concerned. The operation that fails records them where
// it fails, with the code it returns; every call through an interface starts by clearing the
// record, so a reason from an earlier call is never shown. Whoever shows the failure asks
// with the code it received and gets words only when they explain that code. Each thread
// keeps its own record; recording and reading allocate nothing.
//
//   if (!exists) return QorFail(E_FAIL, "no such file or folder", path);
//   if (rename(from, to) != 0) return QorFailErrno(errno, to);
//
//   HRESULT rc = fileSystem->GetFolder(path, folder);
//   if (rc < 0)
//     if (const char* why = QorGetErrorDescription(rc)) std::printf("%s\n", why);
#pragma once

#include "QorResult.h"

class QorUnicodeString;

// Records `reason` and `subject` (UTF-8; may be null) for the failure `rc` of this thread's
// running call, replacing what was recorded, and returns `rc`. A success code records nothing.
// A subject longer than a few thousand bytes is kept shortened, ending in "...".
QOR_PLATFORM_API HRESULT QorFail(HRESULT rc, const char* reason,
                                 const char* subject = nullptr) noexcept;
QOR_PLATFORM_API HRESULT QorFail(HRESULT rc, const char* reason, const OLECHAR* subject) noexcept;
QOR_PLATFORM_API HRESULT QorFail(HRESULT rc, const char* reason,
                                 const QorUnicodeString& subject) noexcept;
// Records the system's own words for `error` (an errno value) with `subject` and returns the
// code of that error (QorResultFromErrno).
QOR_PLATFORM_API HRESULT QorFailErrno(int error, const char* subject = nullptr) noexcept;
QOR_PLATFORM_API HRESULT QorFailErrno(int error, const QorUnicodeString& subject) noexcept;
// Records under `rc` what was recorded for the failure `cause` (its reason and subject), or
// its code's message when nothing was; returns `rc`. For a failure that reports a cause of
// its own under another code.
QOR_PLATFORM_API HRESULT QorFailAs(HRESULT rc, HRESULT cause) noexcept;
// The words for `error`: for the path errors those a script's author thinks in ("no such file
// or folder", "a file stands where a folder is needed", "is a folder, not a file", and a
// name too long says which limit when the subject shows it: "name too long (NAME_MAX 255)"),
// else the system's own, first letter in lower case ("permission denied"). Valid until this
// thread asks again.
QOR_PLATFORM_API const char* QorErrnoReason(int error) noexcept;

// The description of the failure `rc` recorded on this thread: "subject: reason", or the
// reason alone when it has no subject; null when nothing recorded explains `rc`. Valid until
// the record changes (the next call through an interface).
QOR_PLATFORM_API const char* QorGetErrorDescription(HRESULT rc) noexcept;
// Its two parts, for clients that show them apart: null when nothing recorded explains `rc`;
// the subject is empty when the failure has none.
QOR_PLATFORM_API const char* QorGetErrorReason(HRESULT rc) noexcept;
QOR_PLATFORM_API const char* QorGetErrorSubject(HRESULT rc) noexcept;

// The reason for a path that no file name can have (it holds a lone surrogate), which every
// service that takes a path gives.
inline constexpr char kQorLoneSurrogatePath[] =
    "the path holds a lone surrogate, which no file name has";

// Records `text` as the reason of `rc`, without a subject; a null or empty text clears.
QOR_PLATFORM_API void QorSetErrorDescription(HRESULT rc, const char* text) noexcept;
// Forgets the record; what every call through an interface does first.
QOR_PLATFORM_API void QorClearErrorDescription() noexcept;
