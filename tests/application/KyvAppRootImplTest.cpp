// The application root's extension: the setting controllers collection and the journal's
// trace of how it was obtained.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KyvAppRoot.h"
#include "KyvAppRootImpl.h"
#include "QorAllocator.h"
#include "QorApplicationFrame.h"
#include "QorAutoRelease.h"
#include "QorCallOnExit.h"
#include "QorCallTracer.h"
#include "QorIAApplication.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIARootApp.h"
#include "QorIASettingControllers.h"
#include "QorIASystemConfiguration.h"
#include "QorIASystemConfigurationImpl.h"
#include "QorIGenTrac.h"
#include "QorPublishedOperations.h"
#include "QorRecordingCallTracer.h"
#include "QorRecordingObserver.h"
#include "QorTestHooks.h"
#include "QorTieRuntime.h"

namespace {

const char kMessage[] = " GIVETRACE pour les controllers\n";
auto* const kCollectionSentinel = reinterpret_cast<QorIASettingControllers*>(0xdeadbeef);

// The reference count of an interface, read without changing it.
ULONG References(QorBaseUnknown* object) {
  object->AddRef();
  return object->Release();
}

// An extension object called directly, as its ties call it. Whatever the test leaves kept
// is given back by the exit routines, after which nothing may be left alive; the process's
// application root, made by the extension or by the test, goes with the test.
class AppRootExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    extension = static_cast<KyvAppRootImpl*>(KyvAppRootImpl::CreateItself());
    ASSERT_NE(extension, nullptr);
  }
  void TearDown() override {
    extension->Release();
    QorSetCurrentCallTracer(nullptr);
    QorRunExitFunctions();
    EXPECT_EQ(QorLiveTieCount(), 0);
    if (_KyvAppRoot) _KyvAppRoot->Release();
    EXPECT_EQ(_KyvAppRoot, nullptr);
  }
  // A collection obtained without the application root.
  QorAutoRelease<QorIASettingControllers> FrameCollection() {
    QorAutoRelease<QorIASettingControllers> collection;
    frame.reset(new QorApplicationFrame());
    EXPECT_EQ(frame->QueryInterface(IID_QorIASettingControllers, collection.out_void()), S_OK);
    return collection;
  }
  // Runs GiveTrace and gives back what it printed.
  std::string Trace(QorBaseUnknown* object, QorICallTrac2*& result) {
    testing::internal::CaptureStdout();
    result = extension->GiveTrace(object);
    return testing::internal::GetCapturedStdout();
  }
  KyvAppRootImpl* extension = nullptr;
  QorAutoRelease<QorApplicationFrame> frame;
};

TEST_F(AppRootExtension, FirstCollectionRequestMakesTheRootAndLaterOnesUseIt) {
  ASSERT_EQ(_KyvAppRoot, nullptr);
  QorIASettingControllers* first = kCollectionSentinel;
  ASSERT_EQ(extension->get_SettingControllers(first), S_OK);
  ASSERT_NE(first, kCollectionSentinel);
  KyvAppRoot* root = _KyvAppRoot;
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(first->IsAKindOf("QorIASettingControllers"));

  QorIASettingControllers* second = kCollectionSentinel;
  ASSERT_EQ(extension->get_SettingControllers(second), S_OK);
  EXPECT_EQ(_KyvAppRoot, root);
  // The collection extends that root: asked for the root's interface, it answers the root's.
  QorAutoRelease<QorIARootApp> fromCollection, fromRoot;
  ASSERT_EQ(second->QueryInterface(IID_QorIARootApp, fromCollection.out_void()), S_OK);
  ASSERT_EQ(root->QueryInterface(IID_QorIARootApp, fromRoot.out_void()), S_OK);
  EXPECT_EQ(fromCollection.get(), fromRoot.get());
  first->Release();
  second->Release();
}

TEST_F(AppRootExtension, ARootSetBeforehandIsUsedAsItIs) {
  auto* root = new KyvAppRoot();
  _KyvAppRoot = root;
  QorAutoRelease<QorIARootApp> rootApp;
  ASSERT_EQ(root->QueryInterface(IID_QorIARootApp, rootApp.out_void()), S_OK);
  QorAutoRelease<QorIASettingControllers> collection;
  ASSERT_EQ(rootApp->get_SettingControllers(collection.out()), S_OK);
  EXPECT_EQ(_KyvAppRoot, root);
  collection.reset();
  rootApp.reset();
  QorRunExitFunctions();
  EXPECT_EQ(QorLiveTieCount(), 0);
  root->Release();
  EXPECT_EQ(_KyvAppRoot, nullptr);
}

// The kept collection may hold the last reference on a root that its maker let go: the next
// request must not query that root after giving the reference back.
TEST_F(AppRootExtension, ARootKeptAliveOnlyByTheKeptCollectionIsNotQueriedAfterItGoes) {
  _KyvAppRoot = new KyvAppRoot();
  QorIASettingControllers* collection = nullptr;
  ASSERT_EQ(extension->get_SettingControllers(collection), S_OK);
  collection->Release();
  _KyvAppRoot->Release();  // its maker lets go; the kept collection still extends it
  ASSERT_NE(_KyvAppRoot, nullptr);

  collection = kCollectionSentinel;
  ASSERT_EQ(extension->get_SettingControllers(collection), S_OK);
  ASSERT_NE(collection, kCollectionSentinel);
  ASSERT_NE(_KyvAppRoot, nullptr);  // a new root, made when the old one went
  QorAutoRelease<QorIARootApp> fromCollection, fromRoot;
  ASSERT_EQ(collection->QueryInterface(IID_QorIARootApp, fromCollection.out_void()), S_OK);
  ASSERT_EQ(_KyvAppRoot->QueryInterface(IID_QorIARootApp, fromRoot.out_void()), S_OK);
  EXPECT_EQ(fromCollection.get(), fromRoot.get());
  collection->Release();
}

// Each request gives back the reference that the previous one kept, so a collection holds
// only its callers' references and the latest kept one.
TEST_F(AppRootExtension, KeepsOnlyTheLatestCollectionsReference) {
  std::vector<QorIASettingControllers*> collections(3, nullptr);
  for (auto& collection : collections)
    ASSERT_EQ(extension->get_SettingControllers(collection), S_OK);
  EXPECT_EQ(References(collections[0]), 1u);
  EXPECT_EQ(References(collections[1]), 1u);
  EXPECT_EQ(References(collections[2]), 2u);
  for (auto* collection : collections) collection->Release();
  EXPECT_EQ(QorLiveTieCount(), 1);  // the kept one, given back at process end
  QorRunExitFunctions();
  EXPECT_EQ(QorLiveTieCount(), 0);
}

// The exit routines may run before the process ends (the script host runs them once its
// script is done); a collection kept after such a run is given back by a later one.
TEST_F(AppRootExtension, ACollectionKeptAfterTheExitRoutinesRanIsGivenBackToo) {
  for (int run = 0; run < 2; ++run) {
    QorIASettingControllers* collection = nullptr;
    ASSERT_EQ(extension->get_SettingControllers(collection), S_OK);
    collection->Release();
    EXPECT_EQ(QorLiveTieCount(), 1);
    QorRunExitFunctions();
    EXPECT_EQ(QorLiveTieCount(), 0) << "run " << run;
  }
}

TEST_F(AppRootExtension, AFailedQueryLeavesTheCallersOutputInPlace) {
  QorIASettingControllers* collection = nullptr;
  ASSERT_EQ(extension->get_SettingControllers(collection), S_OK);  // makes the root
  collection->Release();
  QorIASettingControllers* output = kCollectionSentinel;
  QorFailNthAllocation(1);  // the collection's tie
  EXPECT_EQ(extension->get_SettingControllers(output), E_OUTOFMEMORY);
  EXPECT_EQ(output, kCollectionSentinel);
  EXPECT_EQ(QorLiveTieCount(), 0);  // the previous kept reference was given back
}

TEST_F(AppRootExtension, ARootThatCannotBeMadeFailsEveryOperationAndStaysEmpty) {
  QorAutoRelease<QorIASettingControllers> collection = FrameCollection();
  QorAutoRelease<QorRecordingCallTracer> tracer(new QorRecordingCallTracer());
  QorSetCurrentCallTracer(tracer.get());

  QorIASettingControllers* output = kCollectionSentinel;
  QorFailNthAllocation(1);
  EXPECT_EQ(extension->get_SettingControllers(output), E_OUTOFMEMORY);
  EXPECT_EQ(output, kCollectionSentinel);
  EXPECT_EQ(_KyvAppRoot, nullptr);

  QorICallTrac2* result = tracer.get();
  QorFailNthAllocation(1);
  EXPECT_EQ(Trace(collection.get(), result), kMessage);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(_KyvAppRoot, nullptr);
  EXPECT_TRUE(tracer->Records().empty());
}

TEST_F(AppRootExtension, TraceAnswersOnlyForTheCollection) {
  QorAutoRelease<QorRecordingCallTracer> tracer(new QorRecordingCallTracer());
  QorSetCurrentCallTracer(tracer.get());
  QorAutoRelease<QorIASystemConfigurationImpl> configurationImpl(
      new QorIASystemConfigurationImpl());
  QorAutoRelease<QorIASystemConfiguration> configuration;
  ASSERT_EQ(
      configurationImpl->QueryInterface(IID_QorIASystemConfiguration, configuration.out_void()),
      S_OK);
  QorAutoRelease<QorIAFileSystem> fileSystem;
  ASSERT_EQ(QorIAFileSystemImpl::CreateFileSystem(fileSystem.out()), S_OK);
  QorAutoRelease<QorIASettingControllers> collection = FrameCollection();
  for (QorBaseUnknown* object :
       {static_cast<QorBaseUnknown*>(nullptr), static_cast<QorBaseUnknown*>(fileSystem.get()),
        static_cast<QorBaseUnknown*>(configuration.get()),
        collection->GetImpl(0)}) {  // the implementation object is not the collection interface
    QorICallTrac2* result = tracer.get();
    EXPECT_EQ(Trace(object, result), "");
    EXPECT_EQ(result, nullptr);
  }
  EXPECT_TRUE(tracer->Records().empty());
  EXPECT_EQ(_KyvAppRoot, nullptr);
}

TEST_F(AppRootExtension, TraceWithoutACurrentTracerPrintsAndGivesNull) {
  QorAutoRelease<QorIASettingControllers> collection = FrameCollection();
  QorICallTrac2* result = reinterpret_cast<QorICallTrac2*>(0xdeadbeef);
  EXPECT_EQ(Trace(collection.get(), result), kMessage);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(_KyvAppRoot, nullptr);  // the tracer is asked for before the root is made
}

TEST_F(AppRootExtension, TraceRecordsTheApplicationsCallOnceInOrder) {
  QorAutoRelease<QorRecordingCallTracer> tracer(new QorRecordingCallTracer());
  QorSetCurrentCallTracer(tracer.get());
  QorAutoRelease<QorIASettingControllers> collection = FrameCollection();
  QorICallTrac2* result = nullptr;
  EXPECT_EQ(Trace(collection.get(), result), kMessage);
  EXPECT_EQ(result, tracer.get());
  EXPECT_EQ(tracer->GetRefCount(), 2);  // lent, as GenTrac lends it
  ASSERT_NE(_KyvAppRoot, nullptr);

  using Kind = QorRecordingCallTracer::Kind;
  const auto& records = tracer->Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].kind, Kind::MethodName);
  EXPECT_EQ(records[0].name, "get_SettingControllers");
  EXPECT_EQ(records[0].first, 1);
  EXPECT_EQ(records[1].kind, Kind::InterfaceName);
  EXPECT_EQ(records[1].name, "QorIAApplication");
  EXPECT_EQ(records[2].kind, Kind::Receiver);
  QorAutoRelease<QorIARootApp> rootApp;
  ASSERT_EQ(_KyvAppRoot->QueryInterface(IID_QorIARootApp, rootApp.out_void()), S_OK);
  EXPECT_EQ(records[2].object, rootApp.get());
  EXPECT_EQ(records[3].kind, Kind::OutputObject);
  EXPECT_EQ(records[3].object, collection.get());
  EXPECT_EQ(records[3].first, 0);
  EXPECT_EQ(records[3].second, 1);
  // The root's interface was given back: only the tracer's record and ours hold it.
  EXPECT_EQ(References(rootApp.get()), 2u);
  rootApp.reset();
  tracer->Clear();
}

// The tracer is lent by GenTrac, so a trace that fails after obtaining it gives nothing back.
TEST_F(AppRootExtension, TraceThatCannotReachTheRootLeavesTheTracerAsItWas) {
  _KyvAppRoot = new KyvAppRoot();
  QorAutoRelease<QorRecordingCallTracer> tracer(new QorRecordingCallTracer());
  QorSetCurrentCallTracer(tracer.get());
  QorAutoRelease<QorIASettingControllers> collection = FrameCollection();
  QorICallTrac2* result = tracer.get();
  QorFailNthAllocation(1);  // the root's QorIARootApp tie
  EXPECT_EQ(Trace(collection.get(), result), kMessage);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(tracer->GetRefCount(), 2);
  EXPECT_EQ(GenTrac(), tracer.get());
  EXPECT_TRUE(tracer->Records().empty());
}

// Both interfaces of the extension, as the application reaches them on its root.
class AppRootInterfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    root = new KyvAppRoot();
    _KyvAppRoot = root;
  }
  void TearDown() override {
    QorSetCurrentCallTracer(nullptr);
    QorRunExitFunctions();
    EXPECT_EQ(QorLiveTieCount(), 0);
    root->Release();
  }
  KyvAppRoot* root = nullptr;
};

TEST_F(AppRootInterfaces, RootAppCallsRunBetweenTheHooks) {
  QorAutoRelease<QorIARootApp> rootApp;
  ASSERT_EQ(root->QueryInterface(IID_QorIARootApp, rootApp.out_void()), S_OK);
  QorAutoRelease<QorIARootApp> again;
  ASSERT_EQ(root->QueryInterface(IID_QorIARootApp, again.out_void()), S_OK);
  EXPECT_EQ(again.get(), rootApp.get());  // found again while it lives
  QorRecordingObserver observer;
  QorAutoRelease<QorIASettingControllers> collection;
  EXPECT_EQ(rootApp->get_SettingControllers(collection.out()), S_OK);
  QorAutoRelease<QorIAApplication> application;
  EXPECT_EQ(rootApp->get_Application(application.out()), S_OK);
  EXPECT_EQ(observer.Methods(),
            QorPublishedNumbers("QorIARootApp", {"get_SettingControllers", "get_Application"}));
  EXPECT_EQ(observer.calls[1].result, S_OK);
}

TEST_F(AppRootInterfaces, JournalTieIsPlainFoundAgainAndUnhooked) {
  QorAutoRelease<QorIGenTrac> journal;
  ASSERT_EQ(root->QueryInterface(IID_QorIGenTrac, journal.out_void()), S_OK);
  QorAutoRelease<QorIGenTrac> again;
  ASSERT_EQ(root->QueryInterface(IID_QorIGenTrac, again.out_void()), S_OK);
  EXPECT_EQ(again.get(), journal.get());
  unsigned count = 7;
  EXPECT_EQ(journal->GetTypeInfoCount(&count), E_NOTIMPL);  // not dispatch-capable
  QorAutoRelease<QorBaseUnknown> dispatch;
  EXPECT_EQ(journal->QueryInterface(IID_QorBaseDispatch, dispatch.out_void()), E_NOINTERFACE);

  QorAutoRelease<QorRecordingCallTracer> tracer(new QorRecordingCallTracer());
  QorSetCurrentCallTracer(tracer.get());
  QorAutoRelease<QorIASettingControllers> collection;
  ASSERT_EQ(root->QueryInterface(IID_QorIASettingControllers, collection.out_void()), S_OK);
  QorRecordingObserver observer;
  testing::internal::CaptureStdout();
  QorICallTrac2* result = journal->GiveTrace(collection.get());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kMessage);
  EXPECT_EQ(result, tracer.get());
  EXPECT_TRUE(observer.calls.empty());
  EXPECT_EQ(tracer->Records().size(), 4u);
  tracer->Clear();
}

TEST(AppRootExtensionClass, IsADataExtensionOfTheRootThatMakesItself) {
  QorMetaClass* meta = KyvAppRootImpl::MetaObject();
  EXPECT_EQ(meta->GetTypeOfClass(), DataExtension);
  EXPECT_STREQ(meta->GetLateType(), "KyvAppRoot");
  EXPECT_STREQ(KyvAppRootImpl::ClassName(), "KyvAppRootImpl");
  QorBaseUnknown* made = KyvAppRootImpl::CreateItself();
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->IsA(), "KyvAppRootImpl");
  made->Release();
  QorFailNthAllocation(1);
  EXPECT_EQ(KyvAppRootImpl::CreateItself(), nullptr);
}

}  // namespace
