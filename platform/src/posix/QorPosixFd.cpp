#include "QorPosixFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "../QorPathText.h"
#include "QorTestHooks.h"

namespace {

// The errno that the next Close reports after closing (0: what close itself says).
std::atomic<int> failNextClose{0};
// Writes through QorWriteAll left until the one that fails with `failWriteError` (0: none).
std::atomic<long> writesBeforeFailure{0};
std::atomic<int> failWriteError{0};
// Writes through QorWriteAll left until the one before which `beforeWrite` runs.
std::atomic<long> writesBeforeHook{0};
std::atomic<void (*)(int)> beforeWrite{nullptr};
// Runs once, at the next open that may make a file.
std::atomic<void (*)(int, const char*)> beforeCreate{nullptr};

// True when the write about to be made is the one a test wants to fail.
bool WriteFailsForTest() {
  if (writesBeforeFailure.load(std::memory_order_relaxed) <= 0) return false;
  if (writesBeforeFailure.fetch_sub(1) != 1) return false;
  errno = failWriteError.load();
  return true;
}

// Runs the test's hook when the write about to be made to `fd` is the one it waits for.
void RunWriteHookForTest(int fd) {
  if (writesBeforeHook.load(std::memory_order_relaxed) <= 0) return;
  if (writesBeforeHook.fetch_sub(1) != 1) return;
  if (auto* const hook = beforeWrite.exchange(nullptr)) hook(fd);
}

}  // namespace

// An error from close is lost here; a caller that must know whether closing failed calls Close
// first.
QorFd::~QorFd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

QorFd& QorFd::operator=(QorFd&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int QorFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

HRESULT QorFd::Close() {
  if (fd_ < 0) {
    return S_OK;
  }
  // The descriptor is gone after close whatever it returns (also on EINTR, on Linux): it is
  // never closed again, which could close a descriptor opened since by another thread.
  int rc = ::close(Release());
  if (QorInjectedCloseError() != 0) rc = -1;
  return rc == 0 || errno == EINTR ? S_OK : QorLastErrorResult();
}

int QorInjectedCloseError() {
  if (failNextClose.load(std::memory_order_relaxed) == 0) return 0;
  const int error = failNextClose.exchange(0);
  if (error != 0) errno = error;
  return error;
}

void QorFailNextCloseForTest(int error) { failNextClose = error; }

void QorFailNthWriteForTest(long n, int error) {
  failWriteError = error;
  writesBeforeFailure = n;
}

void QorBeforeNthWriteForTest(long n, void (*hook)(int fd)) {
  beforeWrite = hook;
  writesBeforeHook = n;
}

void QorBeforeNextCreateForTest(void (*hook)(int directoryFd, const char* name)) {
  beforeCreate = hook;
}

namespace {
const char kNotRegular[] = "neither a regular file nor a device, so not opened";
}  // namespace

HRESULT QorOpenFile(int directoryFd, const char* name, int flags, mode_t mode, QorFd& fd,
                    struct stat& status) {
  if ((flags & O_CREAT) != 0) {
    if (auto* const hook = beforeCreate.exchange(nullptr)) hook(directoryFd, name);
  }
  QorFd opened(::openat(directoryFd, name, flags | O_NONBLOCK | O_CLOEXEC, mode));
  if (!opened.IsOpen()) {
    // A FIFO without a reader, opened for writing, or a socket.
    return errno == ENXIO ? QorFail(E_BAD_FILE_TYPE, kNotRegular, name) : QorLastErrorResult(name);
  }
  if (::fstat(opened.Get(), &status) != 0) {
    return QorLastErrorResult(name);
  }
  if (S_ISDIR(status.st_mode)) {
    return QorFail(E_DIRECTORY, QorErrnoReason(EISDIR), name);
  }
  if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
    return QorFail(E_BAD_FILE_TYPE, kNotRegular, name);
  }
  const int statusFlags = ::fcntl(opened.Get(), F_GETFL);
  if (statusFlags < 0 || ::fcntl(opened.Get(), F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
    return QorLastErrorResult(name);
  }
  fd = std::move(opened);
  return S_OK;
}

HRESULT QorCopyBuffer(std::vector<char>& buffer) {
  try {
    buffer.resize(1 << 16);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT QorCopyBytes(int from, int to) {
  std::vector<char> buffer;
  const HRESULT rc = QorCopyBuffer(buffer);
  return QorFailed(rc) ? rc : QorCopyBytes(from, to, buffer);
}

// The buffer must not be empty: a read of 0 bytes returns 0, which would pass for end of file and
// give S_OK with nothing copied.
HRESULT QorCopyBytes(int from, int to, std::vector<char>& buffer) {
  for (;;) {
    const ssize_t got = QorReadSome(from, buffer.data(), buffer.size());
    if (got == 0) {
      return S_OK;
    }
    if (got < 0) {
      return QorLastErrorResult();
    }
    const HRESULT rc = QorWriteAll(to, {buffer.data(), static_cast<std::size_t>(got)});
    if (QorFailed(rc)) {
      return rc;
    }
  }
}

HRESULT QorWriteAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  return QorWriteAll(fd, bytes, written);
}

HRESULT QorWriteAll(int fd, std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    RunWriteHookForTest(fd);
    const ssize_t done =
        WriteFailsForTest() ? -1 : ::write(fd, bytes.data() + written, bytes.size() - written);
    if (done > 0) {
      written += static_cast<std::size_t>(done);
    } else if (done == 0) {
      return E_WRITE_FAULT;
    } else if (errno != EINTR) {
      return QorLastErrorResult();
    }
  }
  return S_OK;
}

ssize_t QorReadSome(int fd, void* bytes, std::size_t count) {
  ssize_t got;
  do {
    got = ::read(fd, bytes, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

std::string QorParentDirectory(std::string_view path) {
  const QorPathParts parts = QorSplitPathText(path, '/');
  if (parts.rooted) {
    return "/";
  }
  return parts.directoryLength == 0 ? "." : std::string(path.substr(0, parts.directoryLength));
}

HRESULT QorNameBatches::Open(int directoryFd) {
  Close();
  // A duplicate of the descriptor, because closedir closes what fdopendir was given.
  const int listingFd = ::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
  if (listingFd < 0) {
    return QorLastErrorResult();
  }
  listing_ = ::fdopendir(listingFd);
  if (listing_ == nullptr) {
    const HRESULT rc = QorLastErrorResult();
    ::close(listingFd);
    return rc;
  }
  ::rewinddir(listing_);
  return S_OK;
}

HRESULT QorNameBatches::Read(std::size_t most, std::vector<std::string>& names,
                             std::vector<unsigned char>* types, bool& ended) {
  ended = listing_ == nullptr;
  for (std::size_t taken = 0; listing_ != nullptr && taken < most;) {
    const long before = ::telldir(listing_);
    errno = 0;
    const dirent* entry = ::readdir(listing_);
    if (entry == nullptr) {
      if (errno != 0) return QorLastErrorResult();
      ended = true;
      return S_OK;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    try {
      names.emplace_back(entry->d_name);
      try {
        if (types) types->push_back(entry->d_type);
      } catch (const std::bad_alloc&) {
        names.pop_back();
        throw;
      }
    } catch (const std::bad_alloc&) {
      ::seekdir(listing_, before);
      return E_OUTOFMEMORY;
    }
    ++taken;
  }
  return S_OK;
}

void QorNameBatches::Close() {
  if (listing_ != nullptr) ::closedir(listing_);
  listing_ = nullptr;
}

HRESULT QorListNames(int directoryFd, std::vector<std::string>& names,
                     std::vector<unsigned char>* types) {
  QorNameBatches listing;
  HRESULT rc = listing.Open(directoryFd);
  bool ended = false;
  if (QorSucceeded(rc)) rc = listing.Read(static_cast<std::size_t>(-1), names, types, ended);
  return rc;
}
