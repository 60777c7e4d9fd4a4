// The call tracer: the platform's record of how a script obtained an object.
#pragma once

#include "QorBaseUnknown.h"
#include "QorMetaClass.h"

QOR_PLATFORM_API extern const IID IID_QorICallTrac2;

class QOR_PLATFORM_API QorICallTrac2 : public QorBaseUnknown {
 public:
  static QorMetaClass* MetaObject();
  static const IID& ClassId();
  static const char* ClassName();

  virtual HRESULT SetMethodName(const char* methodName, int flags) = 0;
  virtual HRESULT SetInterfaceName(const char* interfaceName) = 0;
  virtual HRESULT SetReceiver(QorBaseUnknown* receiver) = 0;
  virtual HRESULT AddOutputObject(QorBaseUnknown* object, int position, int flags) = 0;
};
