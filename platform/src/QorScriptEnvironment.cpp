/*
 * Reports the path separator: the override kept in one static string that these functions share,
 * or the native one while it is empty.
 */
#include "QorScriptEnvironment.h"

#include <string>

#include "QorPathText.h"
#include "QorTestHooks.h"

namespace {

// Empty: the native separator.
std::string& SlashOverride() {
  static std::string slash;
  return slash;
}

}  // namespace

QorUnicodeString QorScriptEnvironment::GetSlash() {
  const std::string& slash = SlashOverride();
  return QorUnicodeString(slash.empty() ? QorNativeSlash() : slash.c_str());
}

void QorSetSlashForTest(const char* slash) { SlashOverride() = slash == nullptr ? "" : slash; }

char16_t QorReportedSlash() {
  const std::string& slash = SlashOverride();
  // Through unsigned char, a byte 0xE9 gives U+00E9, not a sign-extended unit.
  return static_cast<char16_t>(
      static_cast<unsigned char>(slash.empty() ? QorNativeSlash()[0] : slash[0]));
}
