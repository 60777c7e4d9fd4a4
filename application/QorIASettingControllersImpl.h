// The setting controllers collection: a script's way to the setting controllers by name.
// It keeps no list of its own; every request goes to the platform's setting-repository and
// component services. A data extension of the application frame and the application root.
#pragma once

#include <cstdint>

#include "QorBaseCollection.h"
#include "QorMetaClass.h"
#include "ZandrelClassMembers.h"
#include "ZandrelExport.h"

class QorIASettingController;

class ZANDREL_API QorIASettingControllersImpl : public QorBaseCollection {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorIASettingControllersImpl)

 public:
  QorIASettingControllersImpl();
  QorIASettingControllersImpl(const QorIASettingControllersImpl& other);
  // A move has nothing to take over: it copies, as the copy constructor does.
  QorIASettingControllersImpl(QorIASettingControllersImpl&& other);
  QorIASettingControllersImpl& operator=(const QorIASettingControllersImpl& other);
  QorIASettingControllersImpl& operator=(QorIASettingControllersImpl&& other);
  ~QorIASettingControllersImpl() override;

  // The controller `name`: the setting repository of that name when there is one, else a
  // new component of that class. The output is null first.
  virtual HRESULT Item(const BSTR& name, QorIASettingController*& controller);
  virtual HRESULT get_Name(BSTR& name);
  // The number of classes that support QorIASettingController.
  virtual HRESULT get_Count(std::int32_t& count);
  // No enumerator is offered: E_FAIL, output untouched.
  virtual HRESULT get__NewEnum(QorBaseUnknown*& enumerator);

  // The records of `chain` that name a class.
  static std::int32_t CountClassEntries(const SupportedClass* chain);
};
