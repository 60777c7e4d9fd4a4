// Small helpers shared by the Linux primitives.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "QorErrorDescription.h"
#include "QorResult.h"

// The result code of the errno value left by the failed call just made, with the system's
// words for it and the path concerned (when given) recorded as the failure's reason; errno
// is left as it was.
inline HRESULT QorLastErrorResult(const char* path = nullptr) { return QorFailErrno(errno, path); }

// An owned file descriptor, closed when it goes out of scope.
class QorFd {
 public:
  explicit QorFd(int fd = -1) : fd_(fd) {}
  ~QorFd();
  QorFd(const QorFd&) = delete;
  QorFd& operator=(const QorFd&) = delete;
  QorFd(QorFd&& other) noexcept : fd_(other.Release()) {}
  QorFd& operator=(QorFd&& other) noexcept;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Gives up ownership (for calls such as fdopendir that take the descriptor over).
  int Release();
  // Closes now and reports what close says (a lost write shows up here). The descriptor is
  // gone afterwards whatever close says: an interrupted close is no failure.
  HRESULT Close();

 private:
  int fd_;
};

// The errno that a test asked the next close to report, once (then errno holds it); 0 when
// none was asked for.
int QorInjectedCloseError();

// Opens `name` (relative to `directoryFd`, or AT_FDCWD) as a file to read or write, without
// ever waiting: open() of a FIFO waits for its peer, so the open is non-blocking and the
// decision is made on the opened descriptor, which no renaming can swap. Regular files and
// character devices are kept, blocking again; a directory gives E_DIRECTORY; FIFOs, sockets,
// block devices and anything else give E_BAD_FILE_TYPE. `status` is the descriptor's.
HRESULT QorOpenFile(int directoryFd, const char* name, int flags, mode_t mode, QorFd& fd,
                    struct stat& status);

// Copies everything from `from` (read) to `to` (write) until the end of `from`.
HRESULT QorCopyBytes(int from, int to);
// The same through `buffer`, which the caller made (QorCopyBuffer) before changing anything,
// so that running out of memory cannot leave a destination half made.
HRESULT QorCopyBytes(int from, int to, std::vector<char>& buffer);
HRESULT QorCopyBuffer(std::vector<char>& buffer);
// Writes all of `bytes` to `fd`, again after a short write or an interrupted call. A write
// that takes nothing gives E_WRITE_FAULT; `written` says how many bytes went out before a
// failure (errno is left as the failed write set it).
HRESULT QorWriteAll(int fd, std::string_view bytes);
HRESULT QorWriteAll(int fd, std::string_view bytes, std::size_t& written);
// Reads up to `count` bytes from `fd` into `bytes`, again after an interrupted call. What
// read returns: the bytes read, 0 at the end, negative on a failure (errno says why).
ssize_t QorReadSome(int fd, void* bytes, std::size_t count);

// The directory that holds `path`, as text a system call accepts ("." for a bare name).
std::string QorParentDirectory(std::string_view path);

// The names in an open directory, "." and ".." left out. `directoryFd` stays open and owned
// by the caller. `types`, when given, gets each name's type as the listing tells it (a
// DT_ value, DT_UNKNOWN where the file system does not say).
HRESULT QorListNames(int directoryFd, std::vector<std::string>& names,
                     std::vector<unsigned char>* types = nullptr);

// The names in an open directory read a batch at a time (QorListNames reads them all in one),
// from a listing of its own (on a duplicate of the descriptor, which the caller keeps).
class QorNameBatches {
 public:
  QorNameBatches() = default;
  ~QorNameBatches() { Close(); }
  QorNameBatches(const QorNameBatches&) = delete;
  QorNameBatches& operator=(const QorNameBatches&) = delete;

  HRESULT Open(int directoryFd);
  // Appends up to `most` further names, and their types to `types` when given; `ended` when
  // none is left. A failure keeps what was appended: out of memory, the entry it was taking
  // stays to be read again.
  HRESULT Read(std::size_t most, std::vector<std::string>& names, std::vector<unsigned char>* types,
               bool& ended);
  void Close();

 private:
  DIR* listing_ = nullptr;
};
