// Test-only setting controllers: a controller class (a component of its own name that
// answers QorIASettingController), a repository without that interface, and the
// registrations that make them reachable by name.
#pragma once

#include "QorBaseObject.h"
#include "QorIASettingController.h"
#include "QorTie.h"

// What was made, and how.
struct QorTestControllerLog {
  static int alive;
  static int componentsMade;
  static int repositoriesMade;
};

class QorTestControllerImpl : public QorBaseObject {
 public:
  QorTestControllerImpl() { ++QorTestControllerLog::alive; }
  ~QorTestControllerImpl() override { --QorTestControllerLog::alive; }
  QorMetaClass* GetMetaObject() const override { return MetaObject(); }
  static QorMetaClass* MetaObject();
  // As the component service makes it.
  static QorBaseUnknown* CreateItself();
  // It stores nothing: only how it is reached matters here.
  HRESULT GetValue(const BSTR&, BSTR&) { return E_NOTIMPL; }
  HRESULT SetValue(const BSTR&, const BSTR&) { return E_NOTIMPL; }
  HRESULT Commit() { return E_NOTIMPL; }
  HRESULT Rollback() { return E_NOTIMPL; }
};

// An object without the controller interface.
class QorTestPlainRepository : public QorBaseUnknown {
 public:
  QorTestPlainRepository() { ++QorTestControllerLog::alive; }
  ~QorTestPlainRepository() override { --QorTestControllerLog::alive; }
};

QOR_DECLARE_TIE(, NewUnhooked, QorIASettingController, QorTestControllerImpl)

enum class QorTestRepositoryKind { Controller, Plain, Refusing };
// Registers the repository `name` (a literal): it gives a new controller, an object without
// the interface, or fails with E_ACCESSDENIED.
void QorRegisterTestRepository(const char* name, QorTestRepositoryKind kind);
// Registers a component class named `name` (a literal) whose objects are controllers.
void QorRegisterTestComponentClass(const char* name);
// Takes back every registration made by the two above and sets the log's counts to zero, so
// that the next test finds neither.
void QorForgetTestRegistrations();
