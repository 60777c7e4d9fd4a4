// The application services as another module reaches them: through libZandrel.so's exported
// classes, tie factories and tie meta-classes only.
#include <gtest/gtest.h>

#include <string>

#include "KyvAppRoot.h"
#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorCallOnExit.h"
#include "QorIAFileSystemImpl.h"
#include "QorIARootApp.h"
#include "QorIASettingController.h"
#include "QorIASettingControllers.h"
#include "QorIASettingControllersImpl.h"
#include "QorIASystemConfiguration.h"
#include "QorIASystemConfigurationImpl.h"
#include "QorIGenTrac.h"
#include "QorSettingServices.h"
#include "QorTestConfigHome.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"

// What another module declares of the exported tie classes: their meta-class accessors.
class TIEQorIASettingControllersQorIASettingControllersImpl {
 public:
  static QorMetaClass* MetaObject();
};
class TIEQorIASystemConfigurationQorIASystemConfigurationImpl {
 public:
  static QorMetaClass* MetaObject();
};
class TIEQorIARootAppKyvAppRootImpl {
 public:
  static QorMetaClass* MetaObject();
};
class TIEQorIGenTracKyvAppRootImpl {
 public:
  static QorMetaClass* MetaObject();
};
// C linkage leaves parameter and return types out of the symbol, so the linker will not notice
// when these declarations and the library's definitions differ; keep them in step by hand.
extern "C" QorBaseUnknown* CreateTIEQorIGenTracKyvAppRootImpl(QorBaseUnknown* component,
                                                              QorBaseUnknown* second);
extern "C" QorIARootApp* CreateTIEQorIARootAppKyvAppRootImpl(QorBaseUnknown* component,
                                                             QorBaseUnknown* second);

namespace {

TEST(ApplicationServicesClient, ASystemConfigurationConstructedHereAnswersThroughItsTie) {
  QorAutoRelease<QorIASystemConfigurationImpl> impl(new QorIASystemConfigurationImpl());
  // QueryInterface is later called on the copy, not on impl, so the copy constructor and the
  // assignment both have to leave a component that can still be given a tie.
  QorAutoRelease<QorIASystemConfigurationImpl> copy(new QorIASystemConfigurationImpl(*impl.get()));
  EXPECT_EQ(&(*copy.get() = *impl.get()), copy.get());
  // Neither it nor the file-system root is made by the framework.
  EXPECT_EQ(QorIASystemConfigurationImpl::CreateItself(), nullptr);
  EXPECT_EQ(QorIAFileSystemImpl::CreateItself(), nullptr);
  QorAutoRelease<QorIASystemConfiguration> configuration;
  ASSERT_EQ(copy->QueryInterface(IID_QorIASystemConfiguration, configuration.out_void()), S_OK);
  std::int32_t version = 0;
  EXPECT_EQ(configuration->get_Version(version), S_OK);
  EXPECT_EQ(version, 6);
  // impl and copy are still held at this point, so the zero below counts ties alone: giving up the
  // last interface pointer must end the tie even though its component lives on.
  configuration.reset();
  EXPECT_EQ(QorLiveTieCount(), 0);
}

TEST(ApplicationServicesClient, TheCollectionClassMakesItselfAndCopies) {
  // The reference that comes with the new object belongs to the test, which gives it back with
  // Release at the end. The static_cast below checks nothing at run time and relies on this being
  // the collection class's own factory.
  QorBaseUnknown* made = QorIASettingControllersImpl::CreateItself();
  ASSERT_NE(made, nullptr);
  auto* collection = static_cast<QorIASettingControllersImpl*>(made);
  QorAutoRelease<QorIASettingControllersImpl> copy(new QorIASettingControllersImpl(*collection));
  *copy.get() = *collection;
  BSTR name = nullptr;
  ASSERT_EQ(copy->get_Name(name), S_OK);
  EXPECT_EQ(std::u16string(name), u"SettingControllers");
  QorFreeString(name);
  EXPECT_STREQ(QorIASettingControllersImpl::ClassName(), "QorIASettingControllersImpl");
  made->Release();
}

// The way a script goes: the application root's collection counts the repository class and
// hands out repositories by name, whose commits reach the disk.
TEST(ApplicationServicesClient, TheApplicationRootReachesStoredSettings) {
  // The root's extension keeps the latest collection until the exit routines run; they run
  // when the test ends, so that no later test finds it alive.
  struct ExitRoutinesAtTheEnd {
    ~ExitRoutinesAtTheEnd() { QorRunExitFunctions(); }
  } exitRoutines;
  QorTestConfigHome config;
  QorAutoRelease<KyvAppRoot> root(new KyvAppRoot());
  _KyvAppRoot = root.get();
  QorAutoRelease<QorIARootApp> rootApp;
  ASSERT_EQ(root->QueryInterface(IID_QorIARootApp, rootApp.out_void()), S_OK);
  QorAutoRelease<QorIASettingControllers> controllers;
  ASSERT_EQ(rootApp->get_SettingControllers(controllers.out()), S_OK);
  std::int32_t count = -1;
  ASSERT_EQ(controllers->get_Count(count), S_OK);
  EXPECT_EQ(count, 1);

  QorTestBSTR name("Layout"), key("Colour"), value("Grün");
  QorAutoRelease<QorIASettingController> writer, reader;
  ASSERT_EQ(controllers->Item(name.get(), writer.out()), S_OK);
  ASSERT_EQ(writer->SetValue(key.get(), value.get()), S_OK);
  ASSERT_EQ(writer->Commit(), S_OK);
  EXPECT_EQ(QorReadTestFile(config.RepositoryFile("Layout")), "[Settings]\nColour=Grün\n");
  ASSERT_EQ(controllers->Item(name.get(), reader.out()), S_OK);
  EXPECT_NE(reader.get(), writer.get());  // a repository of its own, read from the file
  BSTR back = nullptr;
  ASSERT_EQ(reader->GetValue(key.get(), back), S_OK);
  EXPECT_EQ(QorTakeString(back), "Grün");

  QorTestBSTR escaping("../Layout");
  QorAutoRelease<QorIASettingController> refused;
  EXPECT_EQ(controllers->Item(escaping.get(), refused.out()), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(refused);
  writer.reset();
  reader.reset();
  controllers.reset();
  rootApp.reset();
  root.reset();
}

TEST(ApplicationServicesClient, TieMetaClassesAndFactoriesAreExported) {
  EXPECT_EQ(TIEQorIASettingControllersQorIASettingControllersImpl::MetaObject()->GetTypeOfClass(),
            TIE);
  EXPECT_EQ(TIEQorIASystemConfigurationQorIASystemConfigurationImpl::MetaObject()->GetTypeOfClass(),
            TIE);
  // Both ties over the application root report TIEchain, whereas the collection's and the
  // configuration's ties report TIE.
  EXPECT_EQ(TIEQorIARootAppKyvAppRootImpl::MetaObject()->GetTypeOfClass(), TIEchain);
  QorMetaClass* journalMeta = TIEQorIGenTracKyvAppRootImpl::MetaObject();
  EXPECT_EQ(journalMeta->GetTypeOfClass(), TIEchain);
  EXPECT_EQ(journalMeta->GetClassId(), IID_QorIGenTrac);

  QorAutoRelease<KyvAppRoot> root(new KyvAppRoot());
  // The root is passed both as the component and as the second argument. The returned reference is
  // the caller's own, and QorAutoRelease gives it back.
  QorAutoRelease<QorBaseUnknown> journal(
      CreateTIEQorIGenTracKyvAppRootImpl(root.get(), root.get()));
  ASSERT_TRUE(journal);
  // While it lives, the factory finds the same tie again.
  QorAutoRelease<QorBaseUnknown> again(CreateTIEQorIGenTracKyvAppRootImpl(root.get(), root.get()));
  EXPECT_EQ(again.get(), journal.get());
  QorAutoRelease<QorIARootApp> rootApp(CreateTIEQorIARootAppKyvAppRootImpl(root.get(), root.get()));
  ASSERT_TRUE(rootApp);
  // The factory returns the base type, so this cast depends on the tie really being a QorIGenTrac.
  EXPECT_EQ(static_cast<QorIGenTrac*>(journal.get())->GiveTrace(nullptr), nullptr);
  // journal and again each hold a reference to the same tie, so both must go, as must rootApp,
  // before the count can reach zero. The root component itself is still alive then.
  journal.reset();
  again.reset();
  rootApp.reset();
  EXPECT_EQ(QorLiveTieCount(), 0);
}

}  // namespace
