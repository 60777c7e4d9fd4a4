// A call tracer that records the calls it receives, in order, for the call journal (and
// for tests) to read back.
#pragma once

#include <string>
#include <vector>

#include "QorICallTrac2.h"

class QOR_PLATFORM_API QorRecordingCallTracer : public QorICallTrac2 {
 public:
  enum class Kind { MethodName, InterfaceName, Receiver, OutputObject };
  // One call. `name` for the two names; `object` (held with a reference while recorded)
  // for the receiver and the output object; `first` and `second` the integers passed
  // (the method name's flags; the output object's position and flags).
  struct Record {
    Kind kind;
    std::string name;
    QorBaseUnknown* object;
    int first;
    int second;
  };

  QorRecordingCallTracer();
  ~QorRecordingCallTracer() override;
  QorRecordingCallTracer(const QorRecordingCallTracer&) = delete;
  QorRecordingCallTracer& operator=(const QorRecordingCallTracer&) = delete;

  // Each records one call; E_INVALIDARG for a null name, E_OUTOFMEMORY.
  HRESULT SetMethodName(const char* methodName, int flags) override;
  HRESULT SetInterfaceName(const char* interfaceName) override;
  HRESULT SetReceiver(QorBaseUnknown* receiver) override;
  HRESULT AddOutputObject(QorBaseUnknown* object, int position, int flags) override;

  QorMetaClass* GetMetaObject() const override;
  static QorMetaClass* meta_object;
  static QorMetaClass* MetaObject();

  const std::vector<Record>& Records() const { return records_; }
  // Forgets the records and gives back the references on their objects.
  void Clear();

 private:
  HRESULT Add(Kind kind, const char* name, QorBaseUnknown* object, int first, int second);
  std::vector<Record> records_;
};
