// Checking paths before they reach the system.
#pragma once

#include <string>

#include "QorUnicodeString.h"

// The narrow form of `path` for a system call, owned by `path`. E_INVALIDARG when the path
// holds a NUL (the system would act on a shorter path) or has no narrow form.
HRESULT QorPathToNarrow(const QorUnicodeString& path, const char*& narrow);
// The same into `narrow`, leaving the path's own narrow form unmade. May throw std::bad_alloc.
HRESULT QorPathToNarrow(const QorUnicodeString& path, std::string& narrow);
// The same for a zero-terminated wide path; the narrow form lands in `storage`.
HRESULT QorWidePathToNarrow(const OLECHAR* path, QorUnicodeString& storage, const char*& narrow);
