#include "QorCallHooks.h"

namespace {
QorCallObserver* observer = nullptr;
}

QorCallObserver::~QorCallObserver() = default;

QorCallObserver* QorSetCallObserver(QorCallObserver* next) {
  QorCallObserver* previous = observer;
  observer = next;
  return previous;
}

// Without an observer the hooks leave the call as it is.
void QorExitBeforeCall(QorBaseUnknown* tie, int method, void** context, void* const* arguments,
                       int count) {
  if (observer) observer->BeforeCall(tie, method, context, arguments, count);
}

void QorExitAfterCall(QorBaseUnknown* tie, int method, void* context, HRESULT* result,
                      void* const* arguments, int count) {
  if (observer) observer->AfterCall(tie, method, context, result, arguments, count);
}
