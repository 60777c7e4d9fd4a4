// The current call tracer and the recording tracer.
#include <gtest/gtest.h>

#include "QorAutoRelease.h"
#include "QorCallTracer.h"
#include "QorMetaClass.h"
#include "QorRecordingCallTracer.h"

namespace {

// The count of living objects shows whether a reference kept elsewhere still holds one, even when
// the test has no pointer left to ask.
class QorTestObject : public QorBaseUnknown {
 public:
  QorTestObject() { ++alive; }
  ~QorTestObject() override { --alive; }
  static int alive;
};
int QorTestObject::alive = 0;

class CountedTracer : public QorRecordingCallTracer {
 public:
  CountedTracer() { ++alive; }
  ~CountedTracer() override { --alive; }
  static int alive;
};
int CountedTracer::alive = 0;

// Holds in any test order only because the tests that install a tracer end by installing null.
TEST(CurrentTracer, IsNullUntilOneIsInstalled) { EXPECT_EQ(GenTrac(), nullptr); }

// The count goes from 1, the creator's, to 2 on installing. GenTrac adds none, so its callers must
// not release what it returns.
TEST(CurrentTracer, IsLentWhileThePlatformHoldsItsOwnReference) {
  auto* tracer = new CountedTracer();
  QorSetCurrentCallTracer(tracer);
  EXPECT_EQ(tracer->GetRefCount(), 2);
  EXPECT_EQ(GenTrac(), tracer);
  EXPECT_EQ(GenTrac(), tracer);
  EXPECT_EQ(tracer->GetRefCount(), 2);  // lending adds nothing

  tracer->Release();  // the platform's reference keeps it alive
  EXPECT_EQ(CountedTracer::alive, 1);
  EXPECT_EQ(GenTrac(), tracer);

  // Two tracers live for a moment. Installing the second drops the last reference on the first,
  // which brings `alive` from 2 back to 1.
  auto* next = new CountedTracer();
  QorSetCurrentCallTracer(next);  // gives back the reference on the previous one
  EXPECT_EQ(CountedTracer::alive, 1);
  EXPECT_EQ(GenTrac(), next);
  next->Release();
  // Only the platform's reference is left on `next` by now, so installing null destroys it.
  QorSetCurrentCallTracer(nullptr);
  EXPECT_EQ(GenTrac(), nullptr);
  EXPECT_EQ(CountedTracer::alive, 0);
}

TEST(CurrentTracer, InstallingTheSameTracerAgainKeepsIt) {
  QorAutoRelease<CountedTracer> tracer(new CountedTracer());
  QorSetCurrentCallTracer(tracer.get());
  QorSetCurrentCallTracer(tracer.get());
  // One reference is the test's and one the platform's. A second install that only added would
  // show 3, and one that only released would show 1.
  EXPECT_EQ(tracer->GetRefCount(), 2);
  QorSetCurrentCallTracer(nullptr);
  EXPECT_EQ(tracer->GetRefCount(), 1);
}

TEST(RecordingTracer, RecordsEveryCallInOrderAndHoldsItsObjects) {
  QorAutoRelease<QorRecordingCallTracer> tracer(new QorRecordingCallTracer());
  QorAutoRelease<QorTestObject> receiver(new QorTestObject());
  QorAutoRelease<QorTestObject> output(new QorTestObject());
  EXPECT_EQ(tracer->AddOutputObject(output.get(), 3, 7), S_OK);
  EXPECT_EQ(tracer->SetMethodName("get_Item", 5), S_OK);
  EXPECT_EQ(tracer->SetReceiver(receiver.get()), S_OK);
  EXPECT_EQ(tracer->SetInterfaceName("QorIAThing"), S_OK);
  // Null names are refused and leave no record, so the six calls make four records.
  EXPECT_EQ(tracer->SetMethodName(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(tracer->SetInterfaceName(nullptr), E_INVALIDARG);

  using Kind = QorRecordingCallTracer::Kind;
  const auto& records = tracer->Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].kind, Kind::OutputObject);
  EXPECT_EQ(records[0].object, output.get());
  EXPECT_EQ(records[0].first, 3);
  EXPECT_EQ(records[0].second, 7);
  EXPECT_EQ(records[1].kind, Kind::MethodName);
  EXPECT_EQ(records[1].name, "get_Item");
  EXPECT_EQ(records[1].first, 5);
  EXPECT_EQ(records[2].kind, Kind::Receiver);
  EXPECT_EQ(records[2].object, receiver.get());
  EXPECT_EQ(records[3].kind, Kind::InterfaceName);
  EXPECT_EQ(records[3].name, "QorIAThing");

  // The recorded objects stay alive while recorded, even after their holders let go.
  EXPECT_EQ(receiver->GetRefCount(), 2);
  // The records now hold the only references, so both objects live until Clear drops them.
  receiver.reset();
  output.reset();
  EXPECT_EQ(QorTestObject::alive, 2);
  tracer->Clear();
  EXPECT_TRUE(tracer->Records().empty());
  EXPECT_EQ(QorTestObject::alive, 0);
}

TEST(RecordingTracer, GivesBackItsObjectsWhenDestroyed) {
  auto* tracer = new QorRecordingCallTracer();
  QorAutoRelease<QorTestObject> receiver(new QorTestObject());
  tracer->SetReceiver(receiver.get());
  // Unlike a null name, a null receiver is recorded, which makes the second record.
  tracer->SetReceiver(nullptr);
  EXPECT_EQ(tracer->Records().size(), 2u);
  EXPECT_TRUE(tracer->IsAKindOf("QorICallTrac2"));
  // Clear is not called first: destroying the tracer must itself release the receiver, whose count
  // falls back to the test's own 1.
  tracer->Release();
  EXPECT_EQ(receiver->GetRefCount(), 1);
}

}  // namespace
