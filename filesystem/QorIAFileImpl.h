// A file object: a file component with the file's size, its type as the registry of file
// types describes it, and text streams over it.
#pragma once

#include <cstdint>

#include "QorIAFileComponentImpl.h"
#include "QorIATextStream.h"
#include "QorIATextStreamImpl.h"

class QorIAFileImpl : public QorIAFileComponentImpl {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorIAFileImpl)

 public:
  // Both throw std::bad_alloc when the name's memory cannot be had.
  QorIAFileImpl(QorBaseUnknown* parent, std::u16string_view name);
  QorIAFileImpl(QorBaseUnknown* parent, const QorUnicodeString& name)
      : QorIAFileImpl(parent, std::u16string_view(name.Wide())) {}

  // E_ARITHMETIC_OVERFLOW, output untouched, for a size that a 32-bit count cannot hold.
  virtual HRESULT get_Size(std::int32_t& out);
  // From the last "." of the full path on; "Unknown" when the registry has no description.
  virtual HRESULT get_Type(BSTR& out);
  // Mode "ForReading", "ForWriting" or "ForAppending"; a new stream on every call.
  virtual HRESULT OpenAsTextStream(const BSTR& mode, QorIATextStream*& out);

  // The system library's open mode ("r", "w", "a") of a stream mode, or null (with the
  // reason recorded for E_FAIL) for a mode that is none of the three.
  static const char* OpenModeOf(const BSTR& mode);
  // A new stream on the file, opened with the system library's `openMode` and reading or
  // writing text in `encoding`.
  HRESULT OpenTextStream(const char* openMode, QorIATextStreamImpl::Encoding encoding,
                         QorIATextStream*& out);
  // The size in bytes, whatever it is.
  HRESULT get_Length(std::int64_t& out);

  // The root's CopyFileW and DeleteFileW on this file's path; the delete marks it deleted.
  HRESULT Copy(const BSTR& destination, VARIANT_BOOL overwrite);
  HRESULT Delete();

  // The file is already gone from disk: marks the object deleted and takes it out of its
  // folder's cache, which lets go of its reference.
  HRESULT MarkDeleted();

 private:
  // E_DIRECTORY, with the reason: a folder stands where the file was.
  HRESULT FolderHasNoSize() const;
};
