// Records what the call hooks see, and lets a test change arguments and results.
#pragma once

#include <functional>
#include <vector>

#include "QorCallHooks.h"

class QorRecordingObserver : public QorCallObserver {
 public:
  struct Call {
    QorBaseUnknown* tie;
    int method;
    bool after;
    HRESULT result;  // what the implementation returned (after calls only)
    int count;
  };

  // Installs itself for its lifetime.
  QorRecordingObserver();
  ~QorRecordingObserver() override;

  void BeforeCall(QorBaseUnknown* tie, int method, void** context, void* const* arguments,
                  int count) override;
  void AfterCall(QorBaseUnknown* tie, int method, void* context, HRESULT* result,
                 void* const* arguments, int count) override;

  std::vector<Call> calls;
  // Optional actions run inside the hooks.
  std::function<void(int method, void* const* arguments, int count)> onBefore;
  std::function<void(int method, HRESULT* result, void* const* arguments, int count)> onAfter;
  // The method numbers of the before-calls, in order.
  std::vector<int> Methods() const;

 private:
  QorCallObserver* previous_;
};
