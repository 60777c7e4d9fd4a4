/*
 * Logs an entry before and after each observed call in one list, in the order the hooks fire, then
 * runs the test's optional action.
 */
#include "QorRecordingObserver.h"

QorRecordingObserver::QorRecordingObserver() : previous_(QorSetCallObserver(this)) {}
// Nested observers must go in reverse order of creation, as each puts back the one it replaced.
QorRecordingObserver::~QorRecordingObserver() { QorSetCallObserver(previous_); }

void QorRecordingObserver::BeforeCall(QorBaseUnknown* tie, int method, void** context,
                                      void* const* arguments, int count) {
  // The context word carries the position of this call, to be found again after it.
  *context = reinterpret_cast<void*>(calls.size() + 1);
  calls.push_back({tie, method, false, 0, count});
  if (onBefore) onBefore(method, arguments, count);
}

void QorRecordingObserver::AfterCall(QorBaseUnknown* tie, int method, void* /*context*/,
                                     HRESULT* result, void* const* arguments, int count) {
  // Copies the result before onAfter can change it, so the log keeps the implementation's own
  // value.
  calls.push_back({tie, method, true, *result, count});
  if (onAfter) onAfter(method, result, arguments, count);
}

std::vector<int> QorRecordingObserver::Methods() const {
  std::vector<int> methods;
  for (const auto& call : calls)
    if (!call.after) methods.push_back(call.method);
  return methods;
}
