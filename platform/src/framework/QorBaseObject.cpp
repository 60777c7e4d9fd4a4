/*
 * Implements the name, application and item access of base objects. Both lookups end in
 * QueryInterface: the application is asked of the global root, an item of the object itself under
 * an interface's name. Results carry a reference that passes to the caller. The name string exists
 * only once a name has been set or copied.
 */
#include "QorBaseObject.h"

#include <new>

#include "KyvAppRoot.h"
#include "QorBaseDispatch.h"
#include "QorIAApplication.h"
#include "QorMetaClass.h"

HRESULT QorGetApplicationObject(QorIAApplication*& out) {
  out = nullptr;
  if (!_KyvAppRoot) return E_FAIL;
  void* application = nullptr;
  HRESULT rc = _KyvAppRoot->QueryInterface(IID_QorIAApplication, &application);
  if (rc < 0) return rc;
  out = static_cast<QorIAApplication*>(application);
  // A query that succeeds but yields null still counts as a failure, so S_OK means a usable
  // pointer.
  return out ? S_OK : E_FAIL;
}

HRESULT QorGetItemOf(QorBaseUnknown* object, const BSTR& name, QorBaseDispatch*& out) {
  out = nullptr;
  QorUnicodeString itemName;
  HRESULT rc = itemName.BuildFromBSTR(name);
  if (rc < 0) return rc;
  // The interface lookup takes a char string, so a name that cannot be narrowed is refused first.
  if (!itemName.IsNarrowable()) return E_INVALIDARG;
  QorBaseUnknown* item = object->QueryInterface(itemName.CastToCharPtr());
  if (!item) return E_FAIL;
  auto* dispatch = dynamic_cast<QorBaseDispatch*>(item);
  if (!dispatch) {
    // The query's reference has no taker when the interface is not dispatch-capable, so it is
    // given back here.
    item->Release();
    return E_FAIL;
  }
  out = dispatch;
  return S_OK;
}

// The copy starts with its own reference count of one and its own string object, so renaming one
// leaves the other's name alone.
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
  return E_FAIL;
}

HRESULT QorBaseObject::get_Name(BSTR& out) {
  // An unnamed object answers with a default string's text. If the conversion gives null, `out`
  // keeps its old value.
  BSTR name = baseName_ ? baseName_->ConvertToBSTR() : QorUnicodeString().ConvertToBSTR();
  if (!name) return E_OUTOFMEMORY;
  out = name;
  return S_OK;
}

HRESULT QorBaseObject::put_Name(const BSTR& name) {
  QorUnicodeString value;
  HRESULT rc = value.BuildFromBSTR(name);
  if (rc < 0) return rc;
  return SetName(value);
}

// Callers expect a result code, so running out of memory is caught here instead of leaving as an
// exception.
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
