/*
 * Turns interface descriptions into text in two forms: Markdown tables for every interface the
 * library lists, and plain help for a single interface in Lua or Python. Both walk the operations
 * by method number, separate each parameter list into inputs and an output, and draw on the same
 * kind names, type names and parameter notes. They part at the call itself: ScriptForm wraps it in
 * code marks with bare argument names, HelpCall leaves the marks out and is given names with their
 * types. No state is kept between calls; the tables go straight to the stream, the help comes back
 * as a string.
 */
#include "QorInterfaceTables.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "QorInterfaceDescription.h"
#include "QorParameterNotes.h"
#include "QorValueTypes.h"
#include "QorVariant.h"

namespace {
// How a script writes the call, as zandrel maps it, with the names of its arguments.
std::string ScriptForm(const QorOperationDescription& op, const std::string& arguments) {
  std::string member = op.memberName;
  switch (op.kind) {
    case QorOperationKind::PropPut:
      return "`obj." + member + " = " + arguments + "`";
    case QorOperationKind::PropGet:
      // The enumerator is reached by its identifier, not its name: a script iterates the
      // collection and does not write this member.
      if (op.memberId == DISPID_NEWENUM) return "`for x in each(coll)`";
      if (member == "Count") return "`#coll`, `coll.Count`";
      return "`obj." + member + "`";
    case QorOperationKind::Method:
      break;
  }
  std::string call = "`obj:" + member + "(" + arguments + ")`";
  // The count takes in output parameters too, so 2 fits one Integer input and a result. With an
  // input `index` on a member `Item` the cell reads `coll[index]`, `obj:Item(index)`; a member 0
  // with another shape gets the method form alone.
  if (op.memberId == DISPID_VALUE && op.parameterCount == 2 &&
      op.parameters[0].type == QorParameterType::Integer)
    return "`coll[" + arguments + "]`, " + call;
  return call;
}

// Each operation must stay on one line of output, because a line break ends a Markdown table row.
// The opening line break sets the heading apart from whatever was written before it.
void WriteTable(std::FILE* out, const QorInterfaceDescription& description) {
  std::fprintf(out, "\n## %s\n\n", description.name);
  std::fprintf(out,
               "| Operation | Kind | In a script | Parameters | Id | Method number | Result |\n");
  std::fprintf(out, "|---|---|---|---|---|---|---|\n");
  for (const QorOperationDescription* op : QorOperationsInOrder(description)) {
    std::string names, parameters, result;
    for (int p = 0; p < op->parameterCount; ++p) {
      const QorParameterDescription& parameter = op->parameters[p];
      // An output is what the call returns, so it fills the Result cell and stays out of the
      // argument names that ScriptForm receives.
      if (parameter.output) {
        result = QorTypeName(parameter);
        if (const char* note = QorParameterNote(*op, parameter)) result.append(": ").append(note);
        continue;
      }
      if (!names.empty()) names += ", ";
      names += parameter.name;
      // Several parameters share one cell, parted by an HTML break since a real line break would
      // cut the row.
      if (!parameters.empty()) parameters += "<br>";
      parameters.append("`").append(parameter.name).append("` ").append(QorTypeName(parameter));
      if (const char* note = QorParameterNote(*op, parameter)) parameters.append(": ").append(note);
    }
    // The first cell shows the operation's `name`, while the script form is built from
    // `memberName`. The temporary strings behind c_str() live until the call ends.
    std::fprintf(out, "| `%s` | %s | %s | %s | %d | %d | %s |\n", op->name, QorKindName(op->kind),
                 ScriptForm(*op, names).c_str(), parameters.c_str(), op->memberId, op->methodNumber,
                 result.c_str());
  }
}
}  // namespace

// The pointers lead into `description`, which must outlive the returned vector. The descriptions
// themselves keep their order.
std::vector<const QorOperationDescription*> QorOperationsInOrder(
    const QorInterfaceDescription& description) {
  std::vector<const QorOperationDescription*> operations;
  for (int i = 0; i < description.operationCount; ++i)
    operations.push_back(&description.operations[i]);
  // Operations with equal method numbers would come out in no fixed order, as std::sort is not
  // stable.
  std::sort(operations.begin(), operations.end(),
            [](auto* a, auto* b) { return a->methodNumber < b->methodNumber; });
  return operations;
}

const char* QorKindName(QorOperationKind kind) {
  switch (kind) {
    case QorOperationKind::Method:
      return "method";
    case QorOperationKind::PropGet:
      return "get";
    case QorOperationKind::PropPut:
      return "put";
  }
  // Reached just for a value outside the three kinds, so callers can print the result without a
  // null check.
  return "?";
}

std::string QorTypeName(const QorParameterDescription& parameter) {
  // An object parameter is shown by the interface it carries, which the parameter supplies through
  // a call; the other types take their name from the value type table.
  if (parameter.type == QorParameterType::Object) return parameter.interfaceName();
  return QorValueTypeOf(parameter.type).name;
}

namespace {

// How a script in `language` writes the call `op` with the typed parameters `inputs`.
std::string HelpCall(const QorOperationDescription& op, const std::string& inputs,
                     QorScriptLanguage language) {
  const std::string member = op.memberName;
  const bool lua = language == QorScriptLanguage::Lua;
  switch (op.kind) {
    case QorOperationKind::PropGet:
      if (op.memberId == DISPID_NEWENUM) return lua ? "each(obj)" : "for x in obj";
      // Python gets the len form beside the property. In Lua, Count falls through to the plain
      // `obj.Count`, though the Markdown table also offers `#coll` there.
      if (!lua && member == "Count") return "len(obj), obj.Count";
      return "obj." + member;
    case QorOperationKind::PropPut:
      return "obj." + member + " = " + inputs;
    case QorOperationKind::Method:
      break;
  }
  // From here on only methods are left. An input text of `path String` on a member `GetFolder`
  // gives `obj.GetFolder(path String)` in Python and `obj:GetFolder(path String)` in Lua.
  if (!lua) return "obj." + member + "(" + inputs + ")";
  std::string call = "obj:" + member + "(" + inputs + ")";
  return op.memberId == DISPID_VALUE ? "obj[" + inputs + "], " + call : call;
}

// One operation: its kind, the call with typed parameters, the result, and a line for each
// parameter's note.
void AppendHelp(std::string& out, const QorOperationDescription& op, QorScriptLanguage language) {
  // The three texts are gathered in one pass and written afterwards, since the notes must follow
  // the finished call line while their parameters are met before it.
  std::string inputs, result, notes;
  for (int p = 0; p < op.parameterCount; ++p) {
    const QorParameterDescription& parameter = op.parameters[p];
    if (!parameter.output) {
      if (!inputs.empty()) inputs += ", ";
      inputs.append(parameter.name).append(" ").append(QorTypeName(parameter));
    } else {
      result = QorTypeName(parameter);
    }
    // Notes are collected for the output as well, under the label `result` in place of its
    // parameter name.
    if (const char* note = QorParameterNote(op, parameter)) {
      // The notes are Markdown; a terminal shows them without the code marks.
      std::string plain = note;
      std::erase(plain, '`');
      notes.append("           ")
          .append(parameter.output ? "result" : parameter.name)
          .append(": ")
          .append(plain)
          .append("\n");
    }
  }
  // Two spaces, a kind padded to seven and two more make 11 characters, which fits the buffer with
  // its end mark. The notes are indented by the same 11, so they line up under the call; a change
  // to one width needs the other.
  char kind[16];
  std::snprintf(kind, sizeof kind, "  %-7s  ", QorKindName(op.kind));
  out.append(kind).append(HelpCall(op, inputs, language));
  // Without an output parameter, as when a property put has only its value, the arrow is left out.
  if (!result.empty()) out.append(" -> ").append(result);
  out.append("\n").append(notes);
}

}  // namespace

std::string QorInterfaceHelp(const QorInterfaceDescription& description,
                             QorScriptLanguage language) {
  std::string out = std::string(description.name) +
                    " (names match without regard to letter case; docs/interfaces.md has "
                    "them all)\n";
  for (const QorOperationDescription* op : QorOperationsInOrder(description))
    AppendHelp(out, *op, language);
  return out;
}

// The long literal is itself the format string, so a percent sign added to it must be doubled. The
// traps text is passed as an argument and may contain percent signs as they are.
void QorWriteInterfaceTables(std::FILE* out) {
  std::fprintf(out,
               "# Automation interfaces\n"
               "\n"
               "Written by `zandrel --list-interfaces` from the interface descriptions of the "
               "interface library;\n"
               "a test of the script host checks that this file is what the descriptions "
               "say. In `zandrel -i`,\n"
               "`help(obj)` prints the same for one object.\n"
               "\n"
               "- **In a script**: how a zandrel script writes the call (`obj`, `coll`: the "
               "object). Names match\n"
               "  without regard to letter case; a property's get and put share its name and "
               "its member\n"
               "  identifier (**Id**). `Item` is the default member (0), `_NewEnum` the "
               "enumerator (-4).\n"
               "- **Parameters**: each argument's name and type, and what it takes where the "
               "type does not say.\n"
               "- **Method number**: the number under which the tie reports the call to the "
               "pre-call and\n"
               "  post-call hooks (`--trace` prints it). The system configuration's tie runs "
               "no hooks.\n"
               "- **Result**: what the call returns. Boolean: true/false; Integer: 32-bit; "
               "Integer64: 64-bit\n"
               "  (a Lua integer); Double: a Lua float; String: UTF-8 in scripts; an interface "
               "name: an object\n"
               "  (`Object`: any automation object, `Unknown`: an enumerator). An Integer or "
               "Integer64\n"
               "  parameter refuses a float with a fraction, and a number out of its range "
               "(`0x8002000A`).\n"
               "- **Errors**: a failed call raises an error value whose text names the call as "
               "the script wrote\n"
               "  it, its arguments, the object's `Path`, the result code and the reason the "
               "failing operation\n"
               "  gave:\n"
               "  `list.lua:7: fs:GetFolder(\"/no/such\"): 0x80004005 unspecified failure: no "
               "such file or folder`.\n"
               "  After `local ok, e = pcall(...)`, `e.code` is the code as a number (`e.code "
               "== 0x80070216`),\n"
               "  `e.call` the call as written, `e.arguments` its arguments, `e.path` the path "
               "concerned,\n"
               "  `e.reason` the reason and `tostring(e)` the text.\n"
               "\n"
               "## Traps\n"
               "\n"
               "%s",
               kQorScriptTraps);
  // The index runs until the first null, so no count of interfaces is needed here and a newly
  // listed one gets its table without a change.
  for (int i = 0; const QorInterfaceDescription* description = QorInterfaceDescriptionAt(i); ++i)
    WriteTable(out, *description);
}
