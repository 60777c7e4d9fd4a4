// The application frame component: the window-level object of the application. Its class
// name, "QorApplicationFrame", is the late type that the frame's extensions name.
#pragma once

#include "QorBaseUnknown.h"

class QOR_PLATFORM_API QorApplicationFrame : public QorBaseUnknown {
 public:
  QorApplicationFrame();
  ~QorApplicationFrame() override;
  QorMetaClass* GetMetaObject() const override;
  static QorMetaClass* meta_object;
  static QorMetaClass* MetaObject();
};
