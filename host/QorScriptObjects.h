// The three objects that every script starts from (the Lua host's globals FileSystem,
// SystemConfiguration and Application; the Python module's functions of the same names),
// made the same way for every script language.
#pragma once

#include "QorResult.h"

class QorBaseUnknown;
class KyvAppRoot;

// What a request gave: its code and, on success, the object with one reference for the
// caller.
struct QorMadeObject {
  HRESULT rc;
  QorBaseUnknown* object;
};

class QorScriptObjects {
 public:
  QorScriptObjects() = default;
  // An application root made here goes with its creator's reference; the module's own
  // objects that hold it let go at process end.
  ~QorScriptObjects();
  QorScriptObjects(const QorScriptObjects&) = delete;
  QorScriptObjects& operator=(const QorScriptObjects&) = delete;

  // The file-system root's QorIAFileSystem.
  static QorMadeObject FileSystem();
  // A new system configuration's QorIASystemConfiguration.
  static QorMadeObject SystemConfiguration();
  // The application root's QorIARootApp; the root is made when the process has none yet.
  QorMadeObject Application();

 private:
  KyvAppRoot* createdRoot_ = nullptr;
};
