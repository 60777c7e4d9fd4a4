// The application object: what get_Application hands out. A data extension of the
// application root, so that asking the root for QorIAApplication gives it.
#pragma once

#include "QorBaseObject.h"
#include "QorIAApplication.h"
#include "QorTie.h"

class QorIAApplicationImpl : public QorBaseObject {
 public:
  QorMetaClass* GetMetaObject() const override;
  static QorMetaClass* meta_object;
  static QorMetaClass* MetaObject();
  static QorBaseUnknown* CreateItself();
};

QOR_DECLARE_TIE(QOR_PLATFORM_API, FoundAgainHooked, QorIAApplication, QorIAApplicationImpl)
