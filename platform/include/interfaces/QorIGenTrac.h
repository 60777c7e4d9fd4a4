// The journal interface: asked how an object that a script received was obtained.
#pragma once

#include "QorBaseUnknown.h"
#include "QorMetaClass.h"

class QorICallTrac2;

QOR_PLATFORM_API extern const IID IID_QorIGenTrac;

// Its one operation, for the tie (it returns the tracer, not a result code, and is called
// without hooks).
#define QOR_OPERATIONS_QorIGenTrac(OP) OP(1, Method, GiveTrace, (QorBaseUnknown * object), (object))

class QOR_PLATFORM_API QorIGenTrac : public QorBaseUnknown {
 public:
  static QorMetaClass* MetaObject();
  static const IID& ClassId();
  static const char* ClassName();
  QorMetaClass* GetMetaObject() const override { return MetaObject(); }

  // The current tracer, filled with the call that produced `object`, or null.
  virtual QorICallTrac2* GiveTrace(QorBaseUnknown* object) = 0;
};
