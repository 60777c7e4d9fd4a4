// The system library's paths: whether and what they reach on disk, and their text.
// The rules of QorSystem.h hold: negative results are failures, narrow text is UTF-8, a path
// holding a NUL or without a narrow form fails with E_INVALIDARG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "QorUnicodeString.h"

// 0 when the path can be reached, negative (a result code) otherwise. `mode` and `flags`
// are reserved and must be 0.
QOR_PLATFORM_API HRESULT _QorFileAccess(const QorUnicodeString& path, int mode, int flags);

inline constexpr std::uint32_t QOR_S_IFMT = 0xF000;
inline constexpr std::uint32_t QOR_S_IFDIR = 0x4000;
inline constexpr std::uint32_t QOR_S_IFREG = 0x8000;
inline constexpr std::uint32_t QOR_S_IFLNK = 0xA000;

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
// The same for the path that QorMakePath(directory, component) would make, without making it.
QOR_PLATFORM_API HRESULT QorFileStatIn(const QorUnicodeString& directory,
                                       const QorUnicodeString& component, QorStat& status,
                                       int isFile);
// The narrow form of a folder path that QorFileStatIn can take as it is, made once for the
// status of many of the folder's entries; empty when there is none it could take or the path
// holds a NUL (each call then converts the path itself). E_OUTOFMEMORY when memory runs out.
QOR_PLATFORM_API HRESULT QorNarrowFolderPath(const QorUnicodeString& directory,
                                             std::string& narrow);
// QorFileStatIn with `directoryNarrow` as QorNarrowFolderPath gave it for `directory`.
QOR_PLATFORM_API HRESULT QorFileStatIn(const QorUnicodeString& directory,
                                       std::string_view directoryNarrow,
                                       std::u16string_view component, QorStat& status, int isFile);

// The facts QorItemStatusIn reads, each only when asked for; the type bits always.
enum : unsigned {
  QOR_STATUS_SIZE = 1,
  QOR_STATUS_MODIFIED = 2,
  QOR_STATUS_ACCESSED = 4,
  QOR_STATUS_CREATED = 8,  // E_NOT_SUPPORTED where the file system records no birth time
  QOR_STATUS_PERMISSIONS = 16,
};
// Reads the item itself: a symbolic link as the link, not what it points to.
inline constexpr int QOR_STATUS_NO_FOLLOW = 1;

// A time on disk: seconds since 1970-01-01 UTC and the nanoseconds within that second.
struct QorFileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};
struct QorItemStatus {
  std::uint32_t mode = 0;  // type bits (mask 0xF000), permission bits when asked for
  std::int64_t size = 0;
  QorFileTime modified;
  QorFileTime accessed;
  QorFileTime created;
};
// The facts `facts` of the path that QorMakePath(directory, component) would make, with
// `directoryNarrow` as QorNarrowFolderPath gave it (may be empty), from one status call at
// the call: nothing is remembered. Symbolic links are followed unless `flags` holds
// QOR_STATUS_NO_FOLLOW. A failure records why and leaves `status` untouched.
QOR_PLATFORM_API HRESULT QorItemStatusIn(const QorUnicodeString& directory,
                                         std::string_view directoryNarrow,
                                         std::u16string_view component, unsigned facts, int flags,
                                         QorItemStatus& status);
// Sets the modification time of that path (links followed), leaving its access time.
QOR_PLATFORM_API HRESULT QorSetModifiedTimeIn(const QorUnicodeString& directory,
                                              std::string_view directoryNarrow,
                                              std::u16string_view component, QorFileTime time);
// Makes that path read-only, clearing every write bit, or writable again, giving the owner
// its write bit back (links followed); an item already so is left as it is.
QOR_PLATFORM_API HRESULT QorSetReadOnlyIn(const QorUnicodeString& directory,
                                          std::string_view directoryNarrow,
                                          std::u16string_view component, bool readOnly);
// A fresh file name from the system's random numbers: "tmp", 16 hexadecimal digits, ".tmp".
QOR_PLATFORM_API HRESULT QorTemporaryName(QorUnicodeString& name);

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
