#include "QorTraceObserver.h"

#include <cstdio>

#include "QorBaseUnknown.h"
#include "QorInterfaceDescription.h"

QorTraceObserver::QorTraceObserver() : previous_(QorSetCallObserver(this)) {}
QorTraceObserver::~QorTraceObserver() { QorSetCallObserver(previous_); }

void QorTraceObserver::BeforeCall(QorBaseUnknown*, int, void**, void* const*, int) {}

void QorTraceObserver::AfterCall(QorBaseUnknown* tie, int method, void*, HRESULT* result,
                                 void* const*, int) {
  // A tie's class name is its interface's.
  const char* interfaceName = tie ? tie->IsA() : "?";
  const QorInterfaceDescription* description = QorFindInterfaceDescription(interfaceName);
  const QorOperationDescription* op =
      description ? QorFindOperationByNumber(*description, method) : nullptr;
  std::fprintf(stderr, "trace: %s.%s #%d -> 0x%08X\n", interfaceName, op ? op->name : "?", method,
               static_cast<unsigned>(*result));
}
