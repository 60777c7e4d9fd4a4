// Base of the module's automation collections.
#pragma once

#include "QorBaseUnknown.h"

class QorBaseDispatch;
class QorIAApplication;

class QOR_PLATFORM_API QorBaseCollection : public QorBaseUnknown {
 public:
  QorBaseCollection();
  QorBaseCollection(const QorBaseCollection& other);
  QorBaseCollection& operator=(const QorBaseCollection& other);
  ~QorBaseCollection() override;

  // As for QorBaseObject: the application object, or E_FAIL while there is none.
  virtual HRESULT get_Application(QorIAApplication*& out);
  // A base collection belongs to nothing: null output and E_FAIL; collections that belong
  // to an object override this.
  virtual HRESULT get_Parent(QorBaseDispatch*& out);
  // The interface of that name that the collection answers, as for QorBaseObject.
  virtual HRESULT GetItem(const BSTR& name, QorBaseDispatch*& out);

  static QorMetaClass* meta_object;
  static QorMetaClass* MetaObject();
};
