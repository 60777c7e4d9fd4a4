/*
 * Passes calls on ties to one process-wide observer, before and after they run. The release half
 * of the exchange pairs with the hooks' acquire loads, so a hook sees the observer fully built.
 */
#include "QorCallHooks.h"

std::atomic<QorCallObserver*> gQorCallObserver{nullptr};

QorCallObserver::~QorCallObserver() = default;

// Returns the observer that was replaced, so the caller can put it back; null switches observation
// off.
QorCallObserver* QorSetCallObserver(QorCallObserver* next) {
  return gQorCallObserver.exchange(next, std::memory_order_acq_rel);
}

// Without an observer the hooks leave the call as it is.
void QorExitBeforeCall(QorBaseUnknown* tie, int method, void** context, void* const* arguments,
                       int count) {
  // Loaded once, so the test and the call use the same observer even if another thread swaps it.
  if (QorCallObserver* observer = gQorCallObserver.load(std::memory_order_acquire))
    observer->BeforeCall(tie, method, context, arguments, count);
}

void QorExitAfterCall(QorBaseUnknown* tie, int method, void* context, HRESULT* result,
                      void* const* arguments, int count) {
  if (QorCallObserver* observer = gQorCallObserver.load(std::memory_order_acquire))
    observer->AfterCall(tie, method, context, result, arguments, count);
}
