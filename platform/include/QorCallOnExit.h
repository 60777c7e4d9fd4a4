// Functions run once at process end.
#pragma once

#include "QorExport.h"

using QorExitFunction = int (*)(int);

// Registers `function`, called with `argument` at process end (in reverse order of
// registration); the result is ignored. Returns 0, or -1 when memory runs out.
QOR_PLATFORM_API int QorCallOnExit(QorExitFunction function, int argument);
// Runs the registered functions now (once; later process end runs only those registered
// after this call). For tests that check what exit does.
QOR_PLATFORM_API void QorRunExitFunctions();
