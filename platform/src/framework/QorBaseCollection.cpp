/*
 * Answers the calls scripts make on a collection: the application object and items by name come
 * from helpers shared with objects, while asking for a parent fails.
 */
#include "QorBaseCollection.h"

#include "QorBaseObject.h"  // the application object and items, shared with objects
#include "QorErrorDescription.h"
#include "QorMetaClass.h"

QorBaseCollection::QorBaseCollection() = default;
QorBaseCollection::QorBaseCollection(const QorBaseCollection&) = default;
QorBaseCollection& QorBaseCollection::operator=(const QorBaseCollection&) = default;
QorBaseCollection::~QorBaseCollection() = default;

HRESULT QorBaseCollection::get_Application(QorIAApplication*& out) {
  return QorGetApplicationObject(out);
}

HRESULT QorBaseCollection::get_Parent(QorBaseDispatch*& out) {
  // Cleared before failing, so a caller that overlooks the result finds null instead of a stale
  // pointer.
  out = nullptr;
  return QorFail(E_FAIL, "the collection belongs to nothing");
}

HRESULT QorBaseCollection::GetItem(const BSTR& name, QorBaseDispatch*& out) {
  return QorGetItemOf(this, name, out);
}

QOR_DEFINE_META_OBJECT(QorBaseCollection, Implementation, QorBaseUnknown::MetaObject(), "QorNull",
                       "QorPlatform")
