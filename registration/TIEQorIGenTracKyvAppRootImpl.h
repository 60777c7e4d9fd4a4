// The journal interface's tie on the application-root extension. The interface is not an
// automation interface: the tie is a plain one, found again while it lives, and its one
// operation runs without the call hooks.
#pragma once

#include "KyvAppRootImpl.h"
#include "QorIGenTrac.h"
#include "QorTie.h"
#include "ZandrelExport.h"

class TIEQorIGenTracKyvAppRootImpl final
    : public QorTieBase<QorIGenTrac, KyvAppRootImpl, TIEQorIGenTracKyvAppRootImpl, 4> {
 public:
  ZANDREL_API static QorMetaClass* MetaObject();
  static QorMetaClass* tieMetaObject;
  static QorBaseUnknown* constructionCache;

  QorICallTrac2* GiveTrace(QorBaseUnknown* object) override {
    return static_cast<KyvAppRootImpl*>(impl_)->GiveTrace(object);
  }
};

extern "C" ZANDREL_API QorBaseUnknown* CreateTIEQorIGenTracKyvAppRootImpl(QorBaseUnknown* component,
                                                                          QorBaseUnknown* second);
