#include "QorTraceObserver.h"

#include <cstdio>
#include <new>
#include <string>

#include "QorBSTR.h"
#include "QorBaseUnknown.h"
#include "QorInterfaceDescription.h"
#include "QorQuotedText.h"
#include "QorUnicodeString.h"
#include "QorValueTypes.h"

namespace {

// The call's inputs as a script would write them, from the addresses that the hooks pass (a
// by-value or string argument as the address of the value, an object as the pointer).
std::string Inputs(const QorOperationDescription& op, void* const* arguments, int count) {
  std::string out;
  if (op.inputCount == 0 || count < op.parameterCount) return out;
  out += '(';
  bool first = true;
  for (int i = 0; i < op.parameterCount; ++i) {
    const QorParameterDescription& parameter = op.parameters[i];
    if (parameter.output) continue;
    if (!first) out += ", ";
    first = false;
    QorValueTypeOf(parameter.type).show(arguments[i], parameter, out);
  }
  out += ')';
  return out;
}

}  // namespace

// The observer replaced here gets no calls until the destructor puts it back, so nested observers
// must end in reverse order.
QorTraceObserver::QorTraceObserver() : previous_(QorSetCallObserver(this)) {}
QorTraceObserver::~QorTraceObserver() { QorSetCallObserver(previous_); }

void QorTraceObserver::BeforeCall(QorBaseUnknown*, int, void**, void* const*, int) {}

void QorTraceObserver::AfterCall(QorBaseUnknown* tie, int method, void*, HRESULT* result,
                                 void* const* arguments, int count) {
  // A tie's class name is its interface's.
  const char* interfaceName = tie ? tie->IsA() : "?";
  const QorInterfaceDescription* description = QorFindInterfaceDescription(interfaceName);
  // An unknown interface or method still gets its line, with "?" as the operation and no inputs.
  const QorOperationDescription* op =
      description ? QorFindOperationByNumber(*description, method) : nullptr;
  std::string inputs;
  try {
    if (op) inputs = Inputs(*op, arguments, count);
  } catch (const std::bad_alloc&) {
    // Running out of memory costs the line its inputs, and the exception does not reach the traced
    // call.
    inputs = "(...)";
  }
  std::fprintf(stderr, "trace: %s.%s%s #%d -> 0x%08X\n", interfaceName, op ? op->name : "?",
               inputs.c_str(), method, static_cast<unsigned>(*result));
}
