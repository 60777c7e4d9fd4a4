// Base of the module's automation objects that are not collections.
#pragma once

#include <memory>

#include "QorBaseUnknown.h"
#include "QorUnicodeString.h"

class QorBaseDispatch;
class QorIAApplication;

class QOR_PLATFORM_API QorBaseObject : public QorBaseUnknown {
 public:
  QorBaseObject() = default;
  ~QorBaseObject() override;

  // The application object: the process's application root, asked for QorIAApplication.
  // E_FAIL and a null output while the process has no application root.
  virtual HRESULT get_Application(QorIAApplication*& out);
  // A base object stands in no tree of its own: null output and E_FAIL. Objects that have
  // a parent override this.
  virtual HRESULT get_Parent(QorBaseDispatch*& out);
  // The name given with put_Name or SetName (empty until then), as a new string.
  virtual HRESULT get_Name(BSTR& out);
  virtual HRESULT put_Name(const BSTR& name);
  virtual HRESULT SetName(const QorUnicodeString& name);
  // The object's item of that name: the interface of that name that the object answers
  // (QueryInterface by name), when it is dispatch-capable. Null output and E_FAIL otherwise.
  virtual HRESULT GetItem(const BSTR& name, QorBaseDispatch*& out);

  void ChangeComponentState(int newState) override;
  static QorMetaClass* meta_object;
  static QorMetaClass* MetaObject();

 protected:
  QorBaseObject(const QorBaseObject& other);
  QorBaseObject& operator=(const QorBaseObject& other);

 private:
  // Made by the first SetName: most objects answer their names themselves.
  std::unique_ptr<QorUnicodeString> baseName_;
};

// The shared answers of get_Application and GetItem, for the other bases.
QOR_PLATFORM_API HRESULT QorGetApplicationObject(QorIAApplication*& out);
QOR_PLATFORM_API HRESULT QorGetItemOf(QorBaseUnknown* object, const BSTR& name,
                                      QorBaseDispatch*& out);
