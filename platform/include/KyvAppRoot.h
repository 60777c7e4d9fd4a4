// The application root component and the process-wide pointer to it.
#pragma once

#include "QorBaseUnknown.h"

// The component at the top of the application. Its class name, "KyvAppRoot", is the late
// type that the application-root extensions name.
class QOR_PLATFORM_API KyvAppRoot : public QorBaseUnknown {
 public:
  KyvAppRoot();
  ~KyvAppRoot() override;
  QorMetaClass* GetMetaObject() const override;
  static QorMetaClass* meta_object;
  static QorMetaClass* MetaObject();
};

// The process's application root, null until some party creates it.
QOR_PLATFORM_API extern KyvAppRoot* _KyvAppRoot;
