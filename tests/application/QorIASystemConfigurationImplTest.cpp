// The system configuration object, through its tie.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "QorAllocator.h"
#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorIASystemConfiguration.h"
#include "QorIASystemConfigurationImpl.h"
#include "QorRecordingObserver.h"
#include "QorScriptEnvironment.h"
#include "QorSystem.h"
#include "QorTestHooks.h"
#include "QorTieRuntime.h"

namespace {

// The object is constructed directly because its CreateItself returns null, as the last test
// checks.
class SystemConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    // This reference ends with SetUp. From then on the tie alone keeps the object alive, so
    // resetting the configuration must free both.
    QorAutoRelease<QorIASystemConfigurationImpl> impl(new QorIASystemConfigurationImpl());
    ASSERT_EQ(impl->QueryInterface(IID_QorIASystemConfiguration, configuration.out_void()), S_OK);
    ASSERT_TRUE(configuration);
  }
  void TearDown() override {
    configuration.reset();
    EXPECT_EQ(QorLiveTieCount(), 0);
  }
  QorAutoRelease<QorIASystemConfiguration> configuration;
};

TEST_F(SystemConfiguration, VersionAndReleaseAreTheBuildsOnEveryCall) {
  // The second pass shows that reading the values does not change them.
  for (int i = 0; i < 2; ++i) {
    std::int32_t version = -1, release = -1;
    EXPECT_EQ(configuration->get_Version(version), S_OK);
    EXPECT_EQ(configuration->get_Release(release), S_OK);
    EXPECT_EQ(version, 6);
    EXPECT_EQ(release, 423);
  }
}

// Each call must allocate: the caller frees both results, and a shared buffer would be freed twice
// here.
TEST_F(SystemConfiguration, EachOperatingSystemNameIsANewStringForTheCaller) {
  BSTR first = reinterpret_cast<BSTR>(0xdeadbeef);
  BSTR second = reinterpret_cast<BSTR>(0xdeadbeef);
  ASSERT_EQ(configuration->get_OperatingSystem(first), S_OK);
  ASSERT_EQ(configuration->get_OperatingSystem(second), S_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(std::u16string(first), std::u16string(second));
  // Compared with the script environment's own answer instead of a literal, so the test holds on
  // whichever system it runs.
  EXPECT_EQ(std::u16string(first), QorScriptEnvironment::GetOs().Wide());
  EXPECT_FALSE(std::u16string(first).empty());
  QorFreeString(first);
  QorFreeString(second);
}

TEST_F(SystemConfiguration, OperatingSystemNameReportsMemoryExhaustion) {
  BSTR name = reinterpret_cast<BSTR>(0xdeadbeef);
  // Makes the first allocation inside the call fail. The output then keeps its old value, so the
  // caller has nothing to free.
  QorFailNthAllocation(1);
  EXPECT_EQ(configuration->get_OperatingSystem(name), E_OUTOFMEMORY);
  EXPECT_EQ(name, reinterpret_cast<BSTR>(0xdeadbeef));
}

// A query result of 0 means success. Any other value, 1 as well as -1, makes the service pack read
// as 0.
struct ServicePackCase {
  const char* label;
  int queryResult;
  std::int32_t recorded;
  std::int32_t expected;
};

void PrintTo(const ServicePackCase& c, std::ostream* os) { *os << c.label; }

class ServicePack : public SystemConfiguration,
                    public ::testing::WithParamInterface<ServicePackCase> {};

// The other fields hold 11, 22 and 33, values that no row expects, so reading the wrong field
// shows. Recorded gives 3 for a record of 3; QueryAnswersNonZero gives 0 for a record of 5.
TEST_P(ServicePack, IsTheRecordsThirdWordOnlyWhenTheQuerySucceeds) {
  const ServicePackCase& c = GetParam();
  QorIALevelInfo level;
  level.version = 11;
  level.release = 22;
  level.servicePack = c.recorded;
  level.hotFix = 33;
  // The record is filled even for the failing rows, so a getter that ignored the query result
  // would return 5 instead of 0.
  QorSetQorIALevelInfoForTest(level, c.queryResult);
  std::int32_t servicePack = 0x7eadbeef;
  // The result is S_OK even when the query fails; callers cannot tell an unknown service pack from
  // a recorded 0.
  EXPECT_EQ(configuration->get_ServicePack(servicePack), S_OK);
  EXPECT_EQ(servicePack, c.expected);
}

// A negative value is passed on as it is, without being clamped to 0.
INSTANTIATE_TEST_SUITE_P(Levels, ServicePack,
                         ::testing::Values(ServicePackCase{"Recorded", 0, 3, 3},
                                           ServicePackCase{"RecordedZero", 0, 0, 0},
                                           ServicePackCase{"RecordedNegative", 0, -2, -2},
                                           ServicePackCase{"QueryFails", -1, 5, 0},
                                           ServicePackCase{"QueryAnswersNonZero", 1, 5, 0}),
                         [](const ::testing::TestParamInfo<ServicePackCase>& info) {
                           return std::string(info.param.label);
                         });

// The setting controllers collection reports its calls to the same kind of observer; this object
// must report none, not even for the inherited name.
TEST_F(SystemConfiguration, CallsCauseNoHookActivity) {
  QorRecordingObserver observer;
  std::int32_t value = 0;
  configuration->get_Version(value);
  configuration->get_Release(value);
  configuration->get_ServicePack(value);
  BSTR name = nullptr;
  configuration->get_OperatingSystem(name);
  QorFreeString(name);
  configuration->get_Name(name);
  QorFreeString(name);
  EXPECT_TRUE(observer.calls.empty());
}

// Two requests to one object give two ties with different addresses. To ask whether they mean the
// same object, use IsEqual, which looks past the tie; comparing pointers would say no.
TEST_F(SystemConfiguration, EveryRequestMakesANewTie) {
  QorAutoRelease<QorIASystemConfigurationImpl> impl(new QorIASystemConfigurationImpl());
  QorAutoRelease<QorIASystemConfiguration> first, second;
  ASSERT_EQ(impl->QueryInterface(IID_QorIASystemConfiguration, first.out_void()), S_OK);
  ASSERT_EQ(impl->QueryInterface(IID_QorIASystemConfiguration, second.out_void()), S_OK);
  EXPECT_NE(first.get(), second.get());
  EXPECT_TRUE(first->IsEqual(second.get()));
  EXPECT_EQ(first->GetImpl(0), impl.get());
}

TEST(SystemConfigurationClass, IsMadeOnlyByThoseWhoConstructIt) {
  // Code that makes objects through the class gets null here; the constructor is the way in.
  EXPECT_EQ(QorIASystemConfigurationImpl::CreateItself(), nullptr);
  QorMetaClass* meta = QorIASystemConfigurationImpl::MetaObject();
  EXPECT_EQ(meta->GetTypeOfClass(), Implementation);
  EXPECT_STREQ(meta->GetLateType(), "QorNull");
  EXPECT_STREQ(meta->GetModuleName(), "Zandrel");
  EXPECT_EQ(meta->GetInstanceSize(), sizeof(QorIASystemConfigurationImpl));
  EXPECT_STREQ(QorIASystemConfigurationImpl::ClassName(), "QorIASystemConfigurationImpl");

  QorAutoRelease<QorIASystemConfigurationImpl> original(new QorIASystemConfigurationImpl());
  EXPECT_STREQ(original->IsA(), "QorIASystemConfigurationImpl");
  EXPECT_TRUE(original->IsAKindOf("QorBaseUnknown"));
  BSTR name = QorAllocStringZ(u"Host");
  // The object keeps its own copy of the text: the string is freed on the next line, yet Host is
  // read back at the end.
  original->put_Name(name);
  QorFreeString(name);
  // A copy is a new object with the original's name; assignment takes the name only.
  QorAutoRelease<QorIASystemConfigurationImpl> copy(
      new QorIASystemConfigurationImpl(*original.get()));
  EXPECT_EQ(copy->GetRefCount(), 1);
  QorAutoRelease<QorIASystemConfigurationImpl> assigned(new QorIASystemConfigurationImpl());
  // Raises the target's count to 2 while the source stays at 1, so an assignment that copied the
  // count would show up as 1 below.
  assigned->AddRef();
  EXPECT_EQ(&(*assigned.get() = *copy.get()), assigned.get());
  EXPECT_EQ(assigned->GetRefCount(), 2);
  assigned->Release();
  for (QorIASystemConfigurationImpl* each : {copy.get(), assigned.get()}) {
    BSTR got = nullptr;
    ASSERT_EQ(each->get_Name(got), S_OK);
    EXPECT_EQ(std::u16string(got), u"Host");
    QorFreeString(got);
  }
}

}  // namespace
