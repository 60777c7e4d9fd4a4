/*
 * Backs the journal interface's tie with its two static pointers, both starting null, and leaves
 * meta-class lookup and tie creation to the shared tie templates.
 */
#include "TIEQorIGenTracKyvAppRootImpl.h"

QorMetaClass* TIEQorIGenTracKyvAppRootImpl::tieMetaObject = nullptr;
QorBaseUnknown* TIEQorIGenTracKyvAppRootImpl::constructionCache = nullptr;

QorMetaClass* TIEQorIGenTracKyvAppRootImpl::MetaObject() {
  return QorTieMetaObject<TIEQorIGenTracKyvAppRootImpl>(tieMetaObject);
}

QorBaseUnknown* CreateTIEQorIGenTracKyvAppRootImpl(QorBaseUnknown* component,
                                                   QorBaseUnknown* second) {
  return QorCreateTie<TIEQorIGenTracKyvAppRootImpl>(component, second);
}
