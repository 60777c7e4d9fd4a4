// The system library's level information: the application's version and release.
#pragma once

#include <cstdint>

#include "QorExport.h"

struct QorIALevelInfo {
  std::int32_t version = 0;      // byte offset 0
  std::int32_t release = 0;      // byte offset 4
  std::int32_t servicePack = 0;  // byte offset 8
  std::int32_t hotFix = 0;       // byte offset 12
  char buildDate[32] = {};
};
QOR_PLATFORM_API int QorGetQorIALevelInfo(QorIALevelInfo& level);
