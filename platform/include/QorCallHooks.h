// The pre-call and post-call hooks that ties run around every forwarded operation.
#pragma once

#include <atomic>

#include "QorTypes.h"

class QorBaseUnknown;

// An observer sees each call: the tie, the method number, the context word and the
// addresses of the arguments (a pointer argument as the pointer itself, a by-value
// argument as the address of the tie's own copy, so that a change reaches the
// implementation). AfterCall may change the result code.
class QOR_PLATFORM_API QorCallObserver {
 public:
  virtual ~QorCallObserver();
  virtual void BeforeCall(QorBaseUnknown* tie, int method, void** context, void* const* arguments,
                          int count) = 0;
  virtual void AfterCall(QorBaseUnknown* tie, int method, void* context, HRESULT* result,
                         void* const* arguments, int count) = 0;
};

// Installs the one observer (null removes it); returns the previous one.
QOR_PLATFORM_API QorCallObserver* QorSetCallObserver(QorCallObserver* observer);
// The installed observer (null when none), read by the ties' hooks before they gather the
// arguments' addresses: without an observer a hook costs one test. Atomic because ties on
// any thread read it while QorSetCallObserver may change it.
QOR_PLATFORM_API extern std::atomic<QorCallObserver*> gQorCallObserver;

QOR_PLATFORM_API void QorExitBeforeCall(QorBaseUnknown* tie, int method, void** context,
                                        void* const* arguments, int count);
QOR_PLATFORM_API void QorExitAfterCall(QorBaseUnknown* tie, int method, void* context,
                                       HRESULT* result, void* const* arguments, int count);

// The hooks as ties call them: the tie, the method number, the context word, then the
// address of every argument in order.
template <class... A>
inline void ExitBeforeCall(QorBaseUnknown* tie, int method, void** context, A*... arguments) {
  if (!gQorCallObserver.load(std::memory_order_acquire)) return;
  void* const addresses[sizeof...(A) + 1] = {
      const_cast<void*>(static_cast<const void*>(arguments))..., nullptr};
  QorExitBeforeCall(tie, method, context, addresses, static_cast<int>(sizeof...(A)));
}
template <class... A>
inline void ExitAfterCall(QorBaseUnknown* tie, int method, void* context, HRESULT* result,
                          A*... arguments) {
  if (!gQorCallObserver.load(std::memory_order_acquire)) return;
  void* const addresses[sizeof...(A) + 1] = {
      const_cast<void*>(static_cast<const void*>(arguments))..., nullptr};
  QorExitAfterCall(tie, method, context, result, addresses, static_cast<int>(sizeof...(A)));
}
