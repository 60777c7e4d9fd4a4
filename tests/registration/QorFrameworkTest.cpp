// Framework services: weak references, the enumerator, exit routines, automation strings,
// meta-classes and the dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QorAllocator.h"
#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorCallOnExit.h"
#include "QorEnumVariant.h"
#include "QorFillDictionary.h"
#include "QorTestClasses.h"
#include "QorTestHooks.h"

namespace {

// The object's count is 2 after GetComponent, one from new and one from the call, so holding a
// weak reference adds nothing to it. The weak reference is an object of its own: it outlives the
// component, answers null from then on, and needs its own Release.
TEST(WeakReference, GivesTheObjectWhileItLivesAndNullAfterwards) {
  auto* impl = new QorTestPlainImpl();
  QorSysWeakRef* weak = impl->GetComponentWeakRef();
  ASSERT_NE(weak, nullptr);
  QorBaseUnknown* strong = weak->GetComponent();
  EXPECT_EQ(strong, impl);
  EXPECT_EQ(impl->GetRefCount(), 2);
  strong->Release();
  impl->Release();
  EXPECT_EQ(QorTestLog::alive, 0);
  EXPECT_EQ(weak->GetComponent(), nullptr);
  weak->Release();
}

// Every holder gives back its own weak reference, before or after the object goes.
TEST(WeakReference, EachHolderReleasesItsOwnWhateverTheOrder) {
  auto* impl = new QorTestPlainImpl();
  QorSysWeakRef* early = impl->GetComponentWeakRef();
  QorSysWeakRef* late = impl->GetComponentWeakRef();
  ASSERT_NE(early, nullptr);
  ASSERT_NE(late, nullptr);
  // Giving back the first weak reference while the object lives must leave the second one working,
  // which the GetComponent call below checks.
  early->Release();
  QorBaseUnknown* strong = late->GetComponent();
  EXPECT_EQ(strong, impl);
  strong->Release();
  impl->Release();
  EXPECT_EQ(QorTestLog::alive, 0);
  EXPECT_EQ(late->GetComponent(), nullptr);
  late->Release();
}

TEST(WeakReference, FailsWhenMemoryRunsOut) {
  QorAutoRelease<QorTestPlainImpl> impl(new QorTestPlainImpl());
  // The failure is armed for the next allocation and used up by it: the first GetComponentWeakRef
  // gets null, and the second succeeds because the failed attempt left nothing behind that blocks
  // it.
  QorFailNthAllocation(1);
  EXPECT_EQ(impl->GetComponentWeakRef(), nullptr);
  QorSysWeakRef* weak = impl->GetComponentWeakRef();
  ASSERT_NE(weak, nullptr);
  weak->Release();
}

// The constructor of QorTestGadgetBase increments alive, so a count of 0 shows that it did not run
// on the null result.
TEST(NewOperator, YieldsNullWithoutConstructingWhenAllocationFails) {
  QorFailNthAllocation(1);
  auto* impl = new QorTestPlainImpl();
  EXPECT_EQ(impl, nullptr);
  EXPECT_EQ(QorTestLog::alive, 0);
}

// Gives a test three gadgets, each on its own implementation object, with one reference per gadget
// held in items. A test that gives these references away must also empty items, or TearDown
// releases them a second time.
class Enumerator : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      // This holder drops its reference at the end of the loop pass. From then on the gadget's tie
      // keeps the implementation alive, so releasing the item later destroys both.
      QorAutoRelease<QorTestLinkedImpl> impl(new QorTestLinkedImpl());
      QorAutoRelease<QorITestGadget> gadget;
      ASSERT_EQ(impl->QueryInterface(IID_QorITestGadget, gadget.out_void()), S_OK);
      // detach moves the reference into items without releasing it, and TearDown gives it back.
      items.push_back(gadget.detach());
    }
  }
  void TearDown() override {
    for (auto* item : items) item->Release();
  }
  QorGrowingArray<QorBaseUnknown*> items;
};

TEST_F(Enumerator, NextSkipResetCloneAndOwnReferences) {
  QorAutoRelease<IEnumVARIANT> enumerator;
  ASSERT_EQ(QorCreateIEnumVARIANT(items.data(), 3, IID_QorITestGadget, &enumerator.out()), S_OK);
  // Drops the test's own references and empties items so that TearDown does not repeat the
  // releases. What is still alive afterwards is held by the enumerator.
  for (auto* item : items) item->Release();
  items.clear();
  EXPECT_EQ(QorTestLog::alive, 3);  // the enumerator keeps them

  VARIANT got[2];
  // Starts at a value that Next must overwrite.
  ULONG fetched = 9;
  ASSERT_EQ(enumerator->Next(2, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[0].vt, VT_DISPATCH);
  // Taken after two of three items, so the clone has one item left, whatever the original does
  // later.
  QorAutoRelease<IEnumVARIANT> clone;
  ASSERT_EQ(enumerator->Clone(&clone.out()), S_OK);
  // Each fetched variant holds a reference. Without the clearing, the count of live objects could
  // not reach 0 at the end.
  for (auto& v : got) QorVariantClear(v);
  // Two are asked for and one is left: the result is S_FALSE, fetched is 1, and just got[0] holds
  // something to clear.
  EXPECT_EQ(enumerator->Next(2, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  QorVariantClear(got[0]);
  EXPECT_EQ(enumerator->Skip(1), S_FALSE);
  EXPECT_EQ(enumerator->Reset(), S_OK);
  // Skipping exactly to the end still counts as success. The Next that follows finds nothing and
  // reports 0 fetched.
  EXPECT_EQ(enumerator->Skip(3), S_OK);
  EXPECT_EQ(enumerator->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // The clone stands where the original stood when it was made.
  ASSERT_EQ(clone->Next(1, got, &fetched), S_OK);
  QorVariantClear(got[0]);
  EXPECT_EQ(clone->Next(1, got, &fetched), S_FALSE);
  // Original and clone both keep the items alive, so both must go before the counts are checked.
  enumerator.reset();
  clone.reset();
  EXPECT_EQ(QorTestLog::alive, 0);
  EXPECT_EQ(QorLiveTieCount(), 0);
}

TEST_F(Enumerator, EmptyEnumeratorYieldsNothingAndFailuresReleaseEverything) {
  QorAutoRelease<IEnumVARIANT> empty;
  // A null array is accepted together with a count of 0.
  ASSERT_EQ(QorCreateIEnumVARIANT(nullptr, 0, IID_QorITestGadget, &empty.out()), S_OK);
  VARIANT got;
  ULONG fetched = 5;
  EXPECT_EQ(empty->Next(1, &got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  IEnumVARIANT* failed = reinterpret_cast<IEnumVARIANT*>(0xdeadbeef);
  EXPECT_EQ(QorCreateIEnumVARIANT(items.data(), 3, IID_QorITestJournal, &failed), S_OK)
      << "every gadget also answers the journal interface";
  failed->Release();
  QorFailNthAllocation(1);
  // The variable still holds the address of the enumerator released above, so the null found next
  // shows that the output is written on failure too.
  EXPECT_EQ(QorCreateIEnumVARIANT(items.data(), 3, IID_QorITestGadget, &failed), E_OUTOFMEMORY);
  EXPECT_EQ(failed, nullptr);
  for (auto* item : items) {  // nothing kept by the failed enumerator
    // AddRef returns the new count: 1 held by items plus this one makes 2. A reference left over
    // from the failed call would make it 3.
    EXPECT_EQ(item->AddRef(), 2u);
    item->Release();
  }
}

// Adopted items keep exactly the references they came with: one too few or too many shows
// in the count of live objects. A null item, or no memory for the enumerator, takes nothing.
TEST_F(Enumerator, AdoptionTakesTheReferencesOverOrNothing) {
  QorGrowingArray<QorBaseUnknown*> withNull;
  // Borrowed without AddRef. The refused adoption must not release it, because items still owns
  // that reference.
  withNull.push_back(items[0]);
  withNull.push_back(nullptr);
  IEnumVARIANT* failed = reinterpret_cast<IEnumVARIANT*>(0xdeadbeef);
  EXPECT_EQ(QorAdoptIEnumVARIANT(withNull, &failed), E_POINTER);
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(withNull.size(), 2u);
  QorFailNthAllocation(1);
  EXPECT_EQ(QorAdoptIEnumVARIANT(items, &failed), E_OUTOFMEMORY);
  EXPECT_EQ(failed, nullptr);
  ASSERT_EQ(items.size(), 3u);
  for (auto* item : items) {
    EXPECT_EQ(item->AddRef(), 2u);
    item->Release();
  }

  // Keeps the addresses for comparison, since a successful adoption empties items. It holds no
  // references, so the pointers are good just as long as the enumerator keeps the gadgets.
  const std::vector<QorBaseUnknown*> given(items.begin(), items.end());
  QorAutoRelease<IEnumVARIANT> enumerator;
  ASSERT_EQ(QorAdoptIEnumVARIANT(items, &enumerator.out()), S_OK);
  // Ownership has moved, which leaves TearDown nothing to release.
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(QorTestLog::alive, 3);
  for (QorBaseUnknown* item : given) {
    VARIANT got;
    ULONG fetched = 0;
    ASSERT_EQ(enumerator->Next(1, &got, &fetched), S_OK);
    EXPECT_EQ(got.vt, VT_DISPATCH);
    // The cast brings the dispatch pointer to the type of the stored items, so that the same kind
    // of address is compared.
    EXPECT_EQ(static_cast<QorBaseUnknown*>(got.pdispVal), item);
    QorVariantClear(got);
  }
  enumerator.reset();
  EXPECT_EQ(QorTestLog::alive, 0);
  EXPECT_EQ(QorLiveTieCount(), 0);
}

// Items of different classes in one listing: each one is handed out by what it is.
TEST_F(Enumerator, ItemsOfMixedClassesKeepTheirOwnKind) {
  QorAutoRelease<QorITestJournal> journal;
  ASSERT_EQ(items[1]->QueryInterface(IID_QorITestJournal, journal.out_void()), S_OK);
  // Gadget 0 and the journal are listed twice on purpose: a repeated item must come out again at
  // each of its places, with the same address and kind.
  QorBaseUnknown* mixed[] = {items[0], journal.get(), items[2], journal.get(), items[0]};
  QorAutoRelease<IEnumVARIANT> enumerator;
  ASSERT_EQ(QorCreateIEnumVARIANT(mixed, 5, IID_QorBaseUnknown, &enumerator.out()), S_OK);
  // Asked for as plain QorBaseUnknown, a gadget still comes out as VT_DISPATCH because it is
  // dispatch-capable, and the journal as VT_UNKNOWN.
  const VARTYPE kinds[] = {VT_DISPATCH, VT_UNKNOWN, VT_DISPATCH, VT_UNKNOWN, VT_DISPATCH};
  for (int i = 0; i < 5; ++i) {
    VARIANT got;
    // A kind that no item here has, so the check below passes only if Next sets it.
    got.vt = VT_I4;
    ULONG fetched = 0;
    ASSERT_EQ(enumerator->Next(1, &got, &fetched), S_OK);
    EXPECT_EQ(got.vt, kinds[i]) << i;
    EXPECT_EQ(got.vt == VT_DISPATCH ? static_cast<QorBaseUnknown*>(got.pdispVal) : got.punkVal,
              mixed[i])
        << i;
    QorVariantClear(got);
  }
}

// Exit functions receive just an int, so RecordExit finds its list through this pointer. It must
// point to a living vector whenever the exit functions run.
std::vector<int>* exitOrder = nullptr;
int RecordExit(int argument) {
  exitOrder->push_back(argument);
  return 0;
}

TEST(CallOnExit, RunsEachFunctionOnceInReverseOrder) {
  std::vector<int> order;
  exitOrder = &order;
  EXPECT_EQ(QorCallOnExit(RecordExit, 1), 0);
  EXPECT_EQ(QorCallOnExit(RecordExit, 2), 0);
  QorRunExitFunctions();
  // The first run uses the registrations up. If the second run called them again, order would be
  // 2, 1, 2, 1.
  QorRunExitFunctions();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(AutomationString, CountsCharactersAndNullReadsAsEmpty) {
  // The zero in the middle belongs to the text: the length comes from the count 3 passed below,
  // not from a search for the first zero. Index 3 must then hold the terminator that the
  // allocation adds.
  const char16_t text[] = u"a\0b";
  BSTR s = QorAllocString(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(QorStringLength(s), 3u);
  EXPECT_EQ(s[1], u'\0');
  EXPECT_EQ(s[3], u'\0');
  QorFreeString(s);
  // Null is a valid empty string for both the length and the free call.
  EXPECT_EQ(QorStringLength(nullptr), 0u);
  QorFreeString(nullptr);
  QorFailNthAllocation(1);
  EXPECT_EQ(QorAllocStringZ(u"x"), nullptr);
}

TEST(MetaClass, KindOfWalksTheBaseChainAndTieMetaClassNamesItsInterface) {
  QorMetaClass* base =
      fct_RetrieveMetaObject("QorTestBase", Implementation, nullptr, "QorNull", "T", 8);
  QorMetaClass* derived =
      fct_RetrieveMetaObject("QorTestDerived", Implementation, base, "QorNull", "T", 16);
  // Asking again under a known name gives the existing meta-class, so pointers can be compared to
  // tell classes apart.
  EXPECT_EQ(fct_RetrieveMetaObject("QorTestDerived", Implementation, base, "QorNull", "T", 16),
            derived);
  EXPECT_TRUE(derived->IsAKindOf("QorTestBase"));
  EXPECT_TRUE(derived->IsAKindOf("QorTestDerived"));
  EXPECT_FALSE(base->IsAKindOf("QorTestDerived"));
  EXPECT_FALSE(derived->IsAKindOf(nullptr));
  EXPECT_NE(base->GetClassId(), derived->GetClassId());
  EXPECT_EQ(derived->GetInstanceSize(), 16u);

  // A tie's meta-class carries the id of its interface and points to the implementation's
  // meta-class. Its type tells the variants apart: TIEchain for a tie that is found again, TIE for
  // one made anew.
  QorMetaClass* tieMeta = TIEQorITestGadgetQorTestLinkedImpl::MetaObject();
  EXPECT_EQ(tieMeta->GetClassId(), IID_QorITestGadget);
  EXPECT_EQ(tieMeta->GetTypeOfClass(), TIEchain);
  EXPECT_EQ(TIEQorITestGadgetQorTestFreshImpl::MetaObject()->GetTypeOfClass(), TIE);
  EXPECT_EQ(tieMeta->GetImplementationMetaObject(), QorTestLinkedImpl::MetaObject());
  EXPECT_TRUE(tieMeta->IsAKindOf("QorIABase"));
}

TEST(MetaClass, SupportedClassesComeFromTheDictionary) {
  int records = 0;
  for (const SupportedClass* c = QorMetaClass::ListOfSupportedClass("QorITestGadget"); c;
       c = c->next) {
    ASSERT_NE(c->classEntry, nullptr);
    ++records;
  }
  // One record for each of the linked, fresh, plain and extension implementations that tie
  // QorITestGadget.
  EXPECT_EQ(records, 4);
  EXPECT_EQ(QorMetaClass::ListOfSupportedClass("NoSuchInterface"), nullptr);
  // Five entries of the tie-variant classes, two of the dispatch test classes.
  EXPECT_EQ(QorDictionaryCountForModule("ZandrelTests"), 7);
}

// A component whose class is the meta-class it is given.
class QorTestAsked : public QorBaseUnknown {
 public:
  explicit QorTestAsked(QorMetaClass* meta) : meta_(meta) {}
  QorMetaClass* GetMetaObject() const override { return meta_; }

 private:
  // Not owned: nothing here frees it, and it must outlive the object.
  QorMetaClass* meta_;
};

// Calls per factory, indexed by the template argument N. They are not reset between questions, so
// AnsweredBy compares them with a copy taken before.
int madeBy[2];
template <int N>
QorBaseUnknown* MakeAnswer(QorBaseUnknown*, QorBaseUnknown*) {
  ++madeBy[N];
  // The new object has one reference, which AnsweredBy releases. The factory ignores both
  // arguments, so the answer does not hold on to the component that was asked.
  return new QorBaseUnknown();
}

// Which factory answered `iid` for `object`: 0 or 1, -1 for none.
int AnsweredBy(QorBaseUnknown& object, const IID& iid) {
  const int before[2] = {madeBy[0], madeBy[1]};
  void* out = &madeBy;  // sentinel
  const HRESULT rc = object.QueryInterface(iid, &out);
  // The other negative results separate the failures: -2 is a refusal that left the output set, -3
  // an unexpected result or a null output, -4 a success for which neither factory ran.
  if (rc == E_NOINTERFACE) return out == nullptr ? -1 : -2;
  if (rc != S_OK || !out) return -3;
  static_cast<QorBaseUnknown*>(out)->Release();
  return madeBy[0] != before[0] ? 0 : madeBy[1] != before[1] ? 1 : -4;
}

TEST(Dictionary, QueryInterfaceFollowsEveryChangeOfTheDictionary) {
  const IID iid = {0x5a1d0c01, 0x7e57, 0x4a11, {0x9b, 0x1e, 0, 0, 0, 0, 0, 0x01}};
  // Base and derived get different module names so that their entries can be removed one at a
  // time. The unrelated class shares the base's module name but not its chain, which shows that
  // entries are matched by class and not by module.
  QorMetaClass* asked = fct_RetrieveInterfaceMetaObject(iid, "QorITestAsked", nullptr);
  QorMetaClass* base = fct_RetrieveMetaObject("QorTestAskedBase", Implementation, nullptr,
                                              "QorNull", "QorTestAskedBase", 8);
  QorMetaClass* derived = fct_RetrieveMetaObject("QorTestAskedDerived", Implementation, base,
                                                 "QorNull", "QorTestAskedDerived", 8);
  QorMetaClass* unrelated = fct_RetrieveMetaObject("QorTestAskedOther", Implementation, nullptr,
                                                   "QorNull", "QorTestAskedBase", 8);
  QorTestAsked object(derived);
  QorTestAsked other(unrelated);
  // Asked before any entry exists, so that a remembered refusal would show up as a wrong answer
  // once the base's entry is added.
  EXPECT_EQ(AnsweredBy(object, iid), -1);
  QorFillDictionary baseEntry(base, asked, &MakeAnswer<0>, nullptr, 1);
  // The base's entry answers, asked again as well; another class's object is not answered.
  EXPECT_EQ(AnsweredBy(object, iid), 0);
  EXPECT_EQ(AnsweredBy(object, iid), 0);
  EXPECT_EQ(AnsweredBy(other, iid), -1);
  // The class's own entry comes before its base's once it is there...
  QorFillDictionary ownEntry(derived, asked, &MakeAnswer<1>, nullptr, 1);
  EXPECT_EQ(AnsweredBy(object, iid), 1);
  EXPECT_EQ(AnsweredBy(object, iid), 1);
  // ...and the base's again once its module took it away.
  QorDictionaryRemoveModule("QorTestAskedDerived");
  EXPECT_EQ(AnsweredBy(object, iid), 0);
  QorDictionaryRemoveModule("QorTestAskedBase");
  EXPECT_EQ(AnsweredBy(object, iid), -1);
}

TEST(BaseObject, NameAndItemsAnswerAsDocumented) {
  QorAutoRelease<QorTestPlainImpl> impl(new QorTestPlainImpl());
  BSTR name = QorAllocStringZ(u"Gizmo");
  EXPECT_EQ(impl->put_Name(name), S_OK);
  BSTR got = nullptr;
  EXPECT_EQ(impl->get_Name(got), S_OK);
  // get_Name hands out a string that the caller frees, separately from the one passed to put_Name.
  EXPECT_EQ(std::u16string(got), u"Gizmo");
  QorFreeString(got);
  QorFreeString(name);

  // A non-null start value shows that the failing getter writes null itself.
  QorBaseDispatch* parent = reinterpret_cast<QorBaseDispatch*>(0xdeadbeef);
  EXPECT_EQ(impl->get_Parent(parent), E_FAIL);
  EXPECT_EQ(parent, nullptr);
  QorIAApplication* application = reinterpret_cast<QorIAApplication*>(0xdeadbeef);
  EXPECT_EQ(impl->get_Application(application), E_FAIL);  // no application root in this process
  EXPECT_EQ(application, nullptr);

  BSTR item = QorAllocStringZ(u"QorITestGadget");
  QorBaseDispatch* found = nullptr;
  ASSERT_EQ(impl->GetItem(item, found), S_OK);
  EXPECT_TRUE(found->IsAKindOf("QorITestGadget"));
  found->Release();
  QorFreeString(item);
  item = QorAllocStringZ(u"QorITestJournal");  // answered, but not dispatch-capable
  // QorTestPlainImpl is registered for QorITestGadget alone. found still holds the address of the
  // released gadget here, so the call must set it to null.
  EXPECT_EQ(impl->GetItem(item, found), E_FAIL);
  EXPECT_EQ(found, nullptr);
  QorFreeString(item);
}

}  // namespace
