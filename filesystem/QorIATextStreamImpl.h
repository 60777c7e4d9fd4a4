// A text stream over one open file: a thin layer over the system library's file
// primitives, which owns the file's handle and closes it exactly once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QorBaseObject.h"
#include "QorSystem.h"
#include "ZandrelClassMembers.h"

class QorBaseDispatch;
class QorIAFileImpl;

class QorIATextStreamImpl : public QorBaseObject {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorIATextStreamImpl)

 public:
  // Owns `handle` from now on; takes a reference on the file (when there is one).
  QorIATextStreamImpl(QorFileHandle handle, QorIAFileImpl* file);
  ~QorIATextStreamImpl() override;
  QorIATextStreamImpl(const QorIATextStreamImpl&) = delete;
  QorIATextStreamImpl& operator=(const QorIATextStreamImpl&) = delete;

  // For a stream made before its file was opened (with handle 0): owns `handle` from now on.
  void TakeHandle(QorFileHandle opened) { handle = opened; }

  // The file's QorIAFile interface, also after Close.
  HRESULT get_Parent(QorBaseDispatch*& out) override;

  // Consumes one character; true when it is a line feed.
  HRESULT get_AtEndOfLine(VARIANT_BOOL& out);
  // True when no byte is left (and on a closed stream); never fails, never moves.
  HRESULT get_AtEndOfStream(VARIANT_BOOL& out);
  // Closes the handle the first time; later calls do nothing.
  HRESULT Close();
  // Up to `count` bytes as text, every byte kept.
  HRESULT Read(std::int32_t count, BSTR& out);
  // The next line without its line feed; only a line feed or the end of the file ends it.
  HRESULT ReadLine(BSTR& out);
  // The text's bytes, nothing added.
  HRESULT Write(const BSTR& text);

 private:
  // Writes all of `length` bytes, or says why not.
  HRESULT WriteBytes(const char* bytes, std::size_t length);

  QorFileHandle handle = 0;
  QorIAFileImpl* file = nullptr;
  std::int16_t closed = 0;
};
