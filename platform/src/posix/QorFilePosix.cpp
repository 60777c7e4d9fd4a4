// Open files: stdio streams kept in a table of the library's own, reached by number.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "../QorPathArgument.h"
#include "QorAllocator.h"
#include "QorErrorDescription.h"
#include "QorPosixFd.h"
#include "QorSingleThreaded.h"
#include "QorSystem.h"
#include "QorTestHooks.h"

namespace {

// stdio's own buffer is a page: a larger one of ours takes a file in a sixteenth of the
// system calls, which is most of what reading by lines and writing by lines cost.
constexpr std::size_t kStreamBuffer = 64u << 10;

// Some processors copy several times slower to memory 1 to 31 bytes past the source's place
// in its page, enough to make reading by lines slower than the fgets loop. So the streams'
// buffers start on a page, a refill puts the bytes at the place in the buffer that they have
// in the file's pages, and a read straight into the caller's memory is made only where its
// place is not in that window. A full write buffer leaves from its page start.
constexpr std::size_t kPage = 4096;

// True where the system would copy the file's bytes from `offset` to `to` in the slow way.
bool SlowCopyPlace(const void* to, std::uint64_t offset) {
  const std::uint64_t past = (reinterpret_cast<std::uintptr_t>(to) - offset) % kPage;
  return past != 0 && past < 32;
}

// Room for a buffer of `size` bytes that starts on a page, or null without the memory;
// DeallocatePageAligned gives it back.
void* AllocatePageAligned(std::size_t size) noexcept {
  void* const block = QorAllocate(size + kPage);
  if (block == nullptr) return nullptr;
  // The block's own start is kept in the word before the page where the buffer starts: a
  // block is aligned to a word at least, so that page starts a word to a page into it.
  auto* const start = reinterpret_cast<char*>(
      (reinterpret_cast<std::uintptr_t>(block) + sizeof(void*) + kPage - 1) & ~(kPage - 1));
  std::memcpy(start - sizeof(void*), &block, sizeof(void*));
  return start;
}

void DeallocatePageAligned(void* start) noexcept {
  if (start == nullptr) return;
  void* block = nullptr;
  std::memcpy(&block, static_cast<char*>(start) - sizeof(void*), sizeof(void*));
  QorDeallocate(block);
}

// A file opened for reading: its descriptor and a buffer of the library's own, so that a
// line is found and converted where it lies instead of being copied out of stdio's buffer.
// Every read primitive goes through it, so mixed calls on one handle see one position.
struct Reader {
  char bytes[kStreamBuffer];  // first, on the page where the reader starts
  QorFd fd;
  std::size_t next = 0;      // the first byte not yet taken
  std::size_t end = 0;       // the end of the bytes read into `bytes`
  std::uint64_t offset = 0;  // the file offset of the next byte the descriptor reads
  std::mutex mutex;
};

// Holds the reader for one call; while the process has a single thread nobody can be in
// the way (stdio skips its lock then too).
class ReaderHold {
 public:
  explicit ReaderHold(Reader& reader) : mutex_(QorSingleThreaded() ? nullptr : &reader.mutex) {
    if (mutex_) mutex_->lock();
  }
  ~ReaderHold() {
    if (mutex_) mutex_->unlock();
  }
  ReaderHold(const ReaderHold&) = delete;
  ReaderHold& operator=(const ReaderHold&) = delete;

 private:
  std::mutex* mutex_;
};

// Once every byte of the buffer is taken: reads the next ones. Greater than 0: bytes
// arrived; 0: the end of the file; negative: a failed read (errno says why). Like stdio, a
// later call reads again, so neither the end nor a failure sticks.
ssize_t Refill(Reader& reader) {
  const std::size_t start = reader.offset % kPage;
  reader.next = reader.end = start;
  const ssize_t got = QorReadSome(reader.fd.Get(), reader.bytes + start, kStreamBuffer - start);
  if (got > 0) {
    reader.end = start + static_cast<std::size_t>(got);
    reader.offset += static_cast<std::uint64_t>(got);
  }
  return got;
}

// Bytes are left in the buffer, or arrived in a refill.
ssize_t Available(Reader& reader) {
  return reader.next < reader.end ? static_cast<ssize_t>(reader.end - reader.next) : Refill(reader);
}

// The result of a read that got nothing: the end, or the failure that stopped it.
HRESULT ReadFailure(ssize_t got) {
  if (got == 0) return QorFail(E_HANDLE_EOF, "the stream is at its end");
  return errno != 0 ? QorLastErrorResult() : E_READ_FAULT;
}

// A file opened for writing: the stream's buffer, and where its bytes go in the file. The
// stream writes its buffer out whole, each time from where the buffer's first byte goes in
// the file; once that is a multiple of the buffer's size, so is every later write, and the
// system writes a file faster where each write starts on such a boundary (it
// keeps the file in larger pieces then). A stream that starts at the end of a file, or goes
// on after a write straight to the file, writes its buffer out early once, at the next
// boundary.
// Once bytes were lost (stdio drops its buffer when writing it out fails), the stream stays
// failed: every later write and the close report the first loss.
struct Writer {
  char bytes[kStreamBuffer];  // the stream's buffer: first, on the page where the writer starts
  std::uint64_t offset = 0;   // the file offset of the next byte given to the stream
  bool aligned = true;        // the buffer's first byte goes to a multiple of its size
  std::atomic<HRESULT> lost{S_OK};  // the cause of the first loss

  // Records `cause` unless an earlier loss is recorded; gives the first.
  HRESULT Lose(HRESULT cause) {
    HRESULT first = S_OK;
    return lost.compare_exchange_strong(first, cause) ? cause : first;
  }
};

struct OpenFile {
  std::FILE* stream = nullptr;  // a file opened for writing
  Reader* reader = nullptr;     // a file opened for reading
  Writer* writer = nullptr;     // the writing stream's buffer and state, freed after fclose
};

// Why a write failed, recorded with its code.
HRESULT WriteFailure() {
  return errno != 0 ? QorFailErrno(errno) : QorFail(E_WRITE_FAULT, "the system took no bytes");
}

constexpr const char* kLostBefore = "bytes of an earlier write were lost";

// Writes out what waits and closes the file (once, whatever happens), then gives back its
// buffer. The first loss of the stream, or why the last bytes could not be written out.
HRESULT CloseStream(const OpenFile& file) {
  if (file.reader) {
    const HRESULT rc = file.reader->fd.Close();
    file.reader->~Reader();
    DeallocatePageAligned(file.reader);
    return rc;
  }
  Writer& writer = *file.writer;
  const HRESULT before = writer.lost.load();
  errno = 0;
  if (std::fflush(file.stream) != 0) writer.Lose(WriteFailure());
  // Once the bytes are written out, close can only fail in giving the descriptor back; an
  // interrupted close has closed it all the same (and is never repeated).
  errno = 0;
  if ((std::fclose(file.stream) != 0 || QorInjectedCloseError() != 0) && errno != EINTR)
    writer.Lose(WriteFailure());
  const HRESULT rc = QorFailed(before) ? QorFail(before, kLostBefore) : writer.lost.load();
  writer.~Writer();
  DeallocatePageAligned(&writer);
  return rc;
}

// Handles are never reused while the process runs (until the 32-bit count wraps), so a
// stale handle finds nothing rather than somebody else's file.
class HandleTable {
 public:
  // Takes the next handle for a file about to be opened, so that nothing can fail once it is
  // open: Fill gives the handle its file, Drop gives it back.
  HRESULT Reserve(QorFileHandle& handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      while (next_ == 0 || files_.count(next_) != 0) {
        ++next_;
      }
      files_.emplace(next_, OpenFile{});
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    handle = next_++;
    return S_OK;
  }
  void Fill(QorFileHandle handle, const OpenFile& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.find(handle)->second = file;
    Changed();
  }
  void Drop(QorFileHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(handle);
  }

  // The open file of `handle` (null when there is none), as this thread last saw it: valid
  // until the thread's next lookup.
  const OpenFile* Find(QorFileHandle handle) {
    // A stream is read line by line through one handle: the last handle this thread found
    // is answered without the lock while the table has not changed since. While the process
    // has one thread, that thread's memory needs no thread-local storage.
    thread_local Recent threadRecent;
    Recent& recent = QorSingleThreaded() ? lone_ : threadRecent;
    if (recent.handle == handle &&
        recent.generation == generation_.load(std::memory_order_acquire)) {
      return &recent.file;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = files_.find(handle);
    // A handle reserved for a file still being opened has none yet.
    if (found == files_.end() || (!found->second.reader && !found->second.stream)) {
      return nullptr;
    }
    recent = Recent{handle, generation_.load(std::memory_order_relaxed), found->second};
    return &recent.file;
  }

  // Removes the open file of `handle` from the table.
  bool Take(QorFileHandle handle, OpenFile& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = files_.find(handle);
    if (found == files_.end() || (!found->second.reader && !found->second.stream)) {
      return false;
    }
    file = found->second;
    files_.erase(found);
    Changed();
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
  Recent lone_;  // the memory of the process's only thread
  QorFileHandle next_ = 1;
  std::atomic<std::uint64_t> generation_{1};
};

HandleTable& Files() {
  static HandleTable table;
  return table;
}

// The open file of `handle` when it is open in the wanted direction (E_ACCESSDENIED
// otherwise).
HRESULT FindFile(QorFileHandle handle, bool forReading, OpenFile& file) {
  const OpenFile* found = Files().Find(handle);
  if (found == nullptr) {
    return E_HANDLE;
  }
  if ((found->reader != nullptr) != forReading) {
    return E_ACCESSDENIED;
  }
  file = *found;
  return S_OK;
}

HRESULT FindReader(QorFileHandle handle, Reader*& reader) {
  const OpenFile* found = Files().Find(handle);
  if (found == nullptr) {
    return E_HANDLE;
  }
  reader = found->reader;
  return reader != nullptr ? S_OK : E_ACCESSDENIED;
}

// Gives `count` bytes to the stream; returns how many it took. While the stream's buffer
// does not start on a boundary of the file, the bytes up to the next one are written out as
// soon as they are there.
std::size_t WriteBuffered(const OpenFile& file, const void* bytes, std::size_t count) {
  std::FILE* const stream = file.stream;
  Writer* const writer = file.writer;
  const char* const from = static_cast<const char*>(bytes);
  std::size_t put = 0;
  ::flockfile(stream);
  const std::uint64_t boundary = (writer->offset / kStreamBuffer + 1) * kStreamBuffer;
  if (!writer->aligned && writer->offset + count >= boundary) {
    const auto first = static_cast<std::size_t>(boundary - writer->offset);
    put = ::fwrite_unlocked(from, 1, first, stream);
    if (put == first && ::fflush_unlocked(stream) == 0) {
      writer->aligned = true;
      put += ::fwrite_unlocked(from + first, 1, count - first, stream);
    }
  } else {
    put = ::fwrite_unlocked(from, 1, count, stream);
  }
  writer->offset += put;
  ::funlockfile(stream);
  return put;
}

// Writes what the stream holds and then `count` bytes straight from `bytes`, with no copy
// into the stream's buffer and one system call where the system takes them all (fwrite
// would first top up its buffer and write that on its own); returns the bytes of `bytes`
// written.
std::size_t WriteThrough(const OpenFile& file, const void* bytes, std::size_t count) {
  std::FILE* const stream = file.stream;
  std::size_t put = 0;
  ::flockfile(stream);
  if (::fflush_unlocked(stream) == 0) {
    QorWriteAll(::fileno_unlocked(stream), {static_cast<const char*>(bytes), count}, put);
    // The buffer is empty: its next byte goes where these end.
    file.writer->offset += put;
    file.writer->aligned = file.writer->offset % kStreamBuffer == 0;
  }
  ::funlockfile(stream);
  return put;
}

// Checks a read or write of `count` bytes; S_FALSE when there is nothing to move.
HRESULT StartTransfer(QorFileHandle handle, bool forReading, const void* bytes, int count,
                      int& done, OpenFile& file) {
  done = 0;
  const HRESULT rc = FindFile(handle, forReading, file);
  if (QorFailed(rc)) {
    return rc;
  }
  if (count < 0 || (count > 0 && bytes == nullptr)) {
    return E_INVALIDARG;
  }
  errno = 0;
  return count == 0 ? S_FALSE : S_OK;
}

// The longest line a read gives: a file with no line feed (a device that never ends, say)
// ends the line with E_OUTOFMEMORY there, not by taking all the process's memory.
constexpr std::size_t kLongestLine = std::size_t{1} << 30;
std::atomic<std::size_t> longestLine{kLongestLine};

// The calling thread's room for a line that crosses the end of the reader's buffer, kept
// from call to call so that reading allocates only when a line is longer than every line
// before it.
struct LineBuffer {
  char* bytes = nullptr;
  std::size_t length = 0;
  std::size_t capacity = 0;
  ~LineBuffer() { std::free(bytes); }

  // Empties the line; the room of an exceptionally long one is not kept for the lines
  // after it.
  void Start() {
    constexpr std::size_t kKeptRoom = 1 << 20;
    if (capacity > kKeptRoom) {
      std::free(bytes);
      bytes = nullptr;
      capacity = 0;
    }
    length = 0;
  }
  bool Append(const char* more, std::size_t count) {
    if (capacity - length < count) {
      const std::size_t longest = longestLine.load(std::memory_order_relaxed);
      if (count > longest - length) {
        QorFail(E_OUTOFMEMORY, "the line is longer than 1 GiB");
        return false;
      }
      const std::size_t wanted =
          std::min(std::max({capacity * 2, length + count, std::size_t{256}}), longest);
      auto* grown = static_cast<char*>(std::realloc(bytes, wanted));
      if (grown == nullptr) return false;
      bytes = grown;
      capacity = wanted;
    }
    std::memcpy(bytes + length, more, count);
    length += count;
    return true;
  }
};

thread_local LineBuffer threadLine;

// Takes the next line, with its line feed when it has one, and hands it to
// `take(bytes, length)` while the reader is held: straight out of the reader's buffer, or
// gathered in the thread's line buffer when it crosses the buffer's end. At the end, with
// nothing read: E_HANDLE_EOF. A failed read after some bytes ends the line there (the
// failure shows on the next call); a failed read before any: its cause.
template <class Take>
HRESULT TakeLine(QorFileHandle handle, Take&& take) {
  Reader* reader = nullptr;
  const HRESULT rc = FindReader(handle, reader);
  if (QorFailed(rc)) {
    return rc;
  }
  ReaderHold hold(*reader);
  ssize_t got = Available(*reader);
  if (got <= 0) {
    return ReadFailure(got);
  }
  const char* start = reader->bytes + reader->next;
  auto* feed = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(got)));
  if (feed != nullptr) {
    const std::size_t length = static_cast<std::size_t>(feed - start) + 1;
    reader->next += length;
    return take(start, length);
  }
  LineBuffer& line = threadLine;
  line.Start();
  for (;;) {
    const std::size_t length = feed != nullptr ? static_cast<std::size_t>(feed - start) + 1
                                               : static_cast<std::size_t>(got);
    reader->next += length;
    if (!line.Append(start, length)) {
      return E_OUTOFMEMORY;
    }
    if (feed != nullptr || (got = Available(*reader)) <= 0) {
      break;
    }
    start = reader->bytes + reader->next;
    feed = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(got)));
  }
  return take(line.bytes, line.length);
}

}  // namespace

namespace {
// The errno that the next writing open's stream set-up fails with (QorFailNextStreamForTest).
std::atomic<int> failNextStream{0};
}  // namespace

void QorFailNextStreamForTest(int error) { failNextStream = error; }

void QorSetLongestLineForTest(std::size_t bytes) {
  longestLine = bytes != 0 ? bytes : kLongestLine;
}

HRESULT QorFOpen(const OLECHAR* widePath, const char* mode, QorFileHandle& handle) {
  handle = 0;
  int flags = 0;
  if (mode != nullptr && std::strcmp(mode, "r") == 0) {
    flags = O_RDONLY;
  } else if (mode != nullptr && std::strcmp(mode, "w") == 0) {
    // Emptied at the end, once nothing else can fail: a failed open loses no data.
    flags = O_WRONLY | O_CREAT;
  } else if (mode != nullptr && std::strcmp(mode, "wx") == 0) {
    // Made by this open or not at all: a file that appeared meanwhile is never emptied.
    flags = O_WRONLY | O_CREAT | O_EXCL;
  } else if (mode != nullptr && std::strcmp(mode, "a") == 0) {
    flags = O_WRONLY | O_CREAT | O_APPEND;
  } else if (mode != nullptr && std::strcmp(mode, "rc") == 0) {
    flags = O_RDONLY | O_CREAT;
  } else if (mode != nullptr && std::strcmp(mode, "wn") == 0) {
    flags = O_WRONLY;
  } else if (mode != nullptr && std::strcmp(mode, "an") == 0) {
    flags = O_WRONLY | O_APPEND;
  } else {
    return E_INVALIDARG;
  }
  QorUnicodeString path;
  const char* narrow = nullptr;
  HRESULT rc = QorWidePathToNarrow(widePath, path, narrow);
  if (QorFailed(rc)) {
    return rc;
  }
  // The stream's handle and room come first: without them nothing is opened, let alone made.
  QorFileHandle reserved = 0;
  rc = Files().Reserve(reserved);
  if (QorFailed(rc)) {
    return rc;
  }
  const bool reading = mode[0] == 'r';
  void* const block = AllocatePageAligned(reading ? sizeof(Reader) : sizeof(Writer));
  if (block == nullptr) {
    Files().Drop(reserved);
    return E_OUTOFMEMORY;
  }
  // A directory would open fine for reading and fail on every read: it is refused here, as
  // are FIFOs and sockets, which would block.
  QorFd fd;
  struct stat status {};
  rc = QorOpenFile(AT_FDCWD, narrow, flags, 0666, fd, status);
  std::FILE* stream = nullptr;
  const bool opened = QorSucceeded(rc);
  if (opened && !reading) {
    const int injected = failNextStream.exchange(0);
    if (injected != 0) errno = injected;
    stream = injected != 0 ? nullptr : ::fdopen(fd.Get(), mode[0] == 'a' ? "a" : "w");
    if (stream == nullptr) {
      rc = QorLastErrorResult();
    } else {
      fd.Release();
      if (std::setvbuf(stream, (new (block) Writer)->bytes, _IOFBF, kStreamBuffer) != 0) {
        rc = QorFail(E_FAIL, "the stream took no buffer", narrow);
        std::fclose(stream);
      }
    }
  }
  if (QorFailed(rc)) {
    // A file that this open made (O_EXCL) goes again, unless another took its name meanwhile:
    // a failed open leaves nothing behind.
    struct stat now {};
    if (opened && (flags & O_EXCL) && ::lstat(narrow, &now) == 0 && now.st_dev == status.st_dev &&
        now.st_ino == status.st_ino)
      ::unlink(narrow);
    DeallocatePageAligned(block);
    Files().Drop(reserved);
    return rc;
  }
  OpenFile file;
  if (reading) {
    file.reader = new (block) Reader;
    file.reader->fd = std::move(fd);
  } else {
    file.stream = stream;
    file.writer = static_cast<Writer*>(block);
    // A file opened for appending is written at its end; one opened for writing is emptied
    // below.
    file.writer->offset = mode[0] == 'a' ? static_cast<std::uint64_t>(status.st_size) : 0;
    file.writer->aligned = file.writer->offset % kStreamBuffer == 0;
  }
  Files().Fill(reserved, file);
  handle = reserved;
  if (mode[0] == 'w' && S_ISREG(status.st_mode) && ::ftruncate(::fileno(file.stream), 0) != 0) {
    rc = QorLastErrorResult();
    QorFClose(handle);
    handle = 0;
  }
  return rc;
}

HRESULT QorFClose(QorFileHandle handle) {
  OpenFile file;
  if (!Files().Take(handle, file)) {
    return E_HANDLE;
  }
  // The handle is gone even when flushing the last writes fails.
  return CloseStream(file);
}

HRESULT QorFRead(QorFileHandle handle, void* bytes, int count, int& done) {
  OpenFile file;
  const HRESULT rc = StartTransfer(handle, true, bytes, count, done, file);
  if (rc != S_OK) {
    return rc == S_FALSE ? S_OK : rc;
  }
  Reader& reader = *file.reader;
  ReaderHold hold(reader);
  auto* out = static_cast<char*>(bytes);
  const auto wanted = static_cast<std::size_t>(count);
  std::size_t got = std::min(wanted, reader.end - reader.next);
  std::memcpy(out, reader.bytes + reader.next, got);
  reader.next += got;
  // Like fread: on until the count is reached or the file ends; what is at least a buffer
  // long goes straight into the caller's memory.
  ssize_t last = 1;
  while (got < wanted) {
    const std::size_t left = wanted - got;
    if (left >= kStreamBuffer && !SlowCopyPlace(out + got, reader.offset)) {
      if ((last = QorReadSome(reader.fd.Get(), out + got, left)) <= 0) break;
      got += static_cast<std::size_t>(last);
      reader.offset += static_cast<std::uint64_t>(last);
    } else {
      if ((last = Refill(reader)) <= 0) break;
      const std::size_t part = std::min(left, reader.end - reader.next);
      std::memcpy(out + got, reader.bytes + reader.next, part);
      reader.next += part;
      got += part;
    }
  }
  done = static_cast<int>(got);
  // Bytes that arrived are delivered; a cause that stopped the read shows on the next call.
  return got > 0 ? S_OK : ReadFailure(last);
}

HRESULT QorFWrite(QorFileHandle handle, const void* bytes, int count, int& done) {
  OpenFile file;
  const HRESULT rc = StartTransfer(handle, false, bytes, count, done, file);
  if (rc != S_OK) {
    return rc == S_FALSE ? S_OK : rc;
  }
  Writer& writer = *file.writer;
  if (const HRESULT lost = writer.lost.load(); QorFailed(lost)) return QorFail(lost, kLostBefore);
  const auto wanted = static_cast<std::size_t>(count);
  const std::size_t put = wanted < kStreamBuffer ? WriteBuffered(file, bytes, wanted)
                                                 : WriteThrough(file, bytes, wanted);
  done = static_cast<int>(put);
  return put == wanted ? S_OK : writer.Lose(WriteFailure());
}

HRESULT QorFGets(char* buffer, int size, QorFileHandle handle) {
  if (buffer != nullptr && size > 0) {
    buffer[0] = '\0';
  }
  Reader* reader = nullptr;
  HRESULT rc = FindReader(handle, reader);
  if (QorFailed(rc)) {
    return rc;
  }
  if (buffer == nullptr || size < 2) {
    return E_INVALIDARG;
  }
  ReaderHold hold(*reader);
  const auto room = static_cast<std::size_t>(size - 1);
  std::size_t got = 0;
  while (got < room) {
    const ssize_t available = Available(*reader);
    if (available <= 0) {
      // Like fgets: a failed read loses what this call had taken; the end keeps it.
      if (got == 0 || available < 0) {
        buffer[0] = '\0';
        return ReadFailure(available);
      }
      break;
    }
    const char* start = reader->bytes + reader->next;
    std::size_t part = std::min(room - got, static_cast<std::size_t>(available));
    if (const void* feed = std::memchr(start, '\n', part)) {
      part = static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1;
      std::memcpy(buffer + got, start, part);
      reader->next += part;
      got += part;
      break;
    }
    std::memcpy(buffer + got, start, part);
    reader->next += part;
    got += part;
  }
  buffer[got] = '\0';
  return S_OK;
}

HRESULT QorFGetLine(QorFileHandle handle, const char*& line, std::size_t& length) {
  line = "";
  length = 0;
  return TakeLine(handle, [&](const char* bytes, std::size_t count) {
    // The line lives in the thread's line buffer, valid until its next call.
    LineBuffer& kept = threadLine;
    if (bytes != kept.bytes) {
      kept.Start();
      if (!kept.Append(bytes, count)) return E_OUTOFMEMORY;
    }
    line = kept.bytes;
    length = count;
    return S_OK;
  });
}

HRESULT QorFGetLineText(QorFileHandle handle, BSTR& text) {
  std::size_t taken = 0;
  bool fed = false;
  return QorFGetLineText(handle, text, taken, fed);
}

HRESULT QorFGetLineText(QorFileHandle handle, BSTR& text, std::size_t& taken, bool& fed) {
  taken = 0;
  fed = false;
  return TakeLine(handle, [&](const char* bytes, std::size_t count) {
    taken = count;
    fed = bytes[count - 1] == '\n';
    text = QorNarrowToBSTR(bytes, fed ? count - 1 : count);
    return text != nullptr ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT QorFPeek(QorFileHandle handle, char* bytes, int count, int& got) {
  got = 0;
  Reader* reader = nullptr;
  const HRESULT rc = FindReader(handle, reader);
  if (QorFailed(rc)) {
    return rc;
  }
  if (count < 0 || (count > 0 && bytes == nullptr)) {
    return E_INVALIDARG;
  }
  ReaderHold hold(*reader);
  const ssize_t available = count > 0 ? Available(*reader) : 0;
  if (available < 0) {
    return ReadFailure(available);
  }
  got = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(count), static_cast<std::size_t>(available)));
  std::memcpy(bytes, reader->bytes + reader->next, static_cast<std::size_t>(got));
  return S_OK;
}

HRESULT QorFWrittenSize(QorFileHandle handle, std::uint64_t& offset) {
  offset = 0;
  OpenFile file;
  const HRESULT rc = FindFile(handle, false, file);
  if (QorFailed(rc)) {
    return rc;
  }
  ::flockfile(file.stream);
  offset = file.writer->offset;
  ::funlockfile(file.stream);
  return S_OK;
}

HRESULT QorFBytesLeft(QorFileHandle handle, std::uint64_t& bytes) {
  bytes = 0;
  Reader* reader = nullptr;
  const HRESULT rc = FindReader(handle, reader);
  if (QorFailed(rc)) {
    return rc;
  }
  ReaderHold hold(*reader);
  bytes = reader->end - reader->next;
  struct stat status {};
  if (::fstat(reader->fd.Get(), &status) != 0) {
    return QorLastErrorResult();
  }
  if (!S_ISREG(status.st_mode)) {
    return S_FALSE;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  bytes += size > reader->offset ? size - reader->offset : 0;
  return S_OK;
}

HRESULT QorFGetc(QorFileHandle handle, int& character) {
  Reader* reader = nullptr;
  HRESULT rc = FindReader(handle, reader);
  if (QorFailed(rc)) {
    return rc;
  }
  ReaderHold hold(*reader);
  const ssize_t got = Available(*reader);
  if (got <= 0) {
    return ReadFailure(got);
  }
  character = static_cast<unsigned char>(reader->bytes[reader->next++]);
  return S_OK;
}

int QorFEof(QorFileHandle handle) {
  Reader* reader = nullptr;
  const HRESULT rc = FindReader(handle, reader);
  if (rc == E_HANDLE) {
    return 1;
  }
  // Nothing is ever left to read through a handle opened for writing.
  if (reader == nullptr) {
    return 0;
  }
  ReaderHold hold(*reader);
  // A failing read is not the end: it is left to the next read to report.
  return Available(*reader) != 0 ? 1 : 0;
}
