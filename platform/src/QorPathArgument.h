// Checking paths before they reach the system.
#pragma once

#include <string>
#include <string_view>

#include "QorUnicodeString.h"

// The narrow form of `path` for a system call, owned by `path`. E_INVALIDARG when the path
// holds a NUL (the system would act on a shorter path) or has no narrow form.
HRESULT QorPathToNarrow(const QorUnicodeString& path, const char*& narrow);
// The same into `narrow`, leaving the path's own narrow form unmade. May throw std::bad_alloc.
HRESULT QorPathToNarrow(const QorUnicodeString& path, std::string& narrow);
// The narrow form of a path for one system call, checked as QorPathToNarrow checks it. Plain
// text that fits is converted into a buffer of the object's own, so that the common path
// needs no memory; any other goes through a string.
class QorNarrowPath {
 public:
  QorNarrowPath() = default;
  QorNarrowPath(const QorNarrowPath&) = delete;
  QorNarrowPath& operator=(const QorNarrowPath&) = delete;
  // E_INVALIDARG as QorPathToNarrow gives it. May throw std::bad_alloc.
  HRESULT Make(const QorUnicodeString& path);
  // The same for the path that QorMakePath(directory, component) would make.
  HRESULT MakeJoined(const QorUnicodeString& directory, const QorUnicodeString& component);
  // The same with the directory's narrow form given as PlainForm made it (empty: none).
  HRESULT MakeJoined(const QorUnicodeString& directory, std::string_view directoryNarrow,
                     std::u16string_view component);
  // The narrow form that MakeJoined would convert `directory` into, or empty when it would
  // not take that way or the text holds a NUL. May throw std::bad_alloc.
  void PlainForm(const QorUnicodeString& directory, std::string& narrow);
  // Valid while the object lives, once Make succeeded.
  const char* Get() const { return narrow_; }

 private:
  // Converts `text` (plain, or false) after the `used` bytes of the buffer.
  bool Put(std::u16string_view text, std::size_t& used);

  char buffer_[1024];
  std::string spill_;
  const char* narrow_ = "";
};

// The same for a zero-terminated wide path; the narrow form lands in `storage`.
HRESULT QorWidePathToNarrow(const OLECHAR* path, QorUnicodeString& storage, const char*& narrow);
