#include "QorCallHooks.h"

QorCallObserver* gQorCallObserver = nullptr;

QorCallObserver::~QorCallObserver() = default;

QorCallObserver* QorSetCallObserver(QorCallObserver* next) {
  QorCallObserver* previous = gQorCallObserver;
  gQorCallObserver = next;
  return previous;
}

// Without an observer the hooks leave the call as it is.
void QorExitBeforeCall(QorBaseUnknown* tie, int method, void** context, void* const* arguments,
                       int count) {
  if (gQorCallObserver) gQorCallObserver->BeforeCall(tie, method, context, arguments, count);
}

void QorExitAfterCall(QorBaseUnknown* tie, int method, void* context, HRESULT* result,
                      void* const* arguments, int count) {
  if (gQorCallObserver) gQorCallObserver->AfterCall(tie, method, context, result, arguments, count);
}
