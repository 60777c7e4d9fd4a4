/*
 * Keeps what a traced call reports as a list of records in order of arrival. The Set methods and
 * AddOutputObject all go through Add, which copies the name and takes a reference on the object,
 * if there is one. Clear, also run by the destructor, gives those references back.
 */
#include "QorRecordingCallTracer.h"

#include <new>

QorRecordingCallTracer::QorRecordingCallTracer() = default;
QorRecordingCallTracer::~QorRecordingCallTracer() { Clear(); }

HRESULT QorRecordingCallTracer::Add(Kind kind, const char* name, QorBaseUnknown* object, int first,
                                    int second) {
  try {
    records_.push_back({kind, name ? name : "", object, first, second});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Taken only once the record is stored, so a failed Add leaves no reference behind.
  if (object) object->AddRef();
  return S_OK;
}

HRESULT QorRecordingCallTracer::SetMethodName(const char* methodName, int flags) {
  if (!methodName) return E_INVALIDARG;
  return Add(Kind::MethodName, methodName, nullptr, flags, 0);
}

HRESULT QorRecordingCallTracer::SetInterfaceName(const char* interfaceName) {
  if (!interfaceName) return E_INVALIDARG;
  return Add(Kind::InterfaceName, interfaceName, nullptr, 0, 0);
}

HRESULT QorRecordingCallTracer::SetReceiver(QorBaseUnknown* receiver) {
  return Add(Kind::Receiver, nullptr, receiver, 0, 0);
}

HRESULT QorRecordingCallTracer::AddOutputObject(QorBaseUnknown* object, int position, int flags) {
  // The position takes the first number and the flags the second, whereas SetMethodName stores its
  // flags in the first.
  return Add(Kind::OutputObject, nullptr, object, position, flags);
}

void QorRecordingCallTracer::Clear() {
  // The list is emptied before any Release, because destroying an object may run code that calls
  // this tracer again.
  std::vector<Record> records;
  records.swap(records_);
  for (auto& record : records)
    if (record.object) record.object->Release();
}

QOR_DEFINE_META_ACCESSORS(QorRecordingCallTracer, Component, QorICallTrac2::MetaObject(), "QorNull",
                          "QorPlatform")
