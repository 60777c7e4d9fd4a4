#include "KyvAppRootImpl.h"

#include <cstdio>

#include "KyvAppRoot.h"
#include "QorCallOnExit.h"
#include "QorCallTracer.h"
#include "QorIARootApp.h"
#include "QorIASettingControllers.h"
#include "QorICallTrac2.h"

ZANDREL_DEFINE_EXTENSION_MEMBERS(KyvAppRootImpl, QorBaseUnknown::MetaObject(), "KyvAppRoot")

namespace {
// The answer of the latest get_SettingControllers, with the reference its query gave.
QorIASettingControllers* keptCollection = nullptr;
bool keptCollectionExitRegistered = false;

void DropKeptCollection() {
  QorIASettingControllers* previous = keptCollection;
  keptCollection = nullptr;
  if (previous) previous->Release();
}

// At process end the kept reference goes too, so that no collection outlives the process's
// own clean-up. The routine runs once: a collection kept after an early run registers it
// again.
int ReleaseKeptCollectionAtExit(int) {
  keptCollectionExitRegistered = false;
  DropKeptCollection();
  return 0;
}

// The process's application root, made when there is none yet; null when it cannot be
// made. A root made here lives until the process ends.
KyvAppRoot* ApplicationRoot() {
  if (!_KyvAppRoot) _KyvAppRoot = new KyvAppRoot();
  return _KyvAppRoot;
}
}  // namespace

HRESULT KyvAppRootImpl::get_SettingControllers(QorIASettingControllers*& collection) {
  // Each call queries afresh; the previous answer's reference is given back first, so
  // that repeated calls do not pile references on the collections. It goes before the root
  // is looked up: that reference may be the last one on a root that somebody else made.
  DropKeptCollection();
  KyvAppRoot* root = ApplicationRoot();
  if (!root) return E_OUTOFMEMORY;
  HRESULT rc = root->QueryInterface(QorIASettingControllers::ClassId(),
                                    reinterpret_cast<void**>(&keptCollection));
  if (rc < 0) {
    keptCollection = nullptr;
    return rc;
  }
  if (!keptCollection) return rc;
  if (!keptCollectionExitRegistered)
    keptCollectionExitRegistered = QorCallOnExit(&ReleaseKeptCollectionAtExit, 3) == 0;
  collection = keptCollection;
  collection->AddRef();
  return S_OK;
}

QorICallTrac2* KyvAppRootImpl::GiveTrace(QorBaseUnknown* object) {
  if (!object || !object->IsAKindOf(QorIASettingControllers::ClassName())) return nullptr;
  std::printf(" GIVETRACE pour les controllers\n");
  // Lent by GenTrac: neither released here on failure nor given an extra reference.
  QorICallTrac2* tracer = GenTrac();
  if (!tracer) return nullptr;
  KyvAppRoot* root = ApplicationRoot();
  if (!root) return nullptr;
  QorBaseUnknown* rootApp = nullptr;
  if (root->QueryInterface(IID_QorIARootApp, reinterpret_cast<void**>(&rootApp)) < 0 || !rootApp)
    return nullptr;
  tracer->SetMethodName("get_SettingControllers", 1);
  tracer->SetInterfaceName("QorIAApplication");
  tracer->SetReceiver(rootApp);
  tracer->AddOutputObject(object, 0, 1);
  rootApp->Release();
  return tracer;
}
