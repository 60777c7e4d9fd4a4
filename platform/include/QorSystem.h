// The system library's file, directory, path and environment primitives. Negative results
// are failures (result codes of QorResult.h); narrow text is UTF-8. A path holding a NUL
// character, or a wide path that has no narrow form, fails with E_INVALIDARG and touches
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QorUnicodeString.h"

// ---- Files ---------------------------------------------------------------------------
// Handles are numbers from a table of the library's own, never pointers. Any operation on
// an unknown or closed handle returns E_HANDLE.
using QorFileHandle = std::uint32_t;

// Modes "r" (read), "w" (create or empty, write), "a" (create, append); any other mode is
// E_INVALIDARG. No line-end translation. A directory gives E_DIRECTORY. `handle` is 0
// (never a valid handle) after a failure.
QOR_PLATFORM_API HRESULT QorFOpen(const OLECHAR* widePath, const char* mode, QorFileHandle& handle);
// The handle is gone afterwards even when closing fails (a failed flush of lost writes is
// reported here).
QOR_PLATFORM_API HRESULT QorFClose(QorFileHandle handle);
// At most `count` bytes; `done` is the number moved (0 on failure). A short read is S_OK
// with done < count; at the end, with nothing read: E_HANDLE_EOF. Reading through a handle
// opened for writing, or writing through one opened for reading: E_ACCESSDENIED.
QOR_PLATFORM_API HRESULT QorFRead(QorFileHandle handle, void* bytes, int count, int& done);
QOR_PLATFORM_API HRESULT QorFWrite(QorFileHandle handle, const void* bytes, int count, int& done);
// One line with its line feed, at most size - 1 bytes, zero-terminated. At the end of the
// file (nothing read): E_HANDLE_EOF. After any failure the buffer holds "".
QOR_PLATFORM_API HRESULT QorFGets(char* buffer, int size, QorFileHandle handle);
// One line with its line feed (none when the file ends first), zero bytes included, of any
// length. `line` points into a buffer of the library's own for the calling thread, valid until
// that thread's next QorFGetLine; `length` counts its bytes. At the end of the file (nothing
// read): E_HANDLE_EOF, with `line` "" and `length` 0 after any failure.
QOR_PLATFORM_API HRESULT QorFGetLine(QorFileHandle handle, const char*& line, std::size_t& length);
// Next byte (0..255). At the end: E_HANDLE_EOF. `character` is untouched on failure.
QOR_PLATFORM_API HRESULT QorFGetc(QorFileHandle handle, int& character);
// 0 exactly when no byte is left to read (it looks ahead), so "while not at end, read a
// line" reads each line once; also 0 for a handle opened for writing. Non-zero otherwise,
// also for an unknown handle and when the look-ahead fails (the next read reports why).
QOR_PLATFORM_API int QorFEof(QorFileHandle handle);

// ---- Paths on disk --------------------------------------------------------------------
// 0 when the path can be reached, negative (a result code) otherwise. `mode` and `flags`
// are reserved and must be 0.
QOR_PLATFORM_API HRESULT _QorFileAccess(const QorUnicodeString& path, int mode, int flags);
QOR_PLATFORM_API HRESULT _QorCreateDirectory(const QorUnicodeString& path);
QOR_PLATFORM_API HRESULT _QorDeleteFile(const QorUnicodeString& path);

inline constexpr std::uint32_t QOR_S_IFMT = 0xF000;
inline constexpr std::uint32_t QOR_S_IFDIR = 0x4000;
inline constexpr std::uint32_t QOR_S_IFREG = 0x8000;

// The absolute spelling of `path`: a relative path is taken against the current directory
// at the call, "." components and doubled or trailing separators are dropped. ".." means
// what the kernel makes of it: the directory reached so far is resolved on disk (symbolic
// links followed) and ".." steps to its parent, so after a link it is the parent of the
// link's target. Components that no ".." follows are kept as spelled, links included. A
// failure (the current directory or a directory before a ".." cannot be resolved, or is
// not a directory) gives the system's code and leaves `absolute` untouched.
QOR_PLATFORM_API HRESULT QorAbsolutePath(const QorUnicodeString& path, QorUnicodeString& absolute);

struct QorStat {
  std::uint32_t st_mode = 0;   // type bits (mask 0xF000) and permission bits
  std::int32_t st_size = 0;    // size in bytes, clamped to INT32_MAX when it does not fit
  std::int64_t st_size64 = 0;  // the full size
  // Seconds since the epoch (not "st_mtime", which <sys/stat.h> defines as a macro).
  std::int64_t st_mtime_sec = 0;
};
// `isFile` is 1 when the caller expects a file, else 0 (other values: E_INVALIDARG); both
// follow symbolic links. `status` is untouched on failure.
QOR_PLATFORM_API HRESULT QorFileStat(const QorUnicodeString& path, QorStat& status, int isFile);

// ---- Directory listing ----------------------------------------------------------------
struct QorDirectoryEntry {
  char d_name[256];         // narrow name, zero-terminated
  std::uint8_t d_type = 0;  // the entry's type when the system tells it (QOR_DT_...), else 0
};
// Entry types. A link's type is its own, not that of what it points to.
inline constexpr std::uint8_t QOR_DT_UNKNOWN = 0;
inline constexpr std::uint8_t QOR_DT_DIR = 4;
inline constexpr std::uint8_t QOR_DT_REG = 8;
inline constexpr std::uint8_t QOR_DT_LNK = 10;
struct QorDirectory {
  void* handle = nullptr;  // the system's listing; null when closed
};
// Every successful open is counted (QorDirectoryOpenCount), so tests can count listings.
QOR_PLATFORM_API int QorOpenDirectory(const char* path, QorDirectory& directory);
// Sets `atEnd` when the listing is complete; otherwise 0 is success and non-zero failure.
// "." and ".." are included, in the system's order.
QOR_PLATFORM_API int QorReadDirectory(QorDirectory& directory, QorDirectoryEntry& entry,
                                      int& atEnd);
QOR_PLATFORM_API int QorCloseDirectory(QorDirectory& directory);
QOR_PLATFORM_API long QorDirectoryOpenCount();

// ---- Whole files and trees ------------------------------------------------------------
// Removes the directory and everything below it; never follows a symbolic link. When `path`
// itself is a link to a directory, only the link goes. Not a directory: E_PATH_NOT_FOUND.
// The root and paths ending in "." or ".." are refused (E_INVALIDARG). Stops at the first
// failure. 0 on success.
QOR_PLATFORM_API int QorDeleteDirectory(const char* path);
// Copies the tree (contents, permission bits, sub-directories, links as links; devices,
// pipes and sockets are left out). Fails with E_ALREADY_EXISTS when the destination exists
// and with E_INVALIDARG when it would lie inside the source, changing nothing; a copy that
// fails half-way is removed again. 0 on success.
QOR_PLATFORM_API int QorCopyDirectory(const char* source, const char* destination);
// Never replaces: E_FILE_EXISTS when the destination exists. Where the file system has no
// atomic no-replace rename, files move by link and unlink; what cannot be linked is renamed
// after checking that the name is free. 0 on success.
QOR_PLATFORM_API int QorRenameFile(const char* from, const char* to);
// Replaces an existing destination file (a new one gets the source's permission bits);
// copying a file onto itself, by any name, fails with E_INVALIDARG and leaves it intact.
// A directory on either side: E_DIRECTORY. `flags` is reserved (0).
QOR_PLATFORM_API HRESULT QorFCopy(const QorUnicodeString& source,
                                  const QorUnicodeString& destination, int flags);

// ---- Path text ------------------------------------------------------------------------
// 0 when the path is absolute (begins with the separator), non-zero otherwise.
QOR_PLATFORM_API int QorIsAbsolutePath(const char* path, int flags);
// The directory part is the path without its last component; doubled and trailing
// separators are handled; a root ("/") and "" give themselves as directory with an empty
// last component. "a/b/" gives "a" and "b"; "//etc" gives "/" and "etc"; "a" gives "" and
// "a". Only the reported separator (QorScriptEnvironment::GetSlash) splits. The two
// functions split alike. They work on the text alone (a NUL is kept). `last` may be null.
QOR_PLATFORM_API HRESULT QorSplitPath(const QorUnicodeString& path, QorUnicodeString& directory,
                                      QorUnicodeString* last);
QOR_PLATFORM_API HRESULT QorSplitPathEx(const QorUnicodeString& path, QorUnicodeString& directory,
                                        QorUnicodeString* last);
// Appends `component` to `directory` in place with exactly one separator (none added after
// a directory that already ends in one, leading ones of the component dropped). An empty
// directory gives the component alone; an empty component leaves the directory as it is.
QOR_PLATFORM_API HRESULT QorMakePath(QorUnicodeString& directory,
                                     const QorUnicodeString& component);
// TMPDIR when set and non-empty, else "/tmp"; owned by the library.
QOR_PLATFORM_API const char* QorGetTempDirectory();
// Value or null.
QOR_PLATFORM_API const char* QorGetEnv(const char* name);

// ---- Level information -----------------------------------------------------------------
struct QorIALevelInfo {
  std::int32_t version = 0;      // byte offset 0
  std::int32_t release = 0;      // byte offset 4
  std::int32_t servicePack = 0;  // byte offset 8
  std::int32_t hotFix = 0;       // byte offset 12
  char buildDate[32] = {};
};
QOR_PLATFORM_API int QorGetQorIALevelInfo(QorIALevelInfo& level);
