#include "QorIATextStreamImpl.h"

#include <cstring>
#include <new>
#include <string>

#include "QorAllocator.h"
#include "QorIAFile.h"
#include "QorIAFileImpl.h"

ZANDREL_DEFINE_CLASS_MEMBERS(QorIATextStreamImpl, QorBaseUnknown::MetaObject())

namespace {
// One chunk holds at most kChunkSize - 1 bytes and its terminator.
constexpr int kChunkSize = 255;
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
  if (!file) return E_FAIL;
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
  if (count < 0) return E_INVALIDARG;
  auto* bytes = static_cast<char*>(QorAllocate(static_cast<std::size_t>(count) + 1));
  if (!bytes) return E_OUTOFMEMORY;
  int done = 0;
  HRESULT rc = QorFRead(handle, bytes, count, done);
  if (rc >= 0) {
    bytes[done > 0 && done <= count ? done : 0] = '\0';
    try {
      BSTR text = QorUnicodeString(bytes).ConvertToBSTR();
      if (text)
        out = text;
      else
        rc = E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
      rc = E_OUTOFMEMORY;
    }
  }
  QorDeallocate(bytes);
  return rc;
}

HRESULT QorIATextStreamImpl::ReadLine(BSTR& out) {
  if (closed) return E_HANDLE;
  try {
    // The line's bytes are gathered first and converted once, so that a character whose
    // bytes straddle two chunks arrives whole.
    std::string line;
    HRESULT rc = S_OK;
    for (;;) {
      char chunk[kChunkSize + 1] = {};
      rc = QorFGets(chunk, kChunkSize, handle);
      if (rc < 0) return rc;
      // Searched in the whole chunk: a zero byte in the data must not hide the line feed.
      if (void* lineFeed = std::memchr(chunk, '\n', kChunkSize - 1))
        *static_cast<char*>(lineFeed) = '\0';
      line.append(chunk);
      // A full chunk without its line feed: the line goes on, unless the file ends right
      // there (a last line of exactly a chunk's length, with no line feed).
      if (chunk[kChunkSize - 2] == '\0' || QorFEof(handle) == 0) break;
    }
    BSTR text = QorUnicodeString(line.c_str()).ConvertToBSTR();
    if (!text) return E_OUTOFMEMORY;
    out = text;
    return rc;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorIATextStreamImpl::Write(const BSTR& text) {
  if (closed) return E_HANDLE;
  try {
    QorUnicodeString content;
    HRESULT rc = content.BuildFromBSTR(text);
    if (rc < 0) return rc;
    // A text with no narrow form would be written as nothing and reported as written.
    if (!content.IsNarrowable()) return E_INVALIDARG;
    const char* bytes = content.CastToCharPtr();
    const int length = content.GetLengthInByte();
    int done = 0;
    rc = QorFWrite(handle, bytes, length, done);
    // A short write that the system reports as success still lost bytes.
    if (rc >= 0 && done != length) return E_WRITE_FAULT;
    return rc;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
