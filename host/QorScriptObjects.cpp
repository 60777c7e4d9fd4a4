/*
 * Makes or finds the objects a script starts from and returns each as a result code with an
 * interface pointer. Only the application root is shared, through a process-wide pointer.
 */
#include "QorScriptObjects.h"

#include "KyvAppRoot.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIARootApp.h"
#include "QorIASystemConfiguration.h"
#include "QorIASystemConfigurationImpl.h"

QorScriptObjects::~QorScriptObjects() {
  if (createdRoot_) createdRoot_->Release();
}

QorMadeObject QorScriptObjects::FileSystem() {
  QorIAFileSystem* root = nullptr;
  HRESULT rc = QorIAFileSystemImpl::CreateFileSystem(root);
  return {rc, root};
}

QorMadeObject QorScriptObjects::SystemConfiguration() {
  auto* configuration = new QorIASystemConfigurationImpl();
  if (!configuration) return {E_OUTOFMEMORY, nullptr};
  void* out = nullptr;
  HRESULT rc = configuration->QueryInterface(IID_QorIASystemConfiguration, &out);
  // QueryInterface took its own reference for the caller; this drops the creator's, which frees
  // the object if the query failed.
  configuration->Release();
  return {rc, static_cast<QorBaseUnknown*>(out)};
}

QorMadeObject QorScriptObjects::Application() {
  if (!_KyvAppRoot) {
    _KyvAppRoot = new KyvAppRoot();
    if (!_KyvAppRoot) return {E_OUTOFMEMORY, nullptr};
    // Remembered only when made here, so the destructor leaves a root made elsewhere alone.
    createdRoot_ = _KyvAppRoot;
  }
  void* out = nullptr;
  HRESULT rc = _KyvAppRoot->QueryInterface(IID_QorIARootApp, &out);
  return {rc, static_cast<QorBaseUnknown*>(out)};
}
