// A text stream over one open file: a thin layer over the system library's file
// primitives, which owns the file's handle and closes it exactly once. It keeps the line
// and column of its position, and reads and writes UTF-8 (bytes as they are, the default)
// or UTF-16 in either byte order.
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
  // How the file's bytes are text. `Auto` is for reading only: a byte-order mark decides.
  enum class Encoding { Utf8, Utf16LE, Utf16BE, Auto };

  // Owns `handle` from now on; takes a reference on the file (when there is one).
  QorIATextStreamImpl(QorFileHandle handle, QorIAFileImpl* file);
  ~QorIATextStreamImpl() override;
  QorIATextStreamImpl(const QorIATextStreamImpl&) = delete;
  QorIATextStreamImpl& operator=(const QorIATextStreamImpl&) = delete;

  // For a stream made before its file was opened (with handle 0): owns `handle` from now on.
  void TakeHandle(QorFileHandle opened) { handle = opened; }

  // The encoding named "UTF-8", "UTF-16LE", "UTF-16BE" or "auto" (in any letter case); an
  // empty name is UTF-8. E_INVALIDARG for any other, and for "auto" unless `reading`.
  static HRESULT ParseEncoding(const BSTR& name, bool reading, Encoding& out);
  // Makes the stream read or write its file in `encoding`, right after it was opened: a
  // reading stream takes the byte-order mark that decides its encoding or that it expects
  // (a UTF-8 mark only for `Auto`); a writing stream of UTF-16 writes the mark when the file
  // is still empty.
  HRESULT StartText(Encoding encoding, bool reading);

  // The file's QorIAFile interface, also after Close.
  HRESULT get_Parent(QorBaseDispatch*& out) override;

  // Consumes one character; true when it is a line feed.
  HRESULT get_AtEndOfLine(VARIANT_BOOL& out);
  // True when no byte is left (and on a closed stream); never fails, never moves.
  HRESULT get_AtEndOfStream(VARIANT_BOOL& out);
  // Closes the handle the first time; later calls do nothing.
  HRESULT Close();
  // Up to `count` bytes (UTF-16: units) as text, every byte kept.
  HRESULT Read(std::int32_t count, BSTR& out);
  // The next line without its line feed; only a line feed or the end of the file ends it.
  HRESULT ReadLine(BSTR& out);
  // The text's bytes, nothing added.
  HRESULT Write(const BSTR& text);
  // The rest of the stream as one string (empty at the end), every byte kept.
  HRESULT ReadAll(BSTR& out);
  // The text and a line feed.
  HRESULT WriteLine(const BSTR& text);
  // `count` line feeds.
  HRESULT WriteBlankLines(std::int32_t count);
  // Past the next line feed, or to the end; E_HANDLE_EOF at the end, as ReadLine.
  HRESULT SkipLine();
  // Past `count` bytes (UTF-16: units), as Read counts them; E_HANDLE_EOF when none is left.
  HRESULT Skip(std::int32_t count);
  // 1 + the line feeds read or written so far.
  HRESULT get_Line(std::int32_t& out);
  // 1 + the bytes (UTF-16: units) read or written since the last line feed.
  HRESULT get_Column(std::int32_t& out);

 private:
  struct Utf16Input;

  // Writes all of `length` bytes, or says why not.
  HRESULT WriteBytes(const char* bytes, std::size_t length);
  // The text, and a line feed after it when `feed`, in the stream's encoding.
  HRESULT WriteText(const BSTR& text, bool feed);
  HRESULT WriteUtf8(const OLECHAR* wide, std::size_t length, bool feed);
  HRESULT WriteUtf16(const OLECHAR* wide, std::size_t length, bool feed);
  HRESULT ReadAllUtf8(BSTR& out);
  HRESULT SkipUtf8(std::int32_t count);
  // The length of a UTF-16 stream's next line (its line feed included) and whether it ends in
  // one, its units decoded ahead and not yet taken; fails at the end of the stream.
  HRESULT NextUtf16Line(std::size_t& length, bool& fed);
  // Moves the line and column past what was read or written.
  template <class Unit>
  void Count(const Unit* text, std::size_t length);
  void CountLine(std::size_t taken, bool fed);

  QorFileHandle handle = 0;
  QorIAFileImpl* file = nullptr;
  std::int16_t closed = 0;
  Encoding encoding = Encoding::Utf8;  // Utf8, Utf16LE or Utf16BE once started
  Utf16Input* utf16 = nullptr;         // what a UTF-16 stream has read and decoded
  std::int64_t line = 1;
  std::int64_t column = 1;
};
