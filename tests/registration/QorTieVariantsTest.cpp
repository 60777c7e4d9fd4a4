// The four tie variants on test-only classes: linking, hooks, reference counts, failures.
#include <gtest/gtest.h>

#include <utility>

#include "QorAllocator.h"
#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorRecordingObserver.h"
#include "QorTestClasses.h"
#include "QorTestHooks.h"

namespace {

template <class Impl>
QorAutoRelease<Impl> MakeImpl() {
  // The holder takes over the one reference that new gives, so GetRefCount starts at 1 in the
  // tests.
  return QorAutoRelease<Impl>(new Impl());
}

QorAutoRelease<QorITestGadget> Gadget(QorBaseUnknown* component) {
  QorAutoRelease<QorITestGadget> gadget;
  // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value. After a failure the caller gets an empty holder.
  EXPECT_EQ(component->QueryInterface(IID_QorITestGadget, gadget.out_void()), S_OK);
  return gadget;
}

TEST(TieVariants, LinkedTieIsFoundAgainWithoutAllocating) {
  auto impl = MakeImpl<QorTestLinkedImpl>();
  auto first = Gadget(impl.get());
  // Read after the first request, so that just the second request's allocations would show.
  long before = QorAllocationCount();
  auto second = Gadget(impl.get());
  EXPECT_EQ(QorAllocationCount(), before);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(QorLiveTieCount(), 1);
}

TEST(TieVariants, UnlinkedTiesAreMadeAnewOnEveryRequest) {
  auto fresh = MakeImpl<QorTestFreshImpl>();
  auto plain = MakeImpl<QorTestPlainImpl>();
  // Both temporaries live until the comparison is done. If the first tie went earlier, the second
  // could get the same address and the test would fail by chance.
  EXPECT_NE(Gadget(fresh.get()).get(), Gadget(fresh.get()).get());
  auto a = Gadget(plain.get());
  auto b = Gadget(plain.get());
  EXPECT_NE(a.get(), b.get());
}

TEST(TieVariants, TieKeepsItsImplementationAliveAndEverythingGoesAtTheEnd) {
  {
    QorAutoRelease<QorITestGadget> gadget;
    {
      auto impl = MakeImpl<QorTestLinkedImpl>();
      gadget = Gadget(impl.get());
      // One reference belongs to the local holder and one to the tie.
      EXPECT_EQ(impl->GetRefCount(), 2);
    }
    // The local holder is gone, so the tie's reference alone keeps the implementation alive.
    EXPECT_EQ(QorTestLog::alive, 1);
    std::int32_t value = 0;
    EXPECT_EQ(gadget->get_Value(value), S_OK);
    EXPECT_EQ(value, 42);
    // Made into a std::string so that the text is compared and not the addresses of two character
    // arrays.
    EXPECT_EQ(gadget->GetImpl(0)->IsA(), std::string("QorTestLinkedImpl"));
  }
  EXPECT_EQ(QorTestLog::alive, 0);
  EXPECT_EQ(QorLiveTieCount(), 0);
}

TEST(TieVariants, HooksSeeMethodNumbersAndByValueChangesReachTheImplementation) {
  auto impl = MakeImpl<QorTestFreshImpl>();
  auto gadget = Gadget(impl.get());
  QorRecordingObserver observer;
  // Starts at 7, so the 0 checked below must have been written by the implementation.
  std::int32_t seen = 7;
  std::vector<void*> before, after;
  // Toggle is operation 1 with three arguments. The hook gets the address of the by-value flag and
  // overwrites it before the implementation runs: the caller passes VARIANT_TRUE, the
  // implementation receives VARIANT_FALSE and returns 0 in seen.
  observer.onBefore = [&](int method, void* const* arguments, int count) {
    if (method != 1 || count != 3) return;
    before.assign(arguments, arguments + count);
    *static_cast<VARIANT_BOOL*>(arguments[0]) = VARIANT_FALSE;
  };
  observer.onAfter = [&](int method, HRESULT*, void* const* arguments, int count) {
    if (method == 1) after.assign(arguments, arguments + count);
  };
  EXPECT_EQ(gadget->Toggle(VARIANT_TRUE, seen, impl.get()), S_OK);
  EXPECT_EQ(QorTestLog::lastToggle, VARIANT_FALSE);
  EXPECT_EQ(seen, 0);
  // A reference as the address it stands for, a pointer as the pointer itself; both hooks
  // see the same addresses.
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[1], &seen);
  // The parameter's type is QorBaseUnknown*, so the pointer is converted the same way before the
  // addresses are compared.
  EXPECT_EQ(before[2], static_cast<QorBaseUnknown*>(impl.get()));
  EXPECT_EQ(after, before);
  std::int32_t value = 0;
  gadget->get_Value(value);
  BSTR name = nullptr;
  gadget->get_Name(name);
  QorFreeString(name);
  // Own operations from 1, then the base operations numbered on.
  EXPECT_EQ(observer.Methods(), (std::vector<int>{1, 2, 6}));
  // Three calls with one record before and one after each make six.
  ASSERT_EQ(observer.calls.size(), 6u);
  EXPECT_EQ(observer.calls[0].tie, gadget.get());
  EXPECT_EQ(observer.calls[0].count, 3);
}

TEST(TieVariants, AfterHookDecidesTheResult) {
  auto impl = MakeImpl<QorTestLinkedImpl>();
  auto gadget = Gadget(impl.get());
  QorRecordingObserver observer;
  // The hook writes through the result pointer after the implementation has returned, and the
  // caller gets that value. Method 3 is Fail and method 2 is get_Value.
  observer.onAfter = [](int method, HRESULT* result, void* const*, int) {
    if (method == 3) *result = E_ACCESSDENIED;
    if (method == 2) *result = S_FALSE;
  };
  EXPECT_EQ(gadget->Fail(), E_ACCESSDENIED);
  std::int32_t value = 0;
  EXPECT_EQ(gadget->get_Value(value), S_FALSE);
  // Changing the result code leaves the output that the implementation wrote as it was.
  EXPECT_EQ(value, 42);
  // Record 0 is the one before Fail and record 1 the one after it. The result is recorded before
  // onAfter replaces it.
  EXPECT_EQ(observer.calls[1].result, E_FAIL);  // what the implementation returned
}

TEST(TieVariants, PlainTiesRunNoHooks) {
  auto plain = MakeImpl<QorTestPlainImpl>();
  auto linked = MakeImpl<QorTestLinkedImpl>();
  // Present during both calls, so the empty list at the end means that neither the unhooked gadget
  // tie nor the journal tie reported to it.
  QorRecordingObserver observer;
  auto gadget = Gadget(plain.get());
  EXPECT_EQ(gadget->Fail(), E_FAIL);
  QorAutoRelease<QorITestJournal> journal;
  ASSERT_EQ(linked->QueryInterface(IID_QorITestJournal, journal.out_void()), S_OK);
  EXPECT_EQ(journal->Note(4), 5);
  EXPECT_EQ(QorTestLog::notes, 1);
  EXPECT_TRUE(observer.calls.empty());
}

// A failure's words last until the next call through any tie, hooked or not, and a call
// never inherits words recorded before it.
TEST(TieVariants, EveryCallStartsWithoutAnEarlierCallsReason) {
  auto linked = MakeImpl<QorTestLinkedImpl>();
  auto fresh = MakeImpl<QorTestFreshImpl>();
  auto plain = MakeImpl<QorTestPlainImpl>();
  for (QorBaseUnknown* impl :
       {static_cast<QorBaseUnknown*>(linked.get()), static_cast<QorBaseUnknown*>(fresh.get()),
        static_cast<QorBaseUnknown*>(plain.get())}) {
    SCOPED_TRACE(impl->IsA());
    auto gadget = Gadget(impl);
    ASSERT_EQ(gadget->Fail(), E_FAIL);
    EXPECT_STREQ(QorGetErrorDescription(E_FAIL), "gadget: made to fail");
    std::int32_t value = 0;
    EXPECT_EQ(gadget->get_Value(value), S_OK);
    EXPECT_EQ(QorGetErrorDescription(E_FAIL), nullptr);
    // Words left by someone else's failure are gone once a call has begun.
    QorFail(E_ACCESSDENIED, "stale", "elsewhere");
    EXPECT_EQ(gadget->Toggle(VARIANT_TRUE, value, nullptr), S_OK);
    EXPECT_EQ(QorGetErrorReason(E_ACCESSDENIED), nullptr);
  }
}

TEST(TieVariants, PlainTieIsLinkedAndNotDispatchCapable) {
  auto impl = MakeImpl<QorTestLinkedImpl>();
  QorAutoRelease<QorITestJournal> a, b;
  ASSERT_EQ(impl->QueryInterface(IID_QorITestJournal, a.out_void()), S_OK);
  ASSERT_EQ(impl->QueryInterface(IID_QorITestJournal, b.out_void()), S_OK);
  // The same address for two requests shows that the journal tie is linked to its component
  // although it has no hooks.
  EXPECT_EQ(a.get(), b.get());
  unsigned count = 9;
  EXPECT_EQ(a->GetTypeInfoCount(&count), E_NOTIMPL);
  QorAutoRelease<QorBaseUnknown> dispatch;
  EXPECT_EQ(a->QueryInterface(IID_QorBaseDispatch, dispatch.out_void()), E_NOINTERFACE);
  EXPECT_FALSE(dispatch);
}

// One component, two linked interfaces: each keeps its own tie, whichever goes first.
TEST(TieVariants, EachLinkedInterfaceOfAComponentIsFoundAgainAfterTheOtherWent) {
  auto impl = MakeImpl<QorTestLinkedImpl>();
  // The component is the same in both rounds. The second round therefore also shows that links are
  // made properly again after both ties of the first round have gone.
  for (bool gadgetFirst : {true, false}) {
    auto gadget = Gadget(impl.get());
    QorAutoRelease<QorITestJournal> journal;
    ASSERT_EQ(impl->QueryInterface(IID_QorITestJournal, journal.out_void()), S_OK);
    EXPECT_EQ(QorLiveTieCount(), 2);
    // Bare addresses kept for comparison. The one compared later belongs to the tie whose holder
    // is still there, so its address can't have been reused.
    QorITestGadget* keptGadget = gadget.get();
    QorITestJournal* keptJournal = journal.get();
    if (gadgetFirst)
      gadget.reset();
    else
      journal.reset();
    EXPECT_EQ(QorLiveTieCount(), 1);
    if (gadgetFirst) {
      QorAutoRelease<QorITestJournal> again;
      ASSERT_EQ(impl->QueryInterface(IID_QorITestJournal, again.out_void()), S_OK);
      EXPECT_EQ(again.get(), keptJournal);
    } else {
      EXPECT_EQ(Gadget(impl.get()).get(), keptGadget);
    }
  }
  EXPECT_EQ(QorLiveTieCount(), 0);
}

TEST(TieVariants, TieAnswersOtherInterfacesThroughItsComponent) {
  auto impl = MakeImpl<QorTestLinkedImpl>();
  auto gadget = Gadget(impl.get());
  QorAutoRelease<QorITestJournal> journal;
  ASSERT_EQ(gadget->QueryInterface(IID_QorITestJournal, journal.out_void()), S_OK);
  // The journal asked of the gadget's tie sits on the same implementation object, and the way back
  // finds the first gadget tie again.
  EXPECT_EQ(journal->GetImpl(0), impl.get());
  QorAutoRelease<QorITestGadget> back;
  ASSERT_EQ(journal->QueryInterface(IID_QorITestGadget, back.out_void()), S_OK);
  EXPECT_EQ(back.get(), gadget.get());
  // Two different ties count as equal when they stand for the same component.
  EXPECT_TRUE(gadget->IsEqual(journal.get()));
  EXPECT_TRUE(gadget->IsAKindOf("QorITestGadget"));
  EXPECT_TRUE(gadget->IsAKindOf("QorIABase"));
  // The kind follows the interface's own chain, not what the component could answer: the journal
  // is available here, yet the gadget is not one.
  EXPECT_FALSE(gadget->IsAKindOf("QorITestJournal"));
  EXPECT_STREQ(gadget->IsA(), "QorITestGadget");
}

TEST(TieVariants, UnknownInterfaceGivesNoInterfaceAndNullOutput) {
  auto impl = MakeImpl<QorTestPlainImpl>();
  void* out = reinterpret_cast<void*>(0xdeadbeef);
  EXPECT_EQ(impl->QueryInterface(IID_QorITestJournal, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(TieVariants, FailedTieAllocationGivesNullAndChangesNothing) {
  auto impl = MakeImpl<QorTestLinkedImpl>();
  // The tie is the first allocation of the request, so this one fails. The count of 1 below shows
  // that no reference to the component was left behind.
  QorFailNthAllocation(1);
  void* out = reinterpret_cast<void*>(0xdeadbeef);
  EXPECT_EQ(impl->QueryInterface(IID_QorITestGadget, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(impl->GetRefCount(), 1);
  EXPECT_EQ(QorLiveTieCount(), 0);
  // The next request succeeds.
  EXPECT_TRUE(Gadget(impl.get()));
}

// Sets a tie class's meta-class aside for the scope, so that the next request makes it
// afresh whichever test asked for that tie before; the one set aside comes back at the end.
class TieMetaClassSetAside {
 public:
  explicit TieMetaClassSetAside(QorMetaClass*& slot)
      : slot_(slot), kept_(std::exchange(slot, nullptr)) {}
  ~TieMetaClassSetAside() {
    if (!kept_) return;
    delete slot_;
    slot_ = kept_;
  }

 private:
  QorMetaClass*& slot_;
  QorMetaClass* kept_;
};

TEST(TieVariants, FailedTieMetaClassIsTriedAgain) {
  TieMetaClassSetAside aside(TIEQorITestGadgetQorTestFreshImpl::tieMetaObject);
  auto impl = MakeImpl<QorTestFreshImpl>();
  ASSERT_EQ(TIEQorITestGadgetQorTestFreshImpl::tieMetaObject, nullptr);
  long live = QorLiveAllocationCount();
  QorFailNthAllocation(2);  // the tie succeeds, its meta-class does not
  void* out = nullptr;
  EXPECT_EQ(impl->QueryInterface(IID_QorITestGadget, &out), E_OUTOFMEMORY);
  EXPECT_EQ(TIEQorITestGadgetQorTestFreshImpl::tieMetaObject, nullptr);
  EXPECT_EQ(QorLiveAllocationCount(), live);  // the tie went back
  auto gadget = Gadget(impl.get());
  ASSERT_TRUE(gadget);
  EXPECT_NE(TIEQorITestGadgetQorTestFreshImpl::tieMetaObject, nullptr);
}

TEST(TieVariants, DataExtensionIsMadeForItsComponentAndKeepsItAlive) {
  QorAutoRelease<QorITestGadget> gadget;
  {
    QorAutoRelease<QorTestComponent> component(new QorTestComponent());
    gadget = Gadget(component.get());
    ASSERT_TRUE(gadget);
    // The tie stands on the extension object, not on the component that was asked.
    EXPECT_STREQ(gadget->GetImpl(0)->IsA(), "QorTestExtensionImpl");
    EXPECT_EQ(QorTestLog::alive, 2);  // the component and its extension object
  }
  // The local component holder is gone, but the gadget keeps the extension object and, through it,
  // the component. Releasing the gadget lets both go.
  EXPECT_EQ(QorTestLog::alive, 2);
  gadget.reset();
  EXPECT_EQ(QorTestLog::alive, 0);
  EXPECT_EQ(QorLiveTieCount(), 0);
}

TEST(TieVariants, ClassMembersAnswerFromTheMetaClass) {
  // Loading made the meta-class (the registration needs it); every accessor returns it.
  QorMetaClass* meta = QorTestLinkedImpl::MetaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(QorTestLinkedImpl::meta_object, meta);
  EXPECT_EQ(QorTestLinkedImpl::MetaObject(), meta);
  EXPECT_EQ(QorTestLinkedImpl::ClassId(), meta->GetClassId());
  EXPECT_STREQ(QorTestLinkedImpl::ClassName(), "QorTestLinkedImpl");
  EXPECT_EQ(meta->GetTypeOfClass(), Implementation);
  // A plain implementation class can't be made through its class members, while a data extension
  // can. The object from CreateItself below comes with one reference that the caller releases.
  EXPECT_EQ(QorTestLinkedImpl::CreateItself(), nullptr);
  QorBaseUnknown* made = QorTestExtensionImpl::CreateItself();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsAKindOf("QorTestExtensionImpl"));
  EXPECT_TRUE(made->IsAKindOf("QorBaseUnknown"));
  EXPECT_FALSE(made->IsAKindOf("QorTestLinkedImpl"));
  made->Release();
  EXPECT_EQ(QorTestExtensionImpl::MetaObject()->GetTypeOfClass(), DataExtension);
  // The late type names the component class that the extension is made for.
  EXPECT_STREQ(QorTestExtensionImpl::MetaObject()->GetLateType(), "QorTestComponent");
}

}  // namespace
