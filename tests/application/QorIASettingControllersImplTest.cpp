// The setting controllers collection, reached as the extension of the application frame
// and of the application root.
#include <gtest/gtest.h>

#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "KyvAppRoot.h"
#include "QorAllocator.h"
#include "QorApplicationFrame.h"
#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorFillDictionary.h"
#include "QorIASettingControllers.h"
#include "QorIASettingControllersImpl.h"
#include "QorPublishedOperations.h"
#include "QorRecordingObserver.h"
#include "QorSettingServices.h"
#include "QorTestConfigHome.h"
#include "QorTestControllers.h"
#include "QorTestHooks.h"
#include "QorTieRuntime.h"

namespace {

// This makes no tie at all: the counting test needs dictionary records that exist, not ties that
// work.
QorBaseUnknown* NoTie(QorBaseUnknown*, QorBaseUnknown*) { return nullptr; }

// An address that stands for "output not written". It must not be dereferenced or released, so
// Item() below turns it into null before a smart pointer can own it.
auto* const kControllerSentinel = reinterpret_cast<QorIASettingController*>(0xdeadbeef);

// The collection of a fresh application frame.
class SettingControllers : public ::testing::Test {
 protected:
  void SetUp() override {
    frame.reset(new QorApplicationFrame());
    ASSERT_EQ(frame->QueryInterface(IID_QorIASettingControllers, collection.out_void()), S_OK);
    ASSERT_TRUE(collection);
  }
  void TearDown() override {
    collection.reset();
    frame.reset();
    EXPECT_EQ(QorLiveTieCount(), 0);
    EXPECT_EQ(QorTestControllerLog::alive, 0);
    QorForgetTestRegistrations();
  }
  HRESULT Item(const std::u16string& name, QorAutoRelease<QorIASettingController>& controller) {
    BSTR text = QorAllocString(name.data(), static_cast<std::uint32_t>(name.size()));
    QorIASettingController* out = kControllerSentinel;
    HRESULT rc = collection->Item(text, out);
    QorFreeString(text);
    controller.reset(out == kControllerSentinel ? nullptr : out);
    sentinelKept = out == kControllerSentinel;
    return rc;
  }
  QorTestConfigHome config;
  QorAutoRelease<QorApplicationFrame> frame;
  QorAutoRelease<QorIASettingControllers> collection;
  bool sentinelKept = false;
};

// One row: what is registered under a name, then what Item must return and make.
struct ItemCase {
  const char* label;
  const char16_t* name;
  // What the name stands for (a registered repository of that kind, a component class, both,
  // neither). A plain file name stands for a key-file repository too.
  bool repository;
  // Read only when repository is true; the rows without one carry Controller as a filler.
  QorTestRepositoryKind kind;
  bool componentClass;
  HRESULT expected;
  // Counts only the registered test factories that made an object. A key-file repository leaves it
  // at 0, and so does the refusing factory.
  int repositoriesMade;
  int componentsMade;
  const char* controllerClass;  // of the controller handed out
};

// GoogleTest finds this through the argument's namespace and prints the label instead of the raw
// bytes of the row.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.label; }

class ItemByName : public SettingControllers, public ::testing::WithParamInterface<ItemCase> {};

// A repository that refuses lets the search go on: RefusingRepositoryThenClass ends with S_OK and
// one component made. A repository that is made but lacks the interface ends it:
// RepositoryWithoutController gives E_NOINTERFACE with no component made, though the class is
// registered.
TEST_P(ItemByName, AsksTheRepositoryFirstAndTheComponentClassSecond) {
  const ItemCase& c = GetParam();
  QorUnicodeString text;
  ASSERT_EQ(text.BuildFromWChar(c.name), S_OK);
  std::string narrow = text.CastToCharPtr();
  // A list does not move its elements when it grows, so the c_str() pointers registered by earlier
  // rows stay valid; static makes them outlive the single test.
  static std::list<std::string> names;  // meta-classes keep the name
  names.push_back(narrow);
  if (c.repository) QorRegisterTestRepository(names.back().c_str(), c.kind);
  if (c.componentClass) QorRegisterTestComponentClass(names.back().c_str());

  QorAutoRelease<QorIASettingController> controller;
  EXPECT_EQ(Item(c.name, controller), c.expected);
  EXPECT_FALSE(sentinelKept);  // cleared first, whatever comes
  EXPECT_EQ(bool(controller), c.expected == S_OK);
  if (controller) {
    EXPECT_TRUE(controller->IsAKindOf("QorIASettingController"));
    // The tie looks alike in all rows; the class of the object behind it tells which path
    // answered.
    EXPECT_STREQ(controller->GetImpl(0)->IsA(), c.controllerClass);
  }
  EXPECT_EQ(QorTestControllerLog::repositoriesMade, c.repositoriesMade);
  EXPECT_EQ(QorTestControllerLog::componentsMade, c.componentsMade);
  // The handle must go before the count is read. For RepositoryWithoutController it is null
  // already, so a count of 0 there shows that the plain object was released inside Item.
  controller.reset();
  EXPECT_EQ(QorTestControllerLog::alive, 0);  // the repository was given back
}

using Kind = QorTestRepositoryKind;
// The labels become part of the test names, so they must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, ItemByName,
    ::testing::Values(ItemCase{"RepositoryAndClass", u"Layers", true, Kind::Controller, true, S_OK,
                               1, 0, "QorTestControllerImpl"},
                      ItemCase{"RepositoryOnly", u"Layers", true, Kind::Controller, false, S_OK, 1,
                               0, "QorTestControllerImpl"},
                      ItemCase{"KeyFileBeforeClass", u"Layers", false, Kind::Controller, true, S_OK,
                               0, 0, "QorSettingRepositoryImpl"},
                      ItemCase{"KeyFileOnly", u"Layers", false, Kind::Controller, false, S_OK, 0, 0,
                               "QorSettingRepositoryImpl"},
                      // Not a file name: no repository can have it, a class can.
                      ItemCase{"ClassOnly", u"Layers::Grid", false, Kind::Controller, true, S_OK, 0,
                               1, "QorTestControllerImpl"},
                      ItemCase{"RepositoryWithoutController", u"Layers", true, Kind::Plain, true,
                               E_NOINTERFACE, 1, 0, nullptr},
                      ItemCase{"RefusingRepositoryThenClass", u"Layers", true, Kind::Refusing, true,
                               S_OK, 0, 1, "QorTestControllerImpl"},
                      ItemCase{"Neither", u"Layers::Grid", false, Kind::Controller, false,
                               REGDB_E_CLASSNOTREG, 0, 0, nullptr},
                      ItemCase{"Empty", u"", false, Kind::Controller, false, REGDB_E_CLASSNOTREG, 0,
                               0, nullptr},
                      ItemCase{"Unicode", u"R\u00e9glages", true, Kind::Controller, false, S_OK, 1,
                               0, "QorTestControllerImpl"}),
    [](const ::testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.label); });

// A name without a faithful narrow form would reach the services as another name.
TEST_F(SettingControllers, ANameThatCannotBeConvertedFailsBeforeAnyService) {
  // Both names below begin with Lay, so a conversion that stopped at the zero or dropped the lone
  // surrogate would find these registrations and raise a counter.
  QorRegisterTestRepository("Lay", QorTestRepositoryKind::Controller);
  QorRegisterTestComponentClass("Lay");
  // The explicit length carries the first string past its zero; without it the string would end at
  // Lay.
  for (const std::u16string& name :
       {std::u16string(u"Lay\0ers", 6), std::u16string(u"Lay\xD800")}) {
    QorAutoRelease<QorIASettingController> controller;
    EXPECT_EQ(Item(name, controller), E_FAIL);
    EXPECT_FALSE(sentinelKept);
    EXPECT_FALSE(controller);
  }
  EXPECT_EQ(QorTestControllerLog::repositoriesMade, 0);
  EXPECT_EQ(QorTestControllerLog::componentsMade, 0);
}

TEST_F(SettingControllers, ItemCallsRunBetweenTheHooksUnderMethodOne) {
  QorRecordingObserver observer;
  QorAutoRelease<QorIASettingController> controller;
  EXPECT_EQ(Item(u"No thing", controller), REGDB_E_CLASSNOTREG);
  BSTR name = nullptr;
  EXPECT_EQ(collection->get_Name(name), S_OK);
  QorFreeString(name);
  std::int32_t count = -1;
  EXPECT_EQ(collection->get_Count(count), S_OK);
  QorBaseUnknown* enumerator = nullptr;
  EXPECT_EQ(collection->get__NewEnum(enumerator), E_FAIL);
  EXPECT_EQ(observer.Methods(),
            QorPublishedNumbers("QorIASettingControllers",
                                {"Item", "get_Name", "get_Count", "get__NewEnum"}));
}

TEST_F(SettingControllers, CountsTheClassesThatSupportTheControllerInterface) {
  std::int32_t count = -1;
  ASSERT_EQ(collection->get_Count(count), S_OK);
  EXPECT_EQ(count, 2);  // the platform's repository class and the test controller class
  // Repositories are not classes: registering some, or storing one, changes nothing.
  QorRegisterTestRepository("Layers", QorTestRepositoryKind::Controller);
  QorRegisterTestRepository("Printing", QorTestRepositoryKind::Controller);
  QorAutoRelease<QorIASettingController> stored;
  // Stored is registered nowhere, so Item hands out the key-file repository, whose Commit
  // succeeds; the test controller's would return E_NOTIMPL.
  ASSERT_EQ(Item(u"Stored", stored), S_OK);
  ASSERT_EQ(stored->Commit(), S_OK);
  // Put back to -1 before each call, so that an old 2 cannot pass for a new answer.
  count = -1;
  ASSERT_EQ(collection->get_Count(count), S_OK);
  EXPECT_EQ(count, 2);
  // A second entry for a class already counted adds nothing; a new class adds one.
  QorFillDictionary again(QorTestControllerImpl::MetaObject(), QorIASettingController::MetaObject(),
                          "QorApplicationFrame", &NoTie);
  QorMetaClass* another =
      fct_RetrieveMetaObject("QorTestAnotherController", Implementation,
                             QorBaseUnknown::MetaObject(), "QorNull", "QorTests", 8);
  // The new class derives only from QorBaseUnknown. It counts because this entry pairs it with the
  // controller interface.
  QorFillDictionary added(another, QorIASettingController::MetaObject(), &NoTie, nullptr, 1);
  count = -1;
  ASSERT_EQ(collection->get_Count(count), S_OK);
  // QorTestControllerImpl now has two records, its own static one and the one added above, but
  // counts once: 2 + 0 + 1 = 3.
  EXPECT_EQ(count, 3);
  stored.reset();
}

// The records are linked back to front: first, hole, last. The hole must be stepped over, not
// taken for the end, so the answer is 2 and not 1. A null list counts as 0.
TEST(SettingControllersCount, SkipsRecordsWithoutAClassEntry) {
  QorMetaClass* a = QorIASettingControllersImpl::MetaObject();
  QorMetaClass* b = QorBaseUnknown::MetaObject();
  SupportedClass last{b, nullptr};
  SupportedClass hole{nullptr, &last};
  SupportedClass first{a, &hole};
  SupportedClass lonelyHole{nullptr, nullptr};
  EXPECT_EQ(QorIASettingControllersImpl::CountClassEntries(&first), 2);
  EXPECT_EQ(QorIASettingControllersImpl::CountClassEntries(&lonelyHole), 0);
  EXPECT_EQ(QorIASettingControllersImpl::CountClassEntries(nullptr), 0);
}

TEST_F(SettingControllers, NameIsTheSameForTheFrameAndTheRoot) {
  QorAutoRelease<KyvAppRoot> root(new KyvAppRoot());
  QorAutoRelease<QorIASettingControllers> rootCollection;
  ASSERT_EQ(root->QueryInterface(IID_QorIASettingControllers, rootCollection.out_void()), S_OK);
  // The frame's collection is read again after the root's, to show that one does not change the
  // other's name.
  for (QorIASettingControllers* each : {collection.get(), rootCollection.get(), collection.get()}) {
    BSTR name = reinterpret_cast<BSTR>(0xdeadbeef);
    ASSERT_EQ(each->get_Name(name), S_OK);
    EXPECT_EQ(std::u16string(name), u"SettingControllers");
    QorFreeString(name);
  }
  rootCollection.reset();
}

TEST_F(SettingControllers, NameReportsMemoryExhaustionAndKeepsTheOutput) {
  BSTR name = reinterpret_cast<BSTR>(0xdeadbeef);
  // Armed right before the call, so the first allocation inside get_Name is the one that fails.
  QorFailNthAllocation(1);
  EXPECT_EQ(collection->get_Name(name), E_OUTOFMEMORY);
  EXPECT_EQ(name, reinterpret_cast<BSTR>(0xdeadbeef));
}

// Unlike Item, which clears its output first, this call writes nothing. A caller must go by the
// result code, not by a null pointer.
TEST_F(SettingControllers, OffersNoEnumeratorAndLeavesTheOutputUntouched) {
  auto* sentinel = reinterpret_cast<QorBaseUnknown*>(0xdeadbeef);
  QorBaseUnknown* enumerator = sentinel;
  EXPECT_EQ(collection->get__NewEnum(enumerator), E_FAIL);
  EXPECT_EQ(enumerator, sentinel);
}

// IsEqual is false because the objects behind the ties differ, so state put into one collection
// object would not be seen through the next request.
TEST_F(SettingControllers, EveryRequestMakesANewTieOnANewObject) {
  QorAutoRelease<QorIASettingControllers> again;
  ASSERT_EQ(frame->QueryInterface(IID_QorIASettingControllers, again.out_void()), S_OK);
  EXPECT_NE(again.get(), collection.get());
  EXPECT_FALSE(again->IsEqual(collection.get()));
  EXPECT_STREQ(again->GetImpl(0)->IsA(), "QorIASettingControllersImpl");
  // One tie from SetUp and one from the request above.
  EXPECT_EQ(QorLiveTieCount(), 2);
}

TEST(SettingControllersClass, IsADataExtensionOfTheFrameThatMakesItself) {
  QorMetaClass* meta = QorIASettingControllersImpl::MetaObject();
  EXPECT_EQ(meta->GetTypeOfClass(), DataExtension);
  EXPECT_STREQ(meta->GetLateType(), "QorApplicationFrame");
  EXPECT_STREQ(QorIASettingControllersImpl::ClassName(), "QorIASettingControllersImpl");
  EXPECT_EQ(QorIASettingControllersImpl::ClassId(), meta->GetClassId());

  // The new object starts with one reference, which belongs to the caller; the Release further
  // down gives it back.
  QorBaseUnknown* made = QorIASettingControllersImpl::CreateItself();
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->IsA(), "QorIASettingControllersImpl");
  EXPECT_EQ(made->GetRefCount(), 1);
  EXPECT_TRUE(made->IsAKindOf("QorBaseUnknown"));
  EXPECT_FALSE(made->IsAKindOf("QorBaseCollection"));

  auto& original = *static_cast<QorIASettingControllersImpl*>(made);
  // Copies and moves are new objects: each starts at a count of 1, whatever its source holds.
  QorAutoRelease<QorIASettingControllersImpl> copy(new QorIASettingControllersImpl(original));
  QorAutoRelease<QorIASettingControllersImpl> moved(
      new QorIASettingControllersImpl(std::move(*copy.get())));
  EXPECT_EQ(copy->GetRefCount(), 1);
  EXPECT_EQ(moved->GetRefCount(), 1);
  EXPECT_EQ(&(*moved.get() = original), moved.get());
  EXPECT_EQ(&(*moved.get() = std::move(*copy.get())), moved.get());
  EXPECT_EQ(moved->GetRefCount(), 1);  // assignment copies no identity
  made->Release();

  // Failed memory must come back as a null pointer, not as an exception.
  QorFailNthAllocation(1);
  EXPECT_EQ(QorIASettingControllersImpl::CreateItself(), nullptr);
}

}  // namespace
