// Setting repositories and component classes made by name.
#include <gtest/gtest.h>

#include "QorAutoRelease.h"
#include "QorBaseUnknown.h"
#include "QorIASettingController.h"
#include "QorMetaClass.h"
#include "QorSettingServices.h"
#include "QorTestHooks.h"

namespace {

// Counts the components that exist now. The tests compare it with zero to see that a released or
// rejected object was really destroyed.
int alive = 0;

// A component class of its own name; it answers only the identity.
class QorTestSettingComponent : public QorBaseUnknown {
 public:
  QorTestSettingComponent() { ++alive; }
  ~QorTestSettingComponent() override { --alive; }
  QorMetaClass* GetMetaObject() const override { return MetaObject(); }
  static QorMetaClass* MetaObject() {
    // The lookup goes by name, so repeated calls give the same class entry, which the duplicate
    // checks on registration need.
    return fct_RetrieveMetaObject("QorTestSettingComponent", Component,
                                  QorBaseUnknown::MetaObject(), "QorNull", "QorTests",
                                  sizeof(QorTestSettingComponent));
  }
  static QorBaseUnknown* CreateItself() { return new QorTestSettingComponent(); }
};

// A creator that fails to make an object, which the framework has to turn into an error.
QorBaseUnknown* CreateNothing() { return nullptr; }

// The reference that the object is born with passes to the caller; nothing is added or released
// here.
HRESULT MakeRepository(QorBaseUnknown*& repository) {
  repository = new QorTestSettingComponent();
  return S_OK;
}
HRESULT RefuseRepository(QorBaseUnknown*& repository) {
  repository = nullptr;
  return E_ACCESSDENIED;
}
// Reports success without an object, a contradiction that must not reach the caller as S_OK.
HRESULT ClaimRepository(QorBaseUnknown*& repository) {
  repository = nullptr;
  return S_OK;
}

QorBaseUnknown* const kSentinel = reinterpret_cast<QorBaseUnknown*>(0xdeadbeef);

QorMetaClass* BrokenComponentClass() {
  return fct_RetrieveMetaObject("QorTestBrokenComponent", Component, QorBaseUnknown::MetaObject(),
                                "QorNull", "QorTests", 8);
}

// Registrations last as long as the process: each test takes back what it registered.
class SettingRepository : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {"Printing", "Refused", "Empty"})
      QorUnregisterSettingRepositoryForTest(name);
  }
};

class ComponentClass : public ::testing::Test {
 protected:
  void TearDown() override {
    QorUnregisterComponentClassForTest(QorTestSettingComponent::MetaObject());
    QorUnregisterComponentClassForTest(BrokenComponentClass());
  }
};

TEST_F(SettingRepository, GivesTheFactorysRepositoryWithAReferenceForTheCaller) {
  ASSERT_EQ(QorRegisterSettingRepository("Printing", &MakeRepository), S_OK);
  QorBaseUnknown* repository = kSentinel;
  ASSERT_EQ(QorSysInstantiateSettingRepository("Printing", repository), S_OK);
  ASSERT_NE(repository, kSentinel);
  EXPECT_EQ(repository->GetRefCount(), 1);
  EXPECT_STREQ(repository->IsA(), "QorTestSettingComponent");
  repository->Release();
  EXPECT_EQ(alive, 0);
}

TEST_F(SettingRepository, FailuresLeaveTheOutputNull) {
  ASSERT_EQ(QorRegisterSettingRepository("Refused", &RefuseRepository), S_OK);
  ASSERT_EQ(QorRegisterSettingRepository("Empty", &ClaimRepository), S_OK);
  struct Case {
    const char* name;
    HRESULT expected;
  };
  for (const Case& c : {Case{"../Printing", E_INVALIDARG}, Case{nullptr, E_INVALIDARG},
                        Case{"Refused", E_ACCESSDENIED}, Case{"Empty", E_FAIL}}) {
    QorBaseUnknown* repository = kSentinel;
    EXPECT_EQ(QorSysInstantiateSettingRepository(c.name, repository), c.expected)
        << (c.name ? c.name : "(null)");
    EXPECT_EQ(repository, nullptr);
  }
}

TEST_F(SettingRepository, RegistrationRefusesBadArgumentsAndTakenNames) {
  EXPECT_EQ(QorRegisterSettingRepository(nullptr, &MakeRepository), E_INVALIDARG);
  EXPECT_EQ(QorRegisterSettingRepository("", &MakeRepository), E_INVALIDARG);
  EXPECT_EQ(QorRegisterSettingRepository("Printing", nullptr), E_INVALIDARG);
  ASSERT_EQ(QorRegisterSettingRepository("Printing", &MakeRepository), S_OK);
  EXPECT_EQ(QorRegisterSettingRepository("Printing", &RefuseRepository), E_ALREADY_EXISTS);
  QorBaseUnknown* repository = nullptr;
  ASSERT_EQ(QorSysInstantiateSettingRepository("Printing", repository), S_OK);  // the first stays
  repository->Release();
}

TEST_F(ComponentClass, IsMadeByNameAndLivesOnlyThroughTheInterfaceHandedOut) {
  ASSERT_EQ(QorRegisterComponentClass(QorTestSettingComponent::MetaObject(),
                                      &QorTestSettingComponent::CreateItself),
            S_OK);
  QorAutoRelease<QorBaseUnknown> component;
  ASSERT_EQ(
      QorInstantiateComponent("QorTestSettingComponent", IID_QorBaseUnknown, component.out_void()),
      S_OK);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(component->GetRefCount(), 1);
  component.reset();
  EXPECT_EQ(alive, 0);
}

TEST_F(ComponentClass, FailuresLeaveTheOutputNullAndNoComponent) {
  ASSERT_EQ(QorRegisterComponentClass(QorTestSettingComponent::MetaObject(),
                                      &QorTestSettingComponent::CreateItself),
            S_OK);
  ASSERT_EQ(QorRegisterComponentClass(BrokenComponentClass(), &CreateNothing), S_OK);
  struct Case {
    const char* name;
    const IID* iid;
    HRESULT expected;
  };
  for (const Case& c :
       {Case{"NoSuchClass", &IID_QorBaseUnknown, REGDB_E_CLASSNOTREG},
        // A class the framework knows but nobody made instantiable.
        Case{"QorBaseUnknown", &IID_QorBaseUnknown, REGDB_E_CLASSNOTREG},
        Case{nullptr, &IID_QorBaseUnknown, E_INVALIDARG},
        Case{"QorTestBrokenComponent", &IID_QorBaseUnknown, E_OUTOFMEMORY},
        Case{"QorTestSettingComponent", &IID_QorIASettingController, E_NOINTERFACE}}) {
    void* out = kSentinel;
    EXPECT_EQ(QorInstantiateComponent(c.name, *c.iid, &out), c.expected)
        << (c.name ? c.name : "(null)");
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(alive, 0);
  }
  EXPECT_EQ(QorInstantiateComponent("QorTestSettingComponent", IID_QorBaseUnknown, nullptr),
            E_POINTER);
  EXPECT_EQ(alive, 0);
}

TEST_F(ComponentClass, RegistrationRefusesBadArgumentsAndTakenClasses) {
  EXPECT_EQ(QorRegisterComponentClass(nullptr, &QorTestSettingComponent::CreateItself),
            E_INVALIDARG);
  EXPECT_EQ(QorRegisterComponentClass(QorTestSettingComponent::MetaObject(), nullptr),
            E_INVALIDARG);
  ASSERT_EQ(QorRegisterComponentClass(QorTestSettingComponent::MetaObject(),
                                      &QorTestSettingComponent::CreateItself),
            S_OK);
  EXPECT_EQ(QorRegisterComponentClass(QorTestSettingComponent::MetaObject(), &CreateNothing),
            E_ALREADY_EXISTS);
}

}  // namespace
