// Words for a failure that its result code cannot carry (the path of a damaged file). The
// service that fails records them with its code; whoever shows the failure to a person asks
// with the code it received and gets them only when they explain that code.
#pragma once

#include "QorResult.h"

// Replaces this thread's description; a null or empty text clears it.
QOR_PLATFORM_API void QorSetErrorDescription(HRESULT rc, const char* text) noexcept;
// The description recorded for `rc` on this thread, or null; valid until the next change.
QOR_PLATFORM_API const char* QorGetErrorDescription(HRESULT rc) noexcept;
QOR_PLATFORM_API void QorClearErrorDescription() noexcept;
