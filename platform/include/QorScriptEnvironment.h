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

  // For tests only: report another file separator (null restores "/"). Lets a test run
  // code as it would run where the backslash is the native separator.
  static void SetSlashForTest(const char* slash);
};
