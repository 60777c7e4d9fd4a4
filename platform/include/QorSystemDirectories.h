// The system library's directories: creating, listing, and whole trees.
// The rules of QorSystem.h hold: negative results are failures, narrow text is UTF-8, a path
// holding a NUL or without a narrow form fails with E_INVALIDARG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QorUnicodeString.h"

QOR_PLATFORM_API HRESULT _QorCreateDirectory(const QorUnicodeString& path);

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

// Removes the directory and everything below it; never follows a symbolic link. When `path`
// itself is a link to a directory, only the link goes. Not a directory: E_PATH_NOT_FOUND.
// The root and paths ending in "." or ".." are refused (E_INVALIDARG). Stops at the first
// failure; an entry that is gone already (another delete of the same tree was first) is
// done. A directory that is no longer the one its parent listed, or a level that ".." no
// longer leads back to (it was moved while the walk was in it), stops the walk with
// E_FILE_INVALID before anything in its new place is touched. 0 on success.
QOR_PLATFORM_API int QorDeleteDirectory(const char* path);
// Copies the tree (contents, permission bits, sub-directories, links as links; devices,
// pipes and sockets are left out). Fails with E_ALREADY_EXISTS when the destination exists
// and with E_INVALIDARG when it would lie inside the source, changing nothing; the walk
// checks the source's directories as QorDeleteDirectory does. A copy that fails half-way is
// removed again (its read-only folders made writable first) and fails with the code that
// stopped it; when the partial copy cannot be removed, the failure's reason says so. 0 on
// success.
QOR_PLATFORM_API int QorCopyDirectory(const char* source, const char* destination);

// What a tree holds, counted without following a symbolic link: the regular files and the
// sum of their sizes, the sub-directories, the links, and the other entries (devices, FIFOs,
// sockets), whose sizes are not counted.
struct QorTreeSummary {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t links = 0;
  std::uint64_t others = 0;
  bool operator==(const QorTreeSummary&) const = default;
};
// Walks the directory `path` (a link to one is followed, the links below it are not) without
// recursion, through directory descriptors; an entry that goes away during the walk is not
// counted. Not a directory: E_PATH_NOT_FOUND.
QOR_PLATFORM_API HRESULT QorSummarizeTree(const char* path, QorTreeSummary& summary);

// The bytes of the file system that holds `path`: `available` to an unprivileged process
// (f_bavail) and `total` (f_blocks), both times the fragment size.
QOR_PLATFORM_API HRESULT QorFileSystemSpace(const char* path, std::uint64_t& available,
                                            std::uint64_t& total);

// Makes the directory `path` and every missing directory above it (mode 0777 less the
// umask). A component that exists but is not a directory fails with E_PATH_NOT_FOUND and its
// reason; after any failure the directories this call made are removed again. An existing
// directory is no failure. `made`, when given, receives the directories made, top first.
QOR_PLATFORM_API HRESULT QorCreateDirectories(const char* path,
                                              std::vector<std::string>* made = nullptr);
// Removes the directories `made` listed, deepest first, where they are still empty.
QOR_PLATFORM_API void QorRemoveDirectories(const std::vector<std::string>& made);

// Moves a file, a link or a directory to `destination`, never replacing anything there
// (E_FILE_EXISTS), by QorRenameFile. Across file systems the item is copied (a directory
// with QorCopyDirectory, a file with QorFCopy, keeping its times), the copy is checked
// against the source (sizes, and for a directory every entry counted; a device, FIFO or
// socket in a directory cannot be copied and fails the move beforehand), and only then is the
// source removed. A failure before that removes the copy and leaves the source as it was; a
// source that cannot be removed wholly after a complete copy is a failure that says so, with
// the copy left in place.
QOR_PLATFORM_API HRESULT QorMoveItem(const char* source, const char* destination);
