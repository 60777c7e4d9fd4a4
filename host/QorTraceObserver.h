// Prints every automation call as it passes the hooks, one line each on standard error:
//   trace: QorIAFileSystem.GetFolder("/data") #1 -> 0x00000000
// (interface, operation, its string, number and Boolean inputs, method number, result code).
#pragma once

#include "QorCallHooks.h"

class QorTraceObserver : public QorCallObserver {
 public:
  // Installs itself for its lifetime.
  QorTraceObserver();
  ~QorTraceObserver() override;
  QorTraceObserver(const QorTraceObserver&) = delete;
  QorTraceObserver& operator=(const QorTraceObserver&) = delete;

  void BeforeCall(QorBaseUnknown* tie, int method, void** context, void* const* arguments,
                  int count) override;
  void AfterCall(QorBaseUnknown* tie, int method, void* context, HRESULT* result,
                 void* const* arguments, int count) override;

 private:
  QorCallObserver* previous_;
};
