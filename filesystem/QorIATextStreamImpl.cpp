#include "QorIATextStreamImpl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "QorAllocator.h"
#include "QorBSTR.h"
#include "QorErrorDescription.h"
#include "QorIAFile.h"
#include "QorIAFileImpl.h"

ZANDREL_DEFINE_CLASS_MEMBERS(QorIATextStreamImpl, QorBaseUnknown::MetaObject())

namespace {
// Text up to a third of this many characters is converted on the stack.
constexpr std::size_t kWriteBuffer = 4096;
// The largest Read whose bytes go straight into the string that it gives back.
constexpr std::size_t kInPlaceRead = 16u << 20;
// Text up to a third of this many characters is converted whole and written at once;
// longer text is converted and written in pieces of kLargeWriteBuffer bytes.
constexpr std::size_t kWholeWriteLimit = 4u << 20;
constexpr std::size_t kLargeWriteBuffer = 256u << 10;
// Room up to this size is the thread's own from call to call (fresh memory would come from
// the system page by page on every call); larger room is the call's own, so that no thread
// holds megabytes once its longest text is written.
constexpr std::size_t kKeptWriteRoom = 256u << 10;
static_assert(kLargeWriteBuffer <= kKeptWriteRoom, "the pieces of a long text reuse the kept room");

// Room for converting `size` bytes (none for 0).
class WriteRoom {
 public:
  explicit WriteRoom(std::size_t size) {
    if (size == 0) return;
    if (size > kKeptWriteRoom) {
      bytes_ = static_cast<char*>(QorAllocate(size));
      owned_ = true;
      return;
    }
    struct Kept {
      char* bytes = nullptr;
      ~Kept() { std::free(bytes); }
    };
    thread_local Kept kept;
    if (!kept.bytes) kept.bytes = static_cast<char*>(std::malloc(kKeptWriteRoom));
    bytes_ = kept.bytes;
  }
  ~WriteRoom() {
    if (owned_) QorDeallocate(bytes_);
  }
  WriteRoom(const WriteRoom&) = delete;
  WriteRoom& operator=(const WriteRoom&) = delete;
  // Null when the memory cannot be had.
  char* Bytes() const { return bytes_; }

 private:
  char* bytes_ = nullptr;
  bool owned_ = false;
};
}  // namespace

QorIATextStreamImpl::QorIATextStreamImpl(QorFileHandle handle, QorIAFileImpl* file)
    : handle(handle), file(file) {
  if (file) file->AddRef();
}

QorIATextStreamImpl::~QorIATextStreamImpl() {
  if (closed == 0) {
    QorFClose(handle);
    closed = -1;
  }
  if (file) {
    file->Release();
    file = nullptr;
  }
}

HRESULT QorIATextStreamImpl::get_Parent(QorBaseDispatch*& out) {
  out = nullptr;
  if (!file) return QorFail(E_FAIL, "the stream belongs to no file");
  QorIAFile* parent = nullptr;
  HRESULT rc = file->QueryInterface(IID_QorIAFile, reinterpret_cast<void**>(&parent));
  out = parent;
  return rc;
}

HRESULT QorIATextStreamImpl::get_AtEndOfLine(VARIANT_BOOL& out) {
  // The handle is released once closed; it may already name another open file.
  if (closed) return E_HANDLE;
  int character = 0;
  HRESULT rc = QorFGetc(handle, character);
  if (rc >= 0) out = character == '\n' ? VARIANT_TRUE : VARIANT_FALSE;
  return rc;
}

HRESULT QorIATextStreamImpl::get_AtEndOfStream(VARIANT_BOOL& out) {
  out = (closed || QorFEof(handle) == 0) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT QorIATextStreamImpl::Close() {
  if (closed) return S_OK;
  HRESULT rc = QorFClose(handle);
  closed = -1;
  return rc;
}

HRESULT QorIATextStreamImpl::Read(std::int32_t count, BSTR& out) {
  if (closed) return E_HANDLE;
  if (count < 0) return QorFail(E_INVALIDARG, "a count is not negative");
  // The bytes are read into the string that their characters then take (at the top of its
  // room, from a cache line), not into a buffer of their own: a piece moves through the
  // caches once. A larger request keeps a buffer of its own (from a cache line too), so that
  // the string's room does not double a request that may reach far past the end of the file.
  const bool inPlace = static_cast<std::size_t>(count) <= kInPlaceRead;
  constexpr std::size_t kLine = 64;
  char* block = nullptr;
  char* bytes = nullptr;
  BSTR text = nullptr;
  if (inPlace) {
    text = QorAllocStringForNarrow(static_cast<std::uint32_t>(count), bytes);
  } else if ((block = static_cast<char*>(QorAllocate(static_cast<std::size_t>(count) + kLine)))) {
    bytes = block + (kLine - reinterpret_cast<std::uintptr_t>(block) % kLine);
  }
  if (!bytes) return E_OUTOFMEMORY;
  int done = 0;
  const HRESULT rc = QorFRead(handle, bytes, count, done);
  // Every byte read is kept, zero bytes too: the string carries its length.
  const std::size_t kept = done > 0 && done <= count ? static_cast<std::size_t>(done) : 0;
  if (inPlace) {
    if (rc < 0) {
      QorFreeString(text);
      return rc;
    }
    text = QorWidenInPlace(text, bytes, kept);
  } else {
    if (rc >= 0) text = QorNarrowToBSTR(bytes, kept);
    QorDeallocate(block);
    if (rc < 0) return rc;
  }
  if (!text) return E_OUTOFMEMORY;
  out = text;
  return rc;
}

HRESULT QorIATextStreamImpl::ReadLine(BSTR& out) {
  if (closed) return E_HANDLE;
  // A line ends only at a line feed or at the end of the file, whatever bytes it holds.
  return QorFGetLineText(handle, out);
}

HRESULT QorIATextStreamImpl::Write(const BSTR& text) {
  if (closed) return E_HANDLE;
  const OLECHAR* wide = text ? text : u"";
  const std::size_t length = QorStringLength(text);
  // Text is converted once, into room for its narrow form whatever it holds (three bytes a
  // character at most), and written at once; very long text goes in pieces through a bounded
  // buffer after a scan that it converts piece by piece. Text that holds escaped bytes or a
  // lone surrogate is converted whole by the exact rules first, so that refused text writes
  // nothing.
  char small[kWriteBuffer];
  std::size_t taken = 0;
  std::size_t written = 0;
  const std::size_t room = length * 3 + 4;
  if (room <= kWholeWriteLimit) {
    WriteRoom large(room <= sizeof small ? 0 : room);
    char* buffer = room <= sizeof small ? small : large.Bytes();
    if (!buffer) return E_OUTOFMEMORY;
    const bool plain =
        QorWideToNarrowPiece(wide, length, buffer, room, taken, written) && taken == length;
    if (plain) return WriteBytes(buffer, written);
  } else if (QorIsPlainWide(wide, length)) {
    WriteRoom piece(kLargeWriteBuffer);
    char* buffer = piece.Bytes();
    if (!buffer) return E_OUTOFMEMORY;
    HRESULT rc = S_OK;
    for (std::size_t done = 0; done < length && rc >= 0; done += taken) {
      QorWideToNarrowPiece(wide + done, length - done, buffer, kLargeWriteBuffer, taken, written);
      rc = WriteBytes(buffer, written);
    }
    return rc;
  }
  try {
    std::string narrow;
    // A text with no narrow form would be written as nothing and reported as written.
    if (!QorWideToNarrow(wide, length, narrow))
      return QorFail(E_INVALIDARG, "the text holds a lone surrogate, which has no UTF-8 form");
    return WriteBytes(narrow.data(), narrow.size());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorIATextStreamImpl::WriteBytes(const char* bytes, std::size_t length) {
  if (length > static_cast<std::size_t>(INT32_MAX))
    return QorFail(E_INVALIDARG, "a text of 2 GiB or more is written in pieces");
  const int count = static_cast<int>(length);
  int done = 0;
  HRESULT rc = QorFWrite(handle, bytes, count, done);
  // A short write that the system reports as success still lost bytes.
  if (rc >= 0 && done != count) return E_WRITE_FAULT;
  return rc;
}
