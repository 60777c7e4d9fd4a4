// Memory running out at any allocation while a client uses the application services: every
// call either succeeds or fails with a result code, and nothing is left behind.
#include <gtest/gtest.h>

#include <string>

#include "KyvAppRoot.h"
#include "QorAllocationSweep.h"
#include "QorAllocator.h"
#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorCallOnExit.h"
#include "QorErrorDescription.h"
#include "QorIARootApp.h"
#include "QorIASettingController.h"
#include "QorIASettingControllers.h"
#include "QorIASystemConfiguration.h"
#include "QorIASystemConfigurationImpl.h"
#include "QorIGenTrac.h"
#include "QorTestConfigHome.h"
#include "QorTieRuntime.h"

namespace {

bool Request() {
  if (!_KyvAppRoot) _KyvAppRoot = new KyvAppRoot();
  if (!_KyvAppRoot) return false;
  QorAutoRelease<QorIARootApp> rootApp;
  if (_KyvAppRoot->QueryInterface(IID_QorIARootApp, rootApp.out_void()) < 0) return false;
  QorAutoRelease<QorIASettingControllers> controllers;
  if (rootApp->get_SettingControllers(controllers.out()) < 0) return false;
  BSTR name = QorAllocStringZ(u"Sweep");
  if (!name) return false;
  QorAutoRelease<QorIASettingController> controller;
  const HRESULT item = controllers->Item(name, controller.out());
  QorFreeString(name);
  // Memory that ran out while the repository was read is told as such, not as a class that
  // is not registered.
  if (item < 0) {
    EXPECT_EQ(item, E_OUTOFMEMORY);
    return false;
  }
  BSTR key = QorAllocStringZ(u"Colour");
  BSTR value = QorAllocStringZ(u"Gr\u00fcn");
  BSTR back = nullptr;
  const bool stored = key && value && controller->SetValue(key, value) >= 0 &&
                      controller->Commit() >= 0 && controller->Rollback() >= 0 &&
                      controller->GetValue(key, back) >= 0;
  const bool same = stored && std::u16string(back) == u"Gr\u00fcn";
  QorFreeString(key);
  QorFreeString(value);
  QorFreeString(back);
  if (!same) return false;
  std::int32_t count = -1;
  if (controllers->get_Count(count) < 0) return false;
  BSTR collectionName = nullptr;
  if (controllers->get_Name(collectionName) < 0) return false;
  QorFreeString(collectionName);
  QorAutoRelease<QorIGenTrac> journal;
  if (_KyvAppRoot->QueryInterface(IID_QorIGenTrac, journal.out_void()) < 0) return false;
  journal->GiveTrace(controllers.get());  // no tracer is current: null, whatever happens

  QorAutoRelease<QorIASystemConfigurationImpl> impl(new QorIASystemConfigurationImpl());
  if (!impl) return false;
  QorAutoRelease<QorIASystemConfiguration> configuration;
  if (impl->QueryInterface(IID_QorIASystemConfiguration, configuration.out_void()) < 0)
    return false;
  BSTR os = nullptr;
  if (configuration->get_OperatingSystem(os) < 0) return false;
  QorFreeString(os);
  return true;
}

// The requests make the process's application root and leave the collection that the
// extension keeps; both go at the end, as at process end, so that later tests start without
// them.
class ApplicationFailureSweep : public testing::Test {
 protected:
  void TearDown() override {
    QorRunExitFunctions();
    if (_KyvAppRoot) _KyvAppRoot->Release();
    EXPECT_EQ(_KyvAppRoot, nullptr);
    EXPECT_EQ(QorLiveTieCount(), 0);
  }
  QorTestConfigHome config;
};

TEST_F(ApplicationFailureSweep, EveryAllocationOfARequestMayFail) {
  ASSERT_TRUE(Request());
  ASSERT_TRUE(Request());
  const long ties = QorLiveTieCount();  // the collection the extension keeps
  // A first sweep makes what only failure paths make, once per process (tables made on first
  // use, a table's grown capacity); the second must leave nothing behind. A failed run may
  // also leave the thread's error description: state, not a leak.
  QorSweepAllocationFailures(Request, ties);
  EXPECT_TRUE(Request());
  QorClearErrorDescription();
  const long baseline = QorLiveAllocationCount();
  EXPECT_GT(QorSweepAllocationFailures(Request, ties), 5);
  EXPECT_TRUE(Request());
  EXPECT_EQ(QorLiveTieCount(), ties);
  QorClearErrorDescription();
  EXPECT_EQ(QorLiveAllocationCount(), baseline);
  // Whatever failed, the file holds a whole state: the value or nothing.
  EXPECT_EQ(QorReadTestFile(config.RepositoryFile("Sweep")), "[Settings]\nColour=Gr\u00fcn\n");
}

}  // namespace
