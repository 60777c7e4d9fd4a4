/*
 * Turns a failed or refused call on an automation object into a Python exception whose text shows
 * where the script stood, the call as written and the reason. The raising functions first gather
 * these facts from the borrowed pointers of a QorPythonSite into a QorCallFailure, then choose
 * between a built-in exception for a misused call and zandrel.Error for a failing result code.
 * They return null with Python's error set, so a slot can return their result directly.
 * QorPythonAddError has to run before a failure can be raised as zandrel.Error, because it creates
 * the shared exception type. Helpers that look things up for the text drop their own Python
 * errors, so that these don't replace the one being reported.
 */
#include "QorPythonErrors.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "QorBaseUnknown.h"
#include "QorInterfaceDescription.h"
#include "QorInterfaceTables.h"
#include "QorPythonObjects.h"
#include "QorQuotedText.h"
#include "QorValueTypes.h"

namespace {

// Holds its own reference from QorPythonAddError onwards; null until then.
PyObject* errorType = nullptr;

// A new reference to `value`, or None for null.
PyObject* OrNone(PyObject* value) {
  if (!value) value = Py_None;
  Py_INCREF(value);
  return value;
}

// "script.py:12": where the Python code that made the call stands, as Lua's messages name
// the chunk and line.
std::string Location() {
  // The frame is borrowed and is null when no Python code is running, whereas the code object
  // below is a new reference and has to be released.
  PyFrameObject* frame = PyEval_GetFrame();
  if (!frame) return "";
  PyCodeObject* code = PyFrame_GetCode(frame);
  std::string where;
  if (PyObject* file = PyObject_GetAttrString(reinterpret_cast<PyObject*>(code), "co_filename")) {
    if (const char* path = PyUnicode_Check(file) ? PyUnicode_AsUTF8(file) : nullptr) {
      const char* slash = std::strrchr(path, '/');
      where.append(slash ? slash + 1 : path)
          .append(":")
          .append(std::to_string(PyFrame_GetLineNumber(frame)));
    }
    Py_DECREF(file);
  }
  // A file name that can't be read or encoded merely leaves the location empty; its error must not
  // stay pending.
  PyErr_Clear();
  Py_DECREF(code);
  return where;
}

// The name under which the calling Python code reaches `value`: a local, else a global.
// Empty when none holds it.
std::string HolderName(PyObject* value) {
  PyFrameObject* frame = PyEval_GetFrame();
  if (!frame) return "";
  std::string found;
  // Both getters return new references. Locals come first, so a local name wins over a global one
  // for the same object.
  PyObject* scopes[2] = {PyFrame_GetLocals(frame), PyFrame_GetGlobals(frame)};
  for (PyObject* scope : scopes) {
    if (!scope || !found.empty() || !PyDict_Check(scope)) continue;
    Py_ssize_t position = 0;
    PyObject *key, *held;
    while (PyDict_Next(scope, &position, &key, &held)) {
      // Compares identity, not equality, so no comparison code of the held objects runs while the
      // dict is being walked. The first matching key ends the search of this scope.
      if (held == value && PyUnicode_Check(key)) {
        if (const char* name = PyUnicode_AsUTF8(key)) found = name;
        break;
      }
    }
  }
  // Released here and not in the loop above, which skips scopes by `continue`.
  for (PyObject* scope : scopes) Py_XDECREF(scope);
  PyErr_Clear();
  return found;
}

// An object as the message names it: the variable that holds it, else its interface.
std::string ObjectName(PyObject* value) {
  std::string name = HolderName(value);
  if (!name.empty()) return name;
  // With no variable to name, as in a chained call, the text is the class in angle brackets, such
  // as "<QorIAFile>".
  QorBaseUnknown* object = QorPythonToObject(value);
  return std::string("<") + (object ? object->IsA() : Py_TYPE(value)->tp_name) + ">";
}

// A Python value as the message shows it.
void AppendValue(PyObject* value, std::string& out) {
  if (PyUnicode_Check(value)) {
    std::string narrow;
    // A string without a narrow form falls through to the last line and appears as its type name,
    // "str".
    if (QorPythonNarrowOfText(value, narrow)) {
      QorAppendQuoted(out, narrow.data(), narrow.size());
      return;
    }
  } else if (PyBytes_Check(value)) {
    QorAppendQuoted(out, PyBytes_AS_STRING(value),
                    static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
    return;
  } else if (value == Py_None || PyBool_Check(value) || PyLong_Check(value) ||
             PyFloat_Check(value)) {
    // repr can fail, for example on an integer beyond Python's limit of digits; the error is then
    // dropped and the type name is shown instead.
    if (PyObject* text = PyObject_Repr(value)) {
      if (const char* shown = PyUnicode_AsUTF8(text)) out += shown;
      Py_DECREF(text);
      PyErr_Clear();
      return;
    }
    PyErr_Clear();
  }
  out += QorPythonToObject(value) ? ObjectName(value) : Py_TYPE(value)->tp_name;
}

// The facts of a call for its message: where, the call as written, the object's Path.
QorCallFailure FactsOf(const QorPythonSite& site) {
  QorCallFailure call;
  call.location = Location();
  call.form = site.form;
  call.methodMark = ".";
  // A loop's next item is reported without a receiver, though the object's path is still looked up
  // below.
  if (site.form != QorCallForm::Next && site.receiver) call.receiver = ObjectName(site.receiver);
  if (site.member) call.member = site.member;
  for (Py_ssize_t i = 0; i < site.count; ++i) {
    std::string shown;
    AppendValue(site.arguments[i], shown);
    call.arguments.push_back(shown);
    std::string text;
    // `texts` receives the string arguments alone and unquoted, while `arguments` has every
    // argument as it is to be displayed.
    if (PyUnicode_Check(site.arguments[i]) && QorPythonNarrowOfText(site.arguments[i], text))
      call.texts.push_back(text);
  }
  QorBaseUnknown* object = site.receiver ? QorPythonToObject(site.receiver) : nullptr;
  call.path = object ? QorPathOf(object) : "";
  return call;
}

// Raises `type` with the message of `call`, a refusal by the host (`why`).
PyObject* RaiseRefused(PyObject* type, QorCallFailure call, const std::string& why) {
  // `call` is a copy, so the caller's facts stay as they were. Without a code, the reason is
  // carried by `detail`.
  call.hasCode = false;
  call.detail = why;
  PyErr_SetString(type, QorFailureText(call).c_str());
  return nullptr;
}

// The arguments of a call as a tuple.
PyObject* ArgumentTuple(const QorPythonSite& site) {
  PyObject* tuple = PyTuple_New(site.count);
  if (!tuple) return nullptr;
  for (Py_ssize_t i = 0; i < site.count; ++i) {
    Py_INCREF(site.arguments[i]);
    // PyTuple_SET_ITEM takes over a reference, and the site only borrows its arguments, hence the
    // increment before it.
    PyTuple_SET_ITEM(tuple, i, site.arguments[i]);
  }
  return tuple;
}

// What a Python value is, in the words of the Lua host's type errors: "None", "True", "1.5",
// "a string", "a file object", "a list".
std::string GotText(PyObject* value) {
  if (value == Py_None || PyBool_Check(value) || PyLong_Check(value) || PyFloat_Check(value)) {
    std::string shown;
    AppendValue(value, shown);
    return shown;
  }
  if (PyUnicode_Check(value)) return "a string";
  if (QorBaseUnknown* object = QorPythonToObject(value)) return QorInterfaceWords(object->IsA());
  const char* type = Py_TYPE(value)->tp_name;
  // The article follows the first letter of the type name: "a list", but "an object".
  return (std::strchr("aeiou", type[0]) ? "an " : "a ") + std::string(type);
}

// "argument 2 (overwrite)": the argument's position and, when described, its name.
std::string ArgumentName(const QorOperationDescription* op, int argument) {
  std::string text = "argument " + std::to_string(argument);
  // Arguments count from 1 and parameters from 0, so argument 2 takes its name from parameters[1].
  // Outside the described range the number stands alone.
  if (op && argument >= 1 && argument <= op->inputCount)
    text.append(" (").append(op->parameters[argument - 1].name).append(")");
  return text;
}

// The integers that argument `argument` takes: "a 32-bit integer" for an Integer parameter.
std::string RangeName(const QorOperationDescription* op, int argument) {
  const bool described = op && argument >= 1 && argument <= op->inputCount;
  // An argument without a description is treated as a 64-bit integer, and so is named as one
  // below.
  const QorParameterType type =
      described ? op->parameters[argument - 1].type : QorParameterType::Integer64;
  if (type == QorParameterType::Integer) return "a 32-bit integer";
  if (type == QorParameterType::Double) return "a double";
  return "a 64-bit integer";
}

// "argument 1 (index): 1099511627776 is out of the range of a 32-bit integer"
std::string RangeRefusal(const QorPythonSite& site, const QorOperationDescription* op,
                         int argument) {
  std::string text = ArgumentName(op, argument) + ": ";
  // Reads the argument unchecked: callers must pass a number from 1 to site.count.
  AppendValue(site.arguments[argument - 1], text);
  return text + " is out of the range of " + RangeName(op, argument);
}

// The refusal of argument `argument`'s type: what it must be and what it is.
std::string TypeRefusal(const QorPythonSite& site, const QorOperationDescription* op,
                        int argument) {
  // The failing argument may be one the script left out; it is then reported as "nothing" instead
  // of being read past the end.
  const std::string given =
      argument >= 1 && argument <= site.count ? GotText(site.arguments[argument - 1]) : "nothing";
  if (op && argument >= 1 && argument <= op->inputCount)
    return ArgumentName(op, argument) + " must be " + QorWantedText(op->parameters[argument - 1]) +
           "; got " + given;
  return given + " cannot be passed (" + ArgumentName(op, argument) + ")";
}

// "takes 3 arguments (source str, destination str, overwrite bool); 1 given"
std::string CountRefusal(const QorPythonSite& site, const QorOperationDescription& op) {
  // An operation without inputs gets no list in brackets: "takes 0 arguments; 2 given".
  std::string text =
      "takes " + std::to_string(op.inputCount) + (op.inputCount == 1 ? " argument" : " arguments");
  if (op.inputCount > 0) {
    text += " (";
    for (int p = 0; p < op.inputCount; ++p) {
      if (p) text += ", ";
      text.append(op.parameters[p].name).append(" ").append(QorTypeName(op.parameters[p]));
    }
    text += ")";
  }
  return text + "; " + std::to_string(site.count) + " given";
}

// Edit distance without regard to letter case, for the close names.
std::size_t Distance(const std::string& a, const std::string& b) {
  // A single row of the edit table is enough: after round i, row[j] is the distance between the
  // first i bytes of `a` and the first j of `b`. For "Siz" and "Size" the row goes from 0 1 2 3 4
  // to 3 2 1 0 1, so the result is 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, since the next column needs it as its diagonal.
      const std::size_t above = row[j];
      // The casts matter: std::tolower is undefined for negative values, which bytes above 127 can
      // be where char is signed.
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // The cheapest of dropping a byte, inserting one, or replacing one, which costs nothing when
      // both are the same.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The members of `description` close to `name`: within two edits, or holding it (or held
// by it) when it has three letters or more; the closest first, five at most.
std::string CloseNames(const QorInterfaceDescription& description, const std::string& name) {
  std::vector<std::pair<std::size_t, std::string>> close;
  const std::string lower = Lower(name);
  for (int i = 0; i < description.operationCount; ++i) {
    const std::string member = description.operations[i].memberName;
    if (description.operations[i].memberId == DISPID_NEWENUM) continue;
    const std::size_t distance = Distance(name, member);
    const std::string other = Lower(member);
    // Containment finds shortened names that edits would miss: "Attr" is six edits from
    // "Attributes" but lies within it. The minimum of three applies to the typed name, since
    // shorter ones would match too much.
    const bool holds = lower.size() >= 3 && (other.find(lower) != std::string::npos ||
                                             lower.find(other) != std::string::npos);
    // Several operations can share a member name, such as a property's get and put, so a name
    // already collected is skipped.
    if ((distance <= 2 || holds) && std::find_if(close.begin(), close.end(), [&](auto& c) {
                                      return c.second == member;
                                    }) == close.end())
      close.emplace_back(distance, member);
  }
  // Pairs sort by distance first and then by name, which keeps the order of equally close names
  // stable.
  std::sort(close.begin(), close.end());
  std::string text;
  for (std::size_t i = 0; i < close.size() && i < 5; ++i)
    text.append(i ? ", " : "").append(close[i].second);
  return text;
}

}  // namespace

bool QorPythonAddError(PyObject* module) {
  errorType = PyErr_NewExceptionWithDoc(
      "zandrel.Error",
      "A failed call on a Zandrel object. str(e) names the call as written, its arguments, "
      "the object's Path, the result code and the reason; e.code is the result code "
      "(unsigned, None when the module refused the call itself), e.call the call, "
      "e.arguments its arguments, e.path the object's Path and e.reason the reason.",
      PyExc_OSError, nullptr);
  // The module takes a reference of its own, so `errorType` stays valid even if a script deletes
  // the module's attribute.
  return errorType && PyModule_AddObjectRef(module, "Error", errorType) == 0;
}

PyObject* QorPythonRaiseFailure(const QorPythonSite& site, QorCallOutcome& outcome,
                                PyObject* type) {
  // Cleared before anything can return, so the result is released on every path.
  QorVariantClear(outcome.result);
  // A Python error already pending is passed on unchanged.
  if (PyErr_Occurred()) return nullptr;
  try {
    QorCallFailure call = FactsOf(site);
    const int argument = outcome.argument;
    // A positive `argument` means the failure blames that argument. This and the next two cases
    // pick their own exception, even when the caller gave a `type`.
    if (outcome.rc == DISP_E_TYPEMISMATCH && argument > 0)
      return RaiseRefused(PyExc_TypeError, call, TypeRefusal(site, outcome.op, argument));
    // Unlike the type refusal, this one shows the argument's value, so the argument must really
    // have been given.
    if (outcome.rc == DISP_E_OVERFLOW && argument > 0 && argument <= site.count)
      return RaiseRefused(PyExc_OverflowError, call, RangeRefusal(site, outcome.op, argument));
    if (outcome.rc == DISP_E_BADPARAMCOUNT && outcome.op)
      return RaiseRefused(PyExc_TypeError, call, CountRefusal(site, *outcome.op));
    QorTakeOutcome(call, outcome);
    const std::string text = QorFailureText(call);
    // An exception of the caller's type carries the text alone, without the attributes set below.
    if (type) {
      PyErr_SetString(type, text.c_str());
      return nullptr;
    }
    const std::string written = QorCallWritten(call);
    const std::string& why = call.hasCode ? call.reason : call.detail;
    // The path the failure concerns, as the Lua host's error value has it.
    const std::string& path = QorFailurePath(call);
    // Unsigned, so that 0x80004005 reads as 2147500037 and not as a negative number.
    PyObject* code = call.hasCode ? PyLong_FromUnsignedLong(call.code) : OrNone(nullptr);
    PyObject* message = QorPythonTextFromNarrow(text.data(), text.size());
    // The instance is built here, not by PyErr_SetString, because its attributes have to be set
    // before it is raised.
    PyObject* error = message ? PyObject_CallOneArg(errorType, message) : nullptr;
    Py_XDECREF(message);
    // Each entry is a new reference or null, so the loop below can release them all alike.
    PyObject* fields[5] = {
        code, QorPythonTextFromNarrow(written.data(), written.size()), ArgumentTuple(site),
        path.empty() ? OrNone(nullptr) : QorPythonTextFromNarrow(path.data(), path.size()),
        why.empty() ? OrNone(nullptr) : QorPythonTextFromNarrow(why.data(), why.size())};
    static const char* const names[5] = {"code", "call", "arguments", "path", "reason"};
    bool complete = error != nullptr;
    for (int i = 0; i < 5; ++i) {
      // After the first failure no more attributes are set, but the loop runs on to release the
      // remaining fields.
      if (complete && (!fields[i] || PyObject_SetAttrString(error, names[i], fields[i]) != 0))
        complete = false;
      Py_XDECREF(fields[i]);
    }
    // If a step failed, its own Python error stays pending and is what the script sees.
    // PyErr_SetObject takes its own reference, so ours is still released.
    if (complete) PyErr_SetObject(errorType, error);
    Py_XDECREF(error);
    return nullptr;
  } catch (const std::bad_alloc&) {
    // A C++ exception must not unwind into the interpreter's C code, so it becomes a MemoryError
    // here.
    return PyErr_NoMemory();
  }
}

PyObject* QorPythonRaiseRefusal(const QorPythonSite& site, const QorOperationDescription* op,
                                int argument, QorPythonConverted why) {
  try {
    QorCallFailure call = FactsOf(site);
    switch (why) {
      case QorPythonConverted::OutOfRange:
        return RaiseRefused(PyExc_OverflowError, call, RangeRefusal(site, op, argument));
      case QorPythonConverted::NoUtf8:
        return RaiseRefused(PyExc_TypeError, call,
                            ArgumentName(op, argument) + ": the text has no UTF-8 form");
      // CallOperation passes on neither Value nor OutOfMemory; they are listed to complete the
      // switch and would end as a type refusal.
      case QorPythonConverted::WrongType:
      case QorPythonConverted::Value:
      case QorPythonConverted::OutOfMemory:
        break;
    }
    return RaiseRefused(PyExc_TypeError, call, TypeRefusal(site, op, argument));
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

PyObject* QorPythonRaiseUnknownName(const QorPythonSite& site,
                                    const QorInterfaceDescription* description) {
  try {
    QorCallFailure call = FactsOf(site);
    // The name was never resolved, so no call supplied a result code; setting it here gives the
    // message the usual form.
    call.code = static_cast<std::uint32_t>(DISP_E_UNKNOWNNAME);
    std::string text = QorFailureText(call);
    if (description) {
      // site.member becomes a std::string here, so it must not be null when a description is
      // given.
      const std::string close = CloseNames(*description, site.member);
      if (!close.empty()) text.append(" (close names: ").append(close).append(")");
    }
    // AttributeError is what hasattr and getattr with a default expect. ObjectGetAttr also tests
    // for it before trying the type's own attributes.
    PyErr_SetString(PyExc_AttributeError, text.c_str());
    return nullptr;
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

PyObject* QorPythonRaiseMisuse(const QorPythonSite& site, PyObject* type, const char* why) {
  try {
    // `why` is converted to a std::string and so must not be null.
    return RaiseRefused(type, FactsOf(site), why);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}
