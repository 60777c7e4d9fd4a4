// The script environment: operating-system name and separators.
#pragma once

#include "QorUnicodeString.h"

class QOR_PLATFORM_API QorScriptEnvironment {
 public:
  // The kernel's name (uname's sysname), e.g. "Linux".
  static QorUnicodeString GetOs();
  // The file separator, "/".
  static QorUnicodeString GetSlash();
  // The path-list separator, ":".
  static QorUnicodeString GetSeparator();
};
