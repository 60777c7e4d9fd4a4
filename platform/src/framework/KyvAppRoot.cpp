#include "KyvAppRoot.h"

#include "QorMetaClass.h"

KyvAppRoot* _KyvAppRoot = nullptr;

KyvAppRoot::KyvAppRoot() = default;
KyvAppRoot::~KyvAppRoot() {
  if (_KyvAppRoot == this) _KyvAppRoot = nullptr;
}

QorMetaClass* KyvAppRoot::MetaObject() {
  static QorMetaClass* meta = nullptr;
  if (!meta)
    meta = fct_RetrieveMetaObject("KyvAppRoot", Component, QorBaseUnknown::MetaObject(), "QorNull",
                                  "QorPlatform", sizeof(KyvAppRoot));
  return meta;
}

QorMetaClass* KyvAppRoot::GetMetaObject() const { return MetaObject(); }
