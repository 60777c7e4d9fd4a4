/*
 * Keeps two process-wide tables of factories, setting repositories by name and component classes
 * by metaclass, and makes objects from them. A repository name without a registered factory falls
 * back to a key file through QorSettingRepositoryImpl::Open, so a registration takes precedence
 * over the file. Component classes have no such fallback and must be registered before they can be
 * instantiated.
 */
#include "QorSettingServices.h"

#include <map>
#include <new>
#include <string>

#include "QorBaseUnknown.h"
#include "QorErrorDescription.h"
#include "QorMetaClass.h"
#include "QorSettingRepositoryImpl.h"
#include "QorTestHooks.h"

namespace {
// Both tables live as long as the process (registrations are made once and undone only by
// tests).
std::map<std::string, QorSettingRepositoryFactory>& Repositories() {
  // Built on first use, so registering works during static initialisation too; never deleted, so
  // no destructor at exit ends it early.
  static auto* repositories = new std::map<std::string, QorSettingRepositoryFactory>();
  return *repositories;
}

std::map<QorMetaClass*, QorCreateItselfFunction>& ComponentClasses() {
  static auto* classes = new std::map<QorMetaClass*, QorCreateItselfFunction>();
  return *classes;
}
}  // namespace

HRESULT QorRegisterSettingRepository(const char* name, QorSettingRepositoryFactory factory) {
  if (!name || !*name || !factory) return E_INVALIDARG;
  try {
    // emplace leaves an existing entry alone: a second registration of a name is refused and the
    // first factory stays.
    return Repositories().emplace(name, factory).second ? S_OK : E_ALREADY_EXISTS;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorSysInstantiateSettingRepository(const char* name, QorBaseUnknown*& repository) {
  repository = nullptr;
  if (!name) return E_INVALIDARG;
  QorSettingRepositoryFactory factory = nullptr;
  // The lookup builds a std::string from the name, which can itself run out of memory.
  try {
    auto& repositories = Repositories();
    auto found = repositories.find(name);
    if (found == repositories.end()) return QorSettingRepositoryImpl::Open(name, repository);
    factory = found->second;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  QorBaseUnknown* made = nullptr;
  HRESULT rc = factory(made);
  if (rc < 0) {
    // A factory may fail after setting its result; that reference is dropped here and `repository`
    // stays null.
    if (made) made->Release();
    return rc;
  }
  if (!made) return QorFail(E_FAIL, "the repository's factory made none", name);
  repository = made;
  return rc;
}

HRESULT QorRegisterComponentClass(QorMetaClass* meta, QorCreateItselfFunction createItself) {
  if (!meta || !createItself) return E_INVALIDARG;
  try {
    return ComponentClasses().emplace(meta, createItself).second ? S_OK : E_ALREADY_EXISTS;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorInstantiateComponent(const char* className, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!className) return E_INVALIDARG;
  QorMetaClass* meta = QorFindMetaObject(className);
  auto& classes = ComponentClasses();
  // An unknown class name and a known but unregistered class end in the same code.
  auto found = meta ? classes.find(meta) : classes.end();
  if (found == classes.end()) return REGDB_E_CLASSNOTREG;
  QorBaseUnknown* component = found->second();
  if (!component) return E_OUTOFMEMORY;
  HRESULT rc = component->QueryInterface(iid, out);
  // Gives up the creation reference; after a failed QueryInterface the caller has nothing to
  // release.
  component->Release();
  return rc;
}

void QorUnregisterSettingRepositoryForTest(const char* name) {
  if (!name) return;
  try {
    Repositories().erase(name);
  } catch (const std::bad_alloc&) {
  }
}

void QorUnregisterComponentClassForTest(QorMetaClass* meta) { ComponentClasses().erase(meta); }
