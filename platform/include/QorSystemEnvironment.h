// The system library's environment.
#pragma once

#include "QorExport.h"

// TMPDIR when set and non-empty, else "/tmp"; owned by the library.
QOR_PLATFORM_API const char* QorGetTempDirectory();
// Value or null.
QOR_PLATFORM_API const char* QorGetEnv(const char* name);
