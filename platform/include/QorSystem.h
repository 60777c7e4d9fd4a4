// The system library's primitives, one include away; each concern has a header of its own
// (files, directories, paths, environment, level information). Negative results are
// failures (result codes of QorResult.h); narrow text is UTF-8. A path holding a NUL
// character, or a wide path that has no narrow form, fails with E_INVALIDARG and touches
// nothing.
#pragma once

#include "QorSystemDirectories.h"
#include "QorSystemEnvironment.h"
#include "QorSystemFiles.h"
#include "QorSystemLevelInfo.h"
#include "QorSystemPaths.h"
