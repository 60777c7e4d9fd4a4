#include "QorTraceObserver.h"

#include <charconv>
#include <cstdio>
#include <new>
#include <string>

#include "QorBSTR.h"
#include "QorBaseUnknown.h"
#include "QorInterfaceDescription.h"
#include "QorQuotedText.h"
#include "QorUnicodeString.h"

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
    switch (parameter.type) {
      case QorParameterType::String: {
        BSTR text = *static_cast<const BSTR*>(arguments[i]);
        std::string narrow;
        if (QorWideToNarrow(text, QorStringLength(text), narrow))
          QorAppendQuoted(out, narrow.data(), narrow.size());
        else
          out += "<text without UTF-8 form>";
        break;
      }
      case QorParameterType::Integer:
        out += std::to_string(*static_cast<const std::int32_t*>(arguments[i]));
        break;
      case QorParameterType::Integer64:
        out += std::to_string(*static_cast<const std::int64_t*>(arguments[i]));
        break;
      case QorParameterType::Double: {
        char number[32];
        const double value = *static_cast<const double*>(arguments[i]);
        out.append(number, std::to_chars(number, number + sizeof number, value).ptr);
        break;
      }
      case QorParameterType::Boolean:
        out += *static_cast<const VARIANT_BOOL*>(arguments[i]) ? "true" : "false";
        break;
      case QorParameterType::Object:
        out += arguments[i] ? parameter.interfaceName() : "nil";
        break;
    }
  }
  out += ')';
  return out;
}

}  // namespace

QorTraceObserver::QorTraceObserver() : previous_(QorSetCallObserver(this)) {}
QorTraceObserver::~QorTraceObserver() { QorSetCallObserver(previous_); }

void QorTraceObserver::BeforeCall(QorBaseUnknown*, int, void**, void* const*, int) {}

void QorTraceObserver::AfterCall(QorBaseUnknown* tie, int method, void*, HRESULT* result,
                                 void* const* arguments, int count) {
  // A tie's class name is its interface's.
  const char* interfaceName = tie ? tie->IsA() : "?";
  const QorInterfaceDescription* description = QorFindInterfaceDescription(interfaceName);
  const QorOperationDescription* op =
      description ? QorFindOperationByNumber(*description, method) : nullptr;
  std::string inputs;
  try {
    if (op) inputs = Inputs(*op, arguments, count);
  } catch (const std::bad_alloc&) {
    inputs = "(...)";
  }
  std::fprintf(stderr, "trace: %s.%s%s #%d -> 0x%08X\n", interfaceName, op ? op->name : "?",
               inputs.c_str(), method, static_cast<unsigned>(*result));
}
