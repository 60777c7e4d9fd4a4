/*
 * Makes test setting controllers reachable by name along two routes, a repository factory or a
 * registered component class, and counts the objects made on each. The register functions note
 * each success in two vectors, which QorForgetTestRegistrations walks to undo them.
 */
#include "QorTestControllers.h"

#include <gtest/gtest.h>

#include <vector>

#include "QorFillDictionary.h"
#include "QorSettingServices.h"
#include "QorTestHooks.h"

int QorTestControllerLog::alive = 0;
int QorTestControllerLog::componentsMade = 0;
int QorTestControllerLog::repositoriesMade = 0;

QorMetaClass* QorTestControllerImpl::MetaObject() {
  return fct_RetrieveMetaObject("QorTestControllerImpl", Component, QorBaseUnknown::MetaObject(),
                                "QorNull", "QorTests", sizeof(QorTestControllerImpl));
}

QorBaseUnknown* QorTestControllerImpl::CreateItself() {
  ++QorTestControllerLog::componentsMade;
  return new QorTestControllerImpl();
}

QOR_DEFINE_TIE(QorIASettingController, QorTestControllerImpl)

namespace {
QorFillDictionary controllerEntry = QOR_TIE_ENTRY(QorIASettingController, QorTestControllerImpl);

HRESULT ControllerRepository(QorBaseUnknown*& repository) {
  ++QorTestControllerLog::repositoriesMade;
  repository = new QorTestControllerImpl();
  return S_OK;
}
HRESULT PlainRepository(QorBaseUnknown*& repository) {
  ++QorTestControllerLog::repositoriesMade;
  repository = new QorTestPlainRepository();
  return S_OK;
}
HRESULT RefusingRepository(QorBaseUnknown*& repository) {
  // Nothing is made here, so repositoriesMade stays as it was.
  repository = nullptr;
  return E_ACCESSDENIED;
}

// What the tests registered, to be taken back.
std::vector<const char*> registeredRepositories;
std::vector<QorMetaClass*> registeredClasses;
}  // namespace

void QorRegisterTestRepository(const char* name, QorTestRepositoryKind kind) {
  // The order must match QorTestRepositoryKind, whose value is the index: Plain is 1 and picks
  // PlainRepository.
  QorSettingRepositoryFactory factories[] = {&ControllerRepository, &PlainRepository,
                                             &RefusingRepository};
  // A failed assertion returns at once, so a name that was refused is not recorded for removal.
  ASSERT_EQ(QorRegisterSettingRepository(name, factories[static_cast<int>(kind)]), S_OK);
  registeredRepositories.push_back(name);
}

void QorRegisterTestComponentClass(const char* name) {
  // Only the registered name varies; the objects made still report QorTestControllerImpl as their
  // class.
  QorMetaClass* meta = fct_RetrieveMetaObject(name, Component, QorBaseUnknown::MetaObject(),
                                              "QorNull", "QorTests", sizeof(QorTestControllerImpl));
  ASSERT_EQ(QorRegisterComponentClass(meta, &QorTestControllerImpl::CreateItself), S_OK);
  registeredClasses.push_back(meta);
}

void QorForgetTestRegistrations() {
  for (const char* name : registeredRepositories) QorUnregisterSettingRepositoryForTest(name);
  for (QorMetaClass* meta : registeredClasses) QorUnregisterComponentClassForTest(meta);
  registeredRepositories.clear();
  registeredClasses.clear();
  // The alive count is not reset: constructors and destructors balance it, and zeroing it while an
  // object lives would later drive it to -1.
  QorTestControllerLog::componentsMade = 0;
  QorTestControllerLog::repositoriesMade = 0;
}
