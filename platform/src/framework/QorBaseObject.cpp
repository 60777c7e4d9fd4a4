/*
 * Finds the application object and named interfaces for scripts, and keeps an object's optional
 * name. Both lookup functions clear their output first and fill it only on success. The name's
 * string is created when first set or copied from a named object; until then the pointer stays
 * null.
 */
#include "QorBaseObject.h"

#include <new>

#include "KyvAppRoot.h"
#include "QorBaseDispatch.h"
#include "QorErrorDescription.h"
#include "QorIAApplication.h"
#include "QorMetaClass.h"

HRESULT QorGetApplicationObject(QorIAApplication*& out) {
  out = nullptr;
  if (!_KyvAppRoot) return QorFail(E_FAIL, "the process has no application root");
  void* application = nullptr;
  // The answer comes back untyped, so the cast below is right only if the root stores a
  // QorIAApplication pointer for this id.
  HRESULT rc = _KyvAppRoot->QueryInterface(IID_QorIAApplication, &application);
  if (rc < 0) return rc;
  out = static_cast<QorIAApplication*>(application);
  return out ? S_OK : QorFail(E_FAIL, "the application root gave no application object");
}

HRESULT QorGetItemOf(QorBaseUnknown* object, const BSTR& name, QorBaseDispatch*& out) {
  out = nullptr;
  QorUnicodeString itemName;
  HRESULT rc = itemName.BuildFromBSTR(name);
  if (rc < 0) return rc;
  // The lookup takes a narrow string, so a name that cannot be converted must stop here.
  if (!itemName.IsNarrowable())
    return QorFail(E_INVALIDARG, "an interface's name holds no lone surrogate");
  QorBaseUnknown* item = object->QueryInterface(itemName.CastToCharPtr());
  if (!item) return QorFail(E_FAIL, "the object has no interface of that name", itemName);
  auto* dispatch = dynamic_cast<QorBaseDispatch*>(item);
  if (!dispatch) {
    // The query's reference is dropped on this failure; on success it passes to the caller with
    // `out`.
    item->Release();
    return QorFail(E_FAIL, "that interface is not one scripts can call", itemName);
  }
  out = dispatch;
  return S_OK;
}

// Copies the string itself, so renaming one object leaves the other's name alone.
QorBaseObject::QorBaseObject(const QorBaseObject& other)
    : QorBaseUnknown(other),
      baseName_(other.baseName_ ? std::make_unique<QorUnicodeString>(*other.baseName_) : nullptr) {}
QorBaseObject& QorBaseObject::operator=(const QorBaseObject& other) {
  QorBaseUnknown::operator=(other);
  if (this != &other)
    baseName_ = other.baseName_ ? std::make_unique<QorUnicodeString>(*other.baseName_) : nullptr;
  return *this;
}
QorBaseObject::~QorBaseObject() = default;

HRESULT QorBaseObject::get_Application(QorIAApplication*& out) {
  return QorGetApplicationObject(out);
}

HRESULT QorBaseObject::get_Parent(QorBaseDispatch*& out) {
  out = nullptr;
  return QorFail(E_FAIL, "the object stands in no tree");
}

HRESULT QorBaseObject::get_Name(BSTR& out) {
  // An unnamed object answers with an empty string's BSTR; if conversion gives null, `out` keeps
  // its old value.
  BSTR name = baseName_ ? baseName_->ConvertToBSTR() : QorUnicodeString().ConvertToBSTR();
  if (!name) return E_OUTOFMEMORY;
  out = name;
  return S_OK;
}

HRESULT QorBaseObject::put_Name(const BSTR& name) {
  // Converted into a local first, so a failed conversion leaves the current name in place.
  QorUnicodeString value;
  HRESULT rc = value.BuildFromBSTR(name);
  if (rc < 0) return rc;
  return SetName(value);
}

HRESULT QorBaseObject::SetName(const QorUnicodeString& name) {
  try {
    if (baseName_)
      *baseName_ = name;
    else
      baseName_ = std::make_unique<QorUnicodeString>(name);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT QorBaseObject::GetItem(const BSTR& name, QorBaseDispatch*& out) {
  return QorGetItemOf(this, name, out);
}

void QorBaseObject::ChangeComponentState(int newState) {
  QorBaseUnknown::ChangeComponentState(newState);
}

QOR_DEFINE_META_OBJECT(QorBaseObject, Implementation, QorBaseUnknown::MetaObject(), "QorNull",
                       "QorPlatform")
