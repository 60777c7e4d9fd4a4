#include "QorIAApplicationImpl.h"

#include "QorFillDictionary.h"

QorMetaClass* QorIAApplicationImpl::MetaObject() {
  static QorMetaClass* meta = nullptr;
  if (!meta)
    meta =
        fct_RetrieveMetaObject("QorIAApplicationImpl", DataExtension, QorBaseUnknown::MetaObject(),
                               "KyvAppRoot", "QorPlatform", sizeof(QorIAApplicationImpl));
  return meta;
}

QorMetaClass* QorIAApplicationImpl::GetMetaObject() const { return MetaObject(); }

QorBaseUnknown* QorIAApplicationImpl::CreateItself() { return new QorIAApplicationImpl(); }

QOR_DEFINE_TIE(QorIAApplication, QorIAApplicationImpl)

namespace {
QorBaseUnknown* CreateApplicationTie(QorBaseUnknown* component, QorBaseUnknown* second) {
  return CreateTIEQorIAApplicationQorIAApplicationImpl(component, second);
}

QorFillDictionary applicationEntry(QorIAApplicationImpl::MetaObject(),
                                   QorIAApplication::MetaObject(), &CreateApplicationTie, nullptr,
                                   1);
}  // namespace
