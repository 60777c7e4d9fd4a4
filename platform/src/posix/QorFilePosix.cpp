// Open files: stdio streams kept in a table of the library's own, reached by number.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "../QorPathArgument.h"
#include "QorAllocator.h"
#include "QorPosixFd.h"
#include "QorSystem.h"

namespace {

// stdio's own buffer is a page: a larger one of ours takes a file in a sixteenth of the
// system calls, which is most of what reading by lines and writing by lines cost.
constexpr std::size_t kStreamBuffer = 64u << 10;

struct OpenFile {
  std::FILE* stream = nullptr;
  bool forReading = false;
  char* buffer = nullptr;  // the stream's buffer when it is ours, freed after fclose
};

// Closes the stream, then gives back its buffer; true when the stream flushed and closed.
bool CloseStream(const OpenFile& file) {
  const bool closed = std::fclose(file.stream) == 0;
  const int cause = errno;
  QorDeallocate(file.buffer);
  errno = cause;
  return closed;
}

// Handles are never reused while the process runs (until the 32-bit count wraps), so a
// stale handle finds nothing rather than somebody else's file.
class HandleTable {
 public:
  HRESULT Add(const OpenFile& file, QorFileHandle& handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      while (next_ == 0 || files_.count(next_) != 0) {
        ++next_;
      }
      files_.emplace(next_, file);
      Changed();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    handle = next_++;
    return S_OK;
  }

  // The open file of `handle`; `take` removes it from the table too.
  bool Find(QorFileHandle handle, OpenFile& file, bool take = false) {
    // A stream is read line by line through one handle: the last handle this thread found
    // is answered without the lock while the table has not changed since.
    thread_local Recent recent;
    if (!take && recent.handle == handle &&
        recent.generation == generation_.load(std::memory_order_acquire)) {
      file = recent.file;
      return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = files_.find(handle);
    if (found == files_.end()) {
      return false;
    }
    file = found->second;
    if (take) {
      files_.erase(found);
      Changed();
    } else {
      recent = Recent{handle, generation_.load(std::memory_order_relaxed), file};
    }
    return true;
  }

 private:
  struct Recent {
    QorFileHandle handle = 0;
    std::uint64_t generation = 0;
    OpenFile file;
  };
  // Called under the lock whenever a handle comes or goes.
  void Changed() { generation_.fetch_add(1, std::memory_order_release); }

  std::mutex mutex_;
  std::unordered_map<QorFileHandle, OpenFile> files_;
  QorFileHandle next_ = 1;
  std::atomic<std::uint64_t> generation_{1};
};

HandleTable& Files() {
  static HandleTable table;
  return table;
}

// The stream of `handle` when it is open in the wanted direction (E_ACCESSDENIED otherwise).
HRESULT FindStream(QorFileHandle handle, bool forReading, std::FILE*& stream) {
  OpenFile file;
  if (!Files().Find(handle, file)) {
    return E_HANDLE;
  }
  if (file.forReading != forReading) {
    return E_ACCESSDENIED;
  }
  stream = file.stream;
  // Each call starts afresh: an earlier end of file or error does not stick.
  std::clearerr(stream);
  return S_OK;
}

// After a read that got nothing: the end of the file, or the error that stopped it.
HRESULT ReadFailure(std::FILE* stream) {
  if (!std::ferror(stream)) {
    return E_HANDLE_EOF;
  }
  return errno != 0 ? QorLastErrorResult() : E_READ_FAULT;
}

HRESULT WriteFailure() { return errno != 0 ? QorLastErrorResult() : E_WRITE_FAULT; }

// Checks a read or write of `count` bytes; S_FALSE when there is nothing to move.
HRESULT StartTransfer(QorFileHandle handle, bool forReading, const void* bytes, int count,
                      int& done, std::FILE*& stream) {
  done = 0;
  const HRESULT rc = FindStream(handle, forReading, stream);
  if (QorFailed(rc)) {
    return rc;
  }
  if (count < 0 || (count > 0 && bytes == nullptr)) {
    return E_INVALIDARG;
  }
  errno = 0;
  return count == 0 ? S_FALSE : S_OK;
}

}  // namespace

HRESULT QorFOpen(const OLECHAR* widePath, const char* mode, QorFileHandle& handle) {
  handle = 0;
  int flags = 0;
  if (mode != nullptr && std::strcmp(mode, "r") == 0) {
    flags = O_RDONLY;
  } else if (mode != nullptr && std::strcmp(mode, "w") == 0) {
    // Emptied at the end, once nothing else can fail: a failed open loses no data.
    flags = O_WRONLY | O_CREAT;
  } else if (mode != nullptr && std::strcmp(mode, "a") == 0) {
    flags = O_WRONLY | O_CREAT | O_APPEND;
  } else {
    return E_INVALIDARG;
  }
  QorUnicodeString path;
  const char* narrow = nullptr;
  HRESULT rc = QorWidePathToNarrow(widePath, path, narrow);
  if (QorFailed(rc)) {
    return rc;
  }
  // A directory would open fine for reading and fail on every read: it is refused here, as
  // are FIFOs and sockets, which would block.
  QorFd fd;
  struct stat status {};
  rc = QorOpenFile(AT_FDCWD, narrow, flags, 0666, fd, status);
  if (QorFailed(rc)) {
    return rc;
  }
  std::FILE* stream = ::fdopen(fd.Get(), mode);
  if (stream == nullptr) {
    return QorLastErrorResult();
  }
  fd.Release();
  OpenFile file{stream, mode[0] == 'r', nullptr};
  // Without the memory for a larger buffer the stream keeps stdio's own.
  file.buffer = static_cast<char*>(QorAllocate(kStreamBuffer));
  if (file.buffer != nullptr && std::setvbuf(stream, file.buffer, _IOFBF, kStreamBuffer) != 0) {
    QorDeallocate(file.buffer);
    file.buffer = nullptr;
  }
  rc = Files().Add(file, handle);
  if (QorFailed(rc)) {
    CloseStream(file);
    return rc;
  }
  if (mode[0] == 'w' && S_ISREG(status.st_mode) && ::ftruncate(::fileno(stream), 0) != 0) {
    rc = QorLastErrorResult();
    QorFClose(handle);
    handle = 0;
  }
  return rc;
}

HRESULT QorFClose(QorFileHandle handle) {
  OpenFile file;
  if (!Files().Find(handle, file, true)) {
    return E_HANDLE;
  }
  errno = 0;
  // fclose releases the stream even when flushing the last writes fails.
  return CloseStream(file) ? S_OK : WriteFailure();
}

HRESULT QorFRead(QorFileHandle handle, void* bytes, int count, int& done) {
  std::FILE* stream = nullptr;
  const HRESULT rc = StartTransfer(handle, true, bytes, count, done, stream);
  if (rc != S_OK) {
    return rc == S_FALSE ? S_OK : rc;
  }
  const std::size_t got = std::fread(bytes, 1, static_cast<std::size_t>(count), stream);
  done = static_cast<int>(got);
  // Bytes that arrived are delivered; a cause that stopped the read shows on the next call.
  return got > 0 ? S_OK : ReadFailure(stream);
}

HRESULT QorFWrite(QorFileHandle handle, const void* bytes, int count, int& done) {
  std::FILE* stream = nullptr;
  const HRESULT rc = StartTransfer(handle, false, bytes, count, done, stream);
  if (rc != S_OK) {
    return rc == S_FALSE ? S_OK : rc;
  }
  const std::size_t put = std::fwrite(bytes, 1, static_cast<std::size_t>(count), stream);
  done = static_cast<int>(put);
  return put == static_cast<std::size_t>(count) ? S_OK : WriteFailure();
}

HRESULT QorFGets(char* buffer, int size, QorFileHandle handle) {
  if (buffer != nullptr && size > 0) {
    buffer[0] = '\0';
  }
  std::FILE* stream = nullptr;
  HRESULT rc = FindStream(handle, true, stream);
  if (QorFailed(rc)) {
    return rc;
  }
  if (buffer == nullptr || size < 2) {
    return E_INVALIDARG;
  }
  errno = 0;
  if (std::fgets(buffer, size, stream) == nullptr) {
    buffer[0] = '\0';
    return ReadFailure(stream);
  }
  return S_OK;
}

HRESULT QorFGetLine(QorFileHandle handle, const char*& line, std::size_t& length) {
  // The calling thread's line, kept from call to call so that reading allocates only when a
  // line is longer than every line before it.
  struct LineBuffer {
    char* bytes = nullptr;
    std::size_t capacity = 0;
    ~LineBuffer() { std::free(bytes); }
  };
  thread_local LineBuffer buffer;
  line = "";
  length = 0;
  // The room of an exceptionally long line is not kept for the lines after it.
  constexpr std::size_t kKeptLineRoom = 1 << 20;
  if (buffer.capacity > kKeptLineRoom) {
    std::free(buffer.bytes);
    buffer = LineBuffer{};
  }
  std::FILE* stream = nullptr;
  HRESULT rc = FindStream(handle, true, stream);
  if (QorFailed(rc)) {
    return rc;
  }
  errno = 0;
  const ssize_t got = ::getline(&buffer.bytes, &buffer.capacity, stream);
  if (got < 0) {
    return ReadFailure(stream);
  }
  line = buffer.bytes;
  length = static_cast<std::size_t>(got);
  return S_OK;
}

HRESULT QorFGetc(QorFileHandle handle, int& character) {
  std::FILE* stream = nullptr;
  HRESULT rc = FindStream(handle, true, stream);
  if (QorFailed(rc)) {
    return rc;
  }
  errno = 0;
  const int next = std::getc(stream);
  if (next == EOF) {
    return ReadFailure(stream);
  }
  character = next;
  return S_OK;
}

int QorFEof(QorFileHandle handle) {
  OpenFile file;
  if (!Files().Find(handle, file)) {
    return 1;
  }
  // Nothing is ever left to read through a handle opened for writing.
  if (!file.forReading) {
    return 0;
  }
  std::clearerr(file.stream);
  const int next = std::getc(file.stream);
  if (next == EOF) {
    // A failing read is not the end: leave it to the next read to report.
    return std::ferror(file.stream) ? 1 : 0;
  }
  std::ungetc(next, file.stream);
  return 1;
}
