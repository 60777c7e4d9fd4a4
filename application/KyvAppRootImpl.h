// The application root's extension: hands out the setting controllers collection and tells
// the call journal how a script obtained that collection.
#pragma once

#include "QorBaseObject.h"
#include "ZandrelClassMembers.h"

class QorIASettingControllers;
class QorICallTrac2;

class KyvAppRootImpl : public QorBaseObject {
  ZANDREL_DECLARE_CLASS_MEMBERS(KyvAppRootImpl)

 public:
  // The collection that extends the application root, with a reference for the caller. On
  // failure the output keeps what it held. The application root is made when there is
  // none yet (E_OUTOFMEMORY when it cannot be).
  HRESULT get_SettingControllers(QorIASettingControllers*& collection);
  // The current tracer told that `object`, a setting controllers collection, came from the
  // application's get_SettingControllers; null in every other case. The tracer is lent,
  // as GenTrac lends it.
  QorICallTrac2* GiveTrace(QorBaseUnknown* object);
};
