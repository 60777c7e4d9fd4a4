// The system library's files: handles, reading and writing, and whole files on disk.
// The rules of QorSystem.h hold: negative results are failures, narrow text is UTF-8, a path
// holding a NUL or without a narrow form fails with E_INVALIDARG.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QorUnicodeString.h"

// Handles are numbers from a table of the library's own, never pointers. Any operation on
// an unknown or closed handle returns E_HANDLE.
using QorFileHandle = std::uint32_t;

// Modes "r" (read), "w" (create or empty, write), "wx" (create a new file, write: E_FILE_EXISTS
// when the name is taken, also by a link), "a" (create, append); "rc" reads and makes a
// missing file, "wn" and "an" write and append but never make one (a missing file gives
// E_FILE_NOT_FOUND). Any other mode is E_INVALIDARG. No line-end translation. A directory
// gives E_DIRECTORY. `handle` is 0
// (never a valid handle) after a failure.
QOR_PLATFORM_API HRESULT QorFOpen(const OLECHAR* widePath, const char* mode, QorFileHandle& handle);
// The handle is gone afterwards even when closing fails (a failed flush of lost writes is
// reported here, and so is an earlier loss of the handle's writes). A close that a signal
// interrupted after every byte was written out is no failure.
QOR_PLATFORM_API HRESULT QorFClose(QorFileHandle handle);
// At most `count` bytes; `done` is the number moved (0 on failure). A short read is S_OK
// with done < count; at the end, with nothing read: E_HANDLE_EOF. Reading through a handle
// opened for writing, or writing through one opened for reading: E_ACCESSDENIED. Once a
// write lost bytes (its own or earlier ones that waited in the buffer), every later write and
// the close fail with the cause of that first loss.
QOR_PLATFORM_API HRESULT QorFRead(QorFileHandle handle, void* bytes, int count, int& done);
QOR_PLATFORM_API HRESULT QorFWrite(QorFileHandle handle, const void* bytes, int count, int& done);
// One line with its line feed, at most size - 1 bytes, zero-terminated. At the end of the
// file (nothing read): E_HANDLE_EOF. After any failure the buffer holds "".
QOR_PLATFORM_API HRESULT QorFGets(char* buffer, int size, QorFileHandle handle);
// One line with its line feed (none when the file ends first), zero bytes included, of up to
// 1 GiB (a longer one, or one that never ends: E_OUTOFMEMORY, the bytes read up to there taken).
// `line` points into a buffer of the library's own for the calling thread, valid until that
// thread's next QorFGetLine; `length` counts its bytes. At the end of the file (nothing read):
// E_HANDLE_EOF, with `line` "" and `length` 0 after any failure.
QOR_PLATFORM_API HRESULT QorFGetLine(QorFileHandle handle, const char*& line, std::size_t& length);
// The same line without its line feed, as a new automation string for the caller to free
// (E_OUTOFMEMORY, with the line taken, when it cannot be had). `text` is untouched on failure.
QOR_PLATFORM_API HRESULT QorFGetLineText(QorFileHandle handle, BSTR& text);
// The same, saying how many bytes it took (its line feed included) and whether the line ended
// with a line feed; both 0 and false on failure.
QOR_PLATFORM_API HRESULT QorFGetLineText(QorFileHandle handle, BSTR& text, std::size_t& taken,
                                         bool& fed);
// The bytes left to read through a handle opened for reading, as the file's size says now:
// S_OK; S_FALSE with only the bytes already read ahead where the file has no size (a device).
QOR_PLATFORM_API HRESULT QorFBytesLeft(QorFileHandle handle, std::uint64_t& bytes);
// Up to `count` of the next bytes, left to read: what the handle has read ahead, or what one
// read brings where it has none (fewer than `count` only where the file holds fewer or the
// device gives fewer at once). `got` 0 at the end.
QOR_PLATFORM_API HRESULT QorFPeek(QorFileHandle handle, char* bytes, int count, int& got);
// The offset in the file that the next byte given to a handle opened for writing goes to:
// for appending, the file's size when it was opened plus what was written since.
QOR_PLATFORM_API HRESULT QorFWrittenSize(QorFileHandle handle, std::uint64_t& offset);
// Next byte (0..255). At the end: E_HANDLE_EOF. `character` is untouched on failure.
QOR_PLATFORM_API HRESULT QorFGetc(QorFileHandle handle, int& character);
// 0 exactly when no byte is left to read (it looks ahead), so "while not at end, read a
// line" reads each line once; also 0 for a handle opened for writing. Non-zero otherwise,
// also for an unknown handle and when the look-ahead fails (the next read reports why).
QOR_PLATFORM_API int QorFEof(QorFileHandle handle);

QOR_PLATFORM_API HRESULT _QorDeleteFile(const QorUnicodeString& path);
// Never replaces: E_FILE_EXISTS when the destination exists. Where the file system has no
// atomic no-replace rename, files move by link and unlink; what cannot be linked first
// claims the free name with an empty item of its own kind (mkdir, O_EXCL) and is renamed over
// that claim. 0 on success.
QOR_PLATFORM_API int QorRenameFile(const char* from, const char* to);
// Copies a regular file; any other source (a device, a FIFO) gives E_BAD_FILE_TYPE, a
// directory on either side E_DIRECTORY, a copy onto the source itself, by any name,
// E_INVALIDARG. A new destination is made with the source's permission bits (O_EXCL: a file
// that appears meanwhile is never written); with QOR_COPY_NO_REPLACE an existing one gives
// E_FILE_EXISTS. Otherwise an existing file is replaced: the copy is written beside it,
// flushed and renamed over it, taking its permission bits and, where the process may set
// them, its owner and group, so that after a failure the old file is whole and no temporary
// is left. Through a symbolic link the file it leads to is replaced and the link stays; a
// file with other hard links gets a new file under the destination's name while its other
// names keep the old contents. Replacing needs the right to make a file in the destination's
// folder (E_ACCESSDENIED otherwise). A character device (/dev/null) is written as it is.
inline constexpr int QOR_COPY_NO_REPLACE = 1;
QOR_PLATFORM_API HRESULT QorFCopy(const QorUnicodeString& source,
                                  const QorUnicodeString& destination, int flags);
