/*
 * Tells scripts the system's name as the kernel reports it, and the fixed separators.
 */
#include <sys/utsname.h>

#include "../QorPathText.h"
#include "QorScriptEnvironment.h"

QorUnicodeString QorScriptEnvironment::GetOs() {
  struct utsname name {};
  if (uname(&name) != 0) {
    // name starts zeroed, so after a failure sysname would be empty.
    return QorUnicodeString("Linux");
  }
  return QorUnicodeString(name.sysname);
}

QorUnicodeString QorScriptEnvironment::GetSeparator() { return QorUnicodeString(":"); }

const char* QorNativeSlash() { return "/"; }
