#include "QorPythonStub.h"

#include <cstring>
#include <set>
#include <string>

#include "QorInterfaceDescription.h"
#include "QorInterfaceTables.h"

namespace {

// The Python type of a parameter or result: the class of a described interface, Object for
// any other object.
std::string PythonType(const QorParameterDescription& parameter) {
  switch (parameter.type) {
    case QorParameterType::Boolean:
      return "bool";
    case QorParameterType::Integer:
    case QorParameterType::Integer64:
      return "int";
    case QorParameterType::Double:
      return "float";
    case QorParameterType::String:
      return "str";
    case QorParameterType::Object:
      break;
  }
  const char* name = parameter.interfaceName();
  return QorFindInterfaceDescription(name) ? name : "Object";
}

// The result type of `op`: its output's, None when it has none.
std::string ResultType(const QorOperationDescription& op) {
  for (int p = 0; p < op.parameterCount; ++p)
    if (op.parameters[p].output) return PythonType(op.parameters[p]);
  return "None";
}

void WriteClass(std::string& out, const QorInterfaceDescription& description) {
  out.append("\nclass ").append(description.name).append("(Object):\n");
  std::set<std::string> written;
  std::string item;
  bool enumerable = false, counted = false, closes = false, readsLines = false;
  for (const QorOperationDescription* op : QorOperationsInOrder(description)) {
    const std::string member = op->memberName;
    if (op->memberId == DISPID_NEWENUM) {
      enumerable = true;
      continue;
    }
    if (op->memberId == DISPID_VALUE && op->kind == QorOperationKind::Method)
      item = ResultType(*op);
    if (member == "Count") counted = true;
    if (member == "Close") closes = true;
    if (member == "ReadLine") readsLines = true;
    if (!written.insert(member + (op->kind == QorOperationKind::PropPut ? "=" : "")).second)
      continue;
    switch (op->kind) {
      case QorOperationKind::PropGet:
        out.append("    @property\n    def ").append(member).append("(self) -> ");
        out.append(ResultType(*op)).append(": ...\n");
        break;
      case QorOperationKind::PropPut:
        out.append("    @").append(member).append(".setter\n    def ").append(member);
        out.append("(self, ").append(op->parameters[0].name).append(": ");
        out.append(PythonType(op->parameters[0])).append(") -> None: ...\n");
        break;
      case QorOperationKind::Method:
        out.append("    def ").append(member).append("(self");
        for (int p = 0; p < op->inputCount; ++p)
          out.append(", ")
              .append(op->parameters[p].name)
              .append(": ")
              .append(PythonType(op->parameters[p]));
        out.append(") -> ").append(ResultType(*op)).append(": ...\n");
        break;
    }
  }
  if (enumerable)
    out.append("    def __iter__(self) -> Iterator[")
        .append(item.empty() ? "Object" : item)
        .append("]: ...\n");
  if (readsLines && !enumerable) out.append("    def __iter__(self) -> Iterator[str]: ...\n");
  if (counted) out.append("    def __len__(self) -> int: ...\n");
  if (closes) {
    out.append("    def __enter__(self) -> ").append(description.name).append(": ...\n");
    out.append(
        "    def __exit__(self, kind: object, value: object, traceback: object) -> bool: ...\n");
  }
}

}  // namespace

std::string QorPythonStub() {
  std::string out =
      "# The type stub of the Python module zandrel, written from the interface descriptions\n"
      "# by scripts/update-docs.sh; a test checks that it is what they say. Names match\n"
      "# without regard to letter case at run time; the stub spells them as the interfaces do.\n"
      "# A null object result is None.\n"
      "from typing import Iterator, Optional\n"
      "\n"
      "class Error(OSError):\n"
      "    code: Optional[int]\n"
      "    call: str\n"
      "    arguments: tuple[object, ...]\n"
      "    path: Optional[str]\n"
      "    reason: Optional[str]\n"
      "\n"
      "class Object:\n"
      "    def __eq__(self, other: object) -> bool: ...\n"
      "    def __hash__(self) -> int: ...\n"
      "    def __dir__(self) -> list[str]: ...\n";
  for (int i = 0; const QorInterfaceDescription* description = QorInterfaceDescriptionAt(i); ++i)
    WriteClass(out, *description);
  out +=
      "\n"
      "def FileSystem() -> QorIAFileSystem: ...\n"
      "def SystemConfiguration() -> QorIASystemConfiguration: ...\n"
      "def Application() -> QorIARootApp: ...\n"
      "def live_ties() -> int: ...\n";
  return out;
}
