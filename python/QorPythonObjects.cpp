#include "QorPythonObjects.h"

#include <structmember.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "QorBaseUnknown.h"
#include "QorEnumVariant.h"
#include "QorErrorDescription.h"
#include "QorIATextStream.h"
#include "QorInterfaceDescription.h"
#include "QorInterfaceTables.h"
#include "QorLateBoundCall.h"
#include "QorPythonErrors.h"
#include "QorPythonValues.h"

// The types are CPython's own, made with PyType_FromSpec: the hot paths of every script
// (reading a property by name, the next item of a loop) are their slots, which pybind11's
// classes would reach only through a raised and caught AttributeError (__getattr__) or
// through its argument dispatch.
namespace {

// What is known of a member name that resolved on an interface: its identifier and the
// operations that a get, a call and a put reach. A member without a get is a method.
struct Member {
  DISPID id;
  const QorOperationDescription* get;
  const QorOperationDescription* call;
  const QorOperationDescription* put;
  bool Method() const { return !get; }
};

// An interface as Python sees it: its type, and the members resolved so far under each
// spelling a script used (a dict from the name to a capsule of the Member, kept in `store`).
struct PythonInterface {
  const QorInterfaceDescription* description;
  PyTypeObject* type;
  PyObject* members;
  std::deque<Member> store;
};

struct AutomationObject {
  PyObject_HEAD QorBaseUnknown* object;
  PythonInterface* itf;  // null for an object of an interface without a description
};

// obj.Method: the object and the member, called as obj.Method(...).
struct BoundMethod {
  PyObject_HEAD PyObject* self;
  PyObject* name;
  Member member;
  vectorcallfunc vectorcall;
};

// A loop's state: the collection's enumerator, or a text stream whose lines it reads.
struct Enumerator {
  PyObject_HEAD QorBaseUnknown* source;  // null once the end was reached
  PyObject* collection;                  // for messages
  bool lines;                            // `source` is a QorIATextStream
};

PyTypeObject* objectType = nullptr;
PyTypeObject* methodType = nullptr;
PyTypeObject* enumeratorType = nullptr;
PyObject* moduleObject = nullptr;

// The interfaces by description, and by the class name that objects' IsA gives (the same
// text each time, so its address finds it).
std::unordered_map<const QorInterfaceDescription*, PythonInterface*>& Interfaces() {
  static auto* interfaces =
      new std::unordered_map<const QorInterfaceDescription*, PythonInterface*>();
  return *interfaces;
}
std::unordered_map<const char*, PythonInterface*>& InterfacesByClass() {
  static auto* byClass = new std::unordered_map<const char*, PythonInterface*>();
  return *byClass;
}

AutomationObject* AsObject(PyObject* value) { return reinterpret_cast<AutomationObject*>(value); }

bool IsObject(PyObject* value) { return PyObject_TypeCheck(value, objectType); }

// ---- Types of interfaces ----------------------------------------------------------------

PythonInterface* MakeInterface(const QorInterfaceDescription& description);

// The interface of objects of class `className`; null when it has no description (or
// memory ran out: the object is then of the base type).
PythonInterface* InterfaceOfClass(const char* className) {
  static const char* lastClass = nullptr;
  static PythonInterface* lastInterface = nullptr;
  if (className == lastClass) return lastInterface;
  auto& byClass = InterfacesByClass();
  auto found = byClass.find(className);
  PythonInterface* itf = nullptr;
  if (found != byClass.end()) {
    itf = found->second;
  } else if (const QorInterfaceDescription* description = QorFindInterfaceDescription(className)) {
    auto known = Interfaces().find(description);
    itf = known != Interfaces().end() ? known->second : MakeInterface(*description);
    if (!itf) {
      PyErr_Clear();
      return nullptr;
    }
    try {
      byClass.emplace(className, itf);
    } catch (const std::bad_alloc&) {
      return itf;
    }
  }
  lastClass = className;
  lastInterface = itf;
  return itf;
}

// ---- Members ----------------------------------------------------------------------------

// The member that `name` spells on `self`, from the interface's dict or resolved now;
// null with Python's error set when there is none. `site` is for the message.
const Member* FindMember(AutomationObject* self, PyObject* name, const QorPythonSite& site,
                         Member& undescribed) {
  PythonInterface* itf = self->itf;
  if (itf) {
    if (PyObject* known = PyDict_GetItemWithError(itf->members, name))
      return static_cast<const Member*>(PyCapsule_GetPointer(known, nullptr));
    if (PyErr_Occurred()) return nullptr;
  }
  Py_ssize_t length = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &length);
  DISPID id = DISPID_UNKNOWN;
  if (!text) {
    PyErr_Clear();
  } else {
    HRESULT rc = QorMemberId(self->object, text, static_cast<std::size_t>(length), id);
    if (rc == E_OUTOFMEMORY) {
      PyErr_NoMemory();
      return nullptr;
    }
    if (QorFailed(rc)) id = DISPID_UNKNOWN;
  }
  if (id == DISPID_UNKNOWN) {
    QorPythonRaiseUnknownName(site, itf ? itf->description : nullptr);
    return nullptr;
  }
  if (!itf) {
    undescribed = Member{id, nullptr, nullptr, nullptr};
    return &undescribed;
  }
  const QorInterfaceDescription& description = *itf->description;
  Member* member = nullptr;
  try {
    member =
        &itf->store.emplace_back(Member{id, QorFindOperation(description, id, DISPATCH_PROPERTYGET),
                                        QorFindOperation(description, id, DISPATCH_METHOD),
                                        QorFindOperation(description, id, DISPATCH_PROPERTYPUT)});
  } catch (const std::bad_alloc&) {
    {
      PyErr_NoMemory();
      return nullptr;
    }
  }
  PyObject* capsule = PyCapsule_New(member, nullptr, nullptr);
  if (!capsule || PyDict_SetItem(itf->members, name, capsule) != 0) {
    Py_XDECREF(capsule);
    return nullptr;
  }
  Py_DECREF(capsule);
  return member;
}

// The Python value of a successful call's result, or the raised failure.
PyObject* Result(const QorPythonSite& site, QorCallOutcome& outcome) {
  bool noUtf8 = false;
  PyObject* value = QorPythonFromVariant(outcome.result, noUtf8);
  if (value || !noUtf8) return value;
  std::snprintf(outcome.detail, sizeof outcome.detail, "%s", "the text has no UTF-8 form");
  return QorPythonRaiseFailure(site, outcome);
}

// Calls member `id` of the object with the Python `arguments` and gives its result (None
// for a put), or raises the failure. `op` is the operation reached, when known.
PyObject* CallOperation(const QorPythonSite& site, DISPID id, WORD flags,
                        const QorOperationDescription* op) {
  QorBaseUnknown* object = AsObject(site.receiver)->object;
  QorCallOutcome outcome;
  outcome.op = op;
  const int count = static_cast<int>(site.count);
  QorArgumentBlock block;
  VARIANT* arguments = block.Reserve(count);
  if (!arguments) return PyErr_NoMemory();
  const bool described = op && count <= op->inputCount;
  // Reverse order: the last argument comes first in the block.
  for (int i = 0; i < count; ++i) {
    const QorParameterDescription* parameter = described ? &op->parameters[i] : nullptr;
    QorPythonConverted converted =
        QorPythonToVariant(site.arguments[i], parameter, arguments[count - 1 - i]);
    if (converted != QorPythonConverted::Value) {
      for (int j = 0; j < i; ++j) QorVariantClear(arguments[count - 1 - j]);
      if (converted == QorPythonConverted::OutOfMemory) return PyErr_NoMemory();
      return QorPythonRaiseRefusal(site, op ? op : QorOperationOf(object, id, flags), i + 1,
                                   converted);
    }
  }
  QorInvokeWith(object, id, flags, arguments, count, outcome);
  for (int i = 0; i < count; ++i) QorVariantClear(arguments[i]);
  if (QorFailed(outcome.rc)) {
    if (!outcome.op) outcome.op = QorOperationOf(object, id, flags);
    return QorPythonRaiseFailure(site, outcome);
  }
  if (flags == DISPATCH_PROPERTYPUT) {
    QorVariantClear(outcome.result);
    Py_RETURN_NONE;
  }
  return Result(site, outcome);
}

// Reads the property of `member`: what every obj.Name of a loop does.
PyObject* GetProperty(PyObject* self, const char* name, const Member& member) {
  QorCallOutcome outcome;
  outcome.op = member.get;
  QorInvokeWith(AsObject(self)->object, member.id, DISPATCH_PROPERTYGET, nullptr, 0, outcome);
  const QorPythonSite site{QorCallForm::Get, name, self, nullptr, 0};
  if (QorFailed(outcome.rc)) {
    if (!outcome.op)
      outcome.op = QorOperationOf(AsObject(self)->object, member.id, DISPATCH_PROPERTYGET);
    return QorPythonRaiseFailure(site, outcome);
  }
  return Result(site, outcome);
}

PyObject* BindMethod(PyObject* self, PyObject* name, const Member& member);

// Member names starting with two underscores are Python's own (__class__, __doc__): they
// go to the generic lookup first, which also finds the types' methods.
bool PythonsOwn(PyObject* name) {
  return PyUnicode_GET_LENGTH(name) > 1 && PyUnicode_READ_CHAR(name, 0) == '_' &&
         PyUnicode_READ_CHAR(name, 1) == '_';
}

PyObject* ObjectGetAttr(PyObject* selfObject, PyObject* name) {
  AutomationObject* self = AsObject(selfObject);
  if (!PyUnicode_Check(name) || PythonsOwn(name)) return PyObject_GenericGetAttr(selfObject, name);
  // Most often the name is one read before on the object's interface.
  if (PythonInterface* itf = self->itf) {
    if (PyObject* known = PyDict_GetItemWithError(itf->members, name)) {
      const auto* member = static_cast<const Member*>(PyCapsule_GetPointer(known, nullptr));
      if (member->Method()) return BindMethod(selfObject, name, *member);
      return GetProperty(selfObject, PyUnicode_AsUTF8(name), *member);
    }
    if (PyErr_Occurred()) return nullptr;
  }
  const char* text = PyUnicode_AsUTF8(name);
  if (!text) return nullptr;
  const QorPythonSite site{QorCallForm::Get, text, selfObject, nullptr, 0};
  Member undescribed{};
  const Member* member = FindMember(self, name, site, undescribed);
  if (!member) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
    // A name of the type's own (a method of Object), else the member's message.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (PyObject* own = PyObject_GenericGetAttr(selfObject, name)) {
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(traceback);
      return own;
    }
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return nullptr;
  }
  if (self->itf) {
    if (member->Method()) return BindMethod(selfObject, name, *member);
    return GetProperty(selfObject, text, *member);
  }
  // Without a description, a property is read at once; anything else is a method.
  QorCallOutcome outcome;
  QorInvokeWith(self->object, member->id, DISPATCH_PROPERTYGET, nullptr, 0, outcome);
  if (outcome.rc == DISP_E_MEMBERNOTFOUND) return BindMethod(selfObject, name, *member);
  if (QorFailed(outcome.rc)) return QorPythonRaiseFailure(site, outcome);
  return Result(site, outcome);
}

int ObjectSetAttr(PyObject* selfObject, PyObject* name, PyObject* value) {
  AutomationObject* self = AsObject(selfObject);
  if (!PyUnicode_Check(name)) return PyObject_GenericSetAttr(selfObject, name, value);
  const char* text = PyUnicode_AsUTF8(name);
  if (!text) return -1;
  PyObject* arguments[1] = {value};
  const QorPythonSite site{QorCallForm::Put, text, selfObject, arguments, value ? 1 : 0};
  if (!value) {
    QorPythonRaiseMisuse(site, PyExc_AttributeError, "a member cannot be deleted");
    return -1;
  }
  Member undescribed{};
  const Member* member = FindMember(self, name, site, undescribed);
  if (!member) return -1;
  if (self->itf && !member->put) {
    // What the call would refuse as a missing member, said as what it is.
    QorCallOutcome outcome;
    outcome.rc = DISP_E_MEMBERNOTFOUND;
    outcome.op = member->get ? member->get : member->call;
    std::snprintf(outcome.description, sizeof outcome.description,
                  member->get ? "%s is a read-only property" : "%s is a method, not a property",
                  text);
    QorPythonRaiseFailure(site, outcome, PyExc_AttributeError);
    return -1;
  }
  PyObject* result = CallOperation(site, member->id, DISPATCH_PROPERTYPUT, member->put);
  if (!result) return -1;
  Py_DECREF(result);
  return 0;
}

// ---- Bound methods -----------------------------------------------------------------------

PyObject* MethodVectorcall(PyObject* callable, PyObject* const* arguments, std::size_t nargsf,
                           PyObject* keywords) {
  auto* method = reinterpret_cast<BoundMethod*>(callable);
  const char* name = PyUnicode_AsUTF8(method->name);
  if (!name) return nullptr;
  const QorPythonSite site{QorCallForm::Method, name, method->self, arguments,
                           PyVectorcall_NARGS(nargsf)};
  if (keywords && PyTuple_GET_SIZE(keywords) > 0)
    return QorPythonRaiseMisuse(site, PyExc_TypeError,
                                "takes its arguments by position, not by keyword");
  return CallOperation(site, method->member.id, DISPATCH_METHOD, method->member.call);
}

PyObject* BindMethod(PyObject* self, PyObject* name, const Member& member) {
  BoundMethod* method = PyObject_New(BoundMethod, methodType);
  if (!method) return nullptr;
  Py_INCREF(self);
  Py_INCREF(name);
  method->self = self;
  method->name = name;
  method->member = member;
  method->vectorcall = &MethodVectorcall;
  return reinterpret_cast<PyObject*>(method);
}

void MethodDealloc(PyObject* value) {
  auto* method = reinterpret_cast<BoundMethod*>(value);
  PyTypeObject* type = Py_TYPE(value);
  Py_CLEAR(method->self);
  Py_CLEAR(method->name);
  type->tp_free(value);
  Py_DECREF(type);
}

PyObject* MethodRepr(PyObject* value) {
  auto* method = reinterpret_cast<BoundMethod*>(value);
  return PyUnicode_FromFormat("<method %U of %R>", method->name, method->self);
}

// help(obj.Method) and obj.Method.__doc__: the operation's line of the interface's table.
PyObject* MethodDoc(PyObject* value, void*) {
  auto* method = reinterpret_cast<BoundMethod*>(value);
  AutomationObject* self = AsObject(method->self);
  if (!self->itf || !method->member.call) Py_RETURN_NONE;
  try {
    const std::string table = QorInterfaceHelp(*self->itf->description, QorScriptLanguage::Python);
    const std::string call = std::string("obj.") + method->member.call->memberName + "(";
    const std::size_t at = table.find(call);
    if (at == std::string::npos) Py_RETURN_NONE;
    std::size_t begin = table.rfind('\n', at) + 1;
    std::size_t end = table.find('\n', at);
    // The parameters' notes follow on lines of their own, indented.
    while (end != std::string::npos && table.compare(end + 1, 11, std::string(11, ' ')) == 0)
      end = table.find('\n', end + 1);
    return PyUnicode_FromString(table.substr(begin, end - begin).c_str());
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

// ---- Collections ------------------------------------------------------------------------

Py_ssize_t ObjectLength(PyObject* self) {
  const QorPythonSite site{QorCallForm::Len, "Count", self, nullptr, 0};
  DISPID id = DISPID_UNKNOWN;
  if (QorFailed(QorMemberId(AsObject(self)->object, "Count", 5, id))) {
    PyErr_Format(PyExc_TypeError, "object of type '%s' has no len() (it has no Count)",
                 Py_TYPE(self)->tp_name);
    return -1;
  }
  PyObject* count = CallOperation(site, id, DISPATCH_PROPERTYGET, nullptr);
  if (!count) return -1;
  const Py_ssize_t length = PyLong_Check(count) ? PyLong_AsSsize_t(count) : -1;
  Py_DECREF(count);
  if (length < 0 && !PyErr_Occurred())
    PyErr_SetString(PyExc_TypeError, "Count is not a number of items");
  return length;
}

// coll[i] is refused: a 0-based index would make one line mean another file in Python
// than in Lua.
PyObject* ObjectSubscript(PyObject* self, PyObject* key) {
  PyObject* arguments[1] = {key};
  const QorPythonSite site{QorCallForm::Item, nullptr, self, arguments, 1};
  return QorPythonRaiseMisuse(
      site, PyExc_TypeError,
      "a collection takes no index: use coll.Item(i), which counts from 1 as in Lua, or "
      "list(coll)[i], which counts from 0");
}

// A new loop over `source` (whose reference it takes over), for messages about `collection`.
PyObject* NewLoop(PyObject* collection, QorBaseUnknown* source, bool lines) {
  Enumerator* iterator = PyObject_New(Enumerator, enumeratorType);
  if (!iterator) {
    source->Release();
    return nullptr;
  }
  iterator->source = source;
  iterator->lines = lines;
  Py_INCREF(collection);
  iterator->collection = collection;
  return reinterpret_cast<PyObject*>(iterator);
}

// for x in coll: one pass of the collection's enumerator. for line in stream: its lines, as a
// Python file gives them (without their line ends), one early-bound ReadLine each.
PyObject* ObjectIterate(PyObject* self) {
  QorBaseUnknown* collection = AsObject(self)->object;
  const QorPythonSite site{QorCallForm::Iter, nullptr, self, nullptr, 0};
  QorCallOutcome outcome;
  QorInvokeWith(collection, DISPID_NEWENUM, kQorMethodOrGet, nullptr, 0, outcome);
  if (outcome.rc == DISP_E_MEMBERNOTFOUND || outcome.rc == DISP_E_UNKNOWNNAME) {
    void* stream = nullptr;
    if (QorSucceeded(collection->QueryInterface(IID_QorIATextStream, &stream)) && stream)
      return NewLoop(self, static_cast<QorBaseUnknown*>(stream), true);
    PyErr_Format(PyExc_TypeError, "'%s' object is not iterable (it has no enumerator)",
                 Py_TYPE(self)->tp_name);
    return nullptr;
  }
  IEnumVARIANT* enumerator = QorTakeEnumerator(collection, outcome);
  if (!enumerator) return QorPythonRaiseFailure(site, outcome);
  return NewLoop(self, enumerator, false);
}

void ReleaseEnumerator(Enumerator* iterator) {
  if (QorBaseUnknown* source = iterator->source) {
    iterator->source = nullptr;
    source->Release();
  }
}

// The next line of a stream; at its end the stream is given back at once.
PyObject* NextLine(Enumerator* iterator) {
  auto* stream = static_cast<QorIATextStream*>(iterator->source);
  QorCallOutcome outcome;
  outcome.result.vt = VT_BSTR;
  outcome.result.bstrVal = nullptr;
  QorClearErrorDescription();
  outcome.rc = stream->ReadLine(outcome.result.bstrVal);
  if (outcome.rc == E_HANDLE_EOF) {
    QorVariantClear(outcome.result);
    ReleaseEnumerator(iterator);
    return nullptr;
  }
  const QorPythonSite site{QorCallForm::Next, "ReadLine", iterator->collection, nullptr, 0};
  if (QorFailed(outcome.rc)) {
    QorTakeFailureRecord(outcome);
    return QorPythonRaiseFailure(site, outcome);
  }
  return Result(site, outcome);
}

// The next item; at the end the enumerator is given back at once.
PyObject* EnumeratorNext(PyObject* value) {
  auto* iterator = reinterpret_cast<Enumerator*>(value);
  if (!iterator->source) return nullptr;
  if (iterator->lines) return NextLine(iterator);
  QorCallOutcome outcome;
  ULONG fetched = 0;
  outcome.rc = static_cast<IEnumVARIANT*>(iterator->source)->Next(1, &outcome.result, &fetched);
  if (QorFailed(outcome.rc)) {
    const QorPythonSite site{QorCallForm::Next, nullptr, iterator->collection, nullptr, 0};
    return QorPythonRaiseFailure(site, outcome);
  }
  if (fetched == 0) {
    ReleaseEnumerator(iterator);
    return nullptr;
  }
  bool noUtf8 = false;
  PyObject* item = QorPythonFromVariant(outcome.result, noUtf8);
  if (!item && noUtf8) {
    const QorPythonSite site{QorCallForm::Next, nullptr, iterator->collection, nullptr, 0};
    std::snprintf(outcome.detail, sizeof outcome.detail, "%s", "the text has no UTF-8 form");
    return QorPythonRaiseFailure(site, outcome);
  }
  return item;
}

void EnumeratorDealloc(PyObject* value) {
  auto* iterator = reinterpret_cast<Enumerator*>(value);
  PyTypeObject* type = Py_TYPE(value);
  ReleaseEnumerator(iterator);
  Py_CLEAR(iterator->collection);
  type->tp_free(value);
  Py_DECREF(type);
}

// ---- Identity, text, dir, context manager -----------------------------------------------

void ObjectDealloc(PyObject* value) {
  PyTypeObject* type = Py_TYPE(value);
  if (QorBaseUnknown* object = AsObject(value)->object) {
    AsObject(value)->object = nullptr;
    object->Release();
  }
  type->tp_free(value);
  Py_DECREF(type);
}

// Two values are equal when the same object is behind them, as `==` in Lua.
PyObject* ObjectCompare(PyObject* a, PyObject* b, int op) {
  if ((op != Py_EQ && op != Py_NE) || !IsObject(a) || !IsObject(b)) Py_RETURN_NOTIMPLEMENTED;
  const bool same = AsObject(a)->object->IsEqual(AsObject(b)->object);
  return PyBool_FromLong(same == (op == Py_EQ));
}

Py_hash_t ObjectHash(PyObject* value) {
  const auto address = reinterpret_cast<std::uintptr_t>(AsObject(value)->object->GetImpl(0));
  // The low bits of an address are its alignment's.
  auto hash = static_cast<Py_hash_t>((address >> 4) | (address << (8 * sizeof address - 4)));
  return hash == -1 ? -2 : hash;
}

// Any object is true: a null result is None.
int ObjectBool(PyObject*) { return 1; }

// <zandrel.QorIAFile "/tmp/a.txt">, or <zandrel.QorIAFiles at 0x...> without a Path.
PyObject* ObjectRepr(PyObject* self) {
  QorBaseUnknown* object = AsObject(self)->object;
  DISPID id = DISPID_UNKNOWN;
  if (QorSucceeded(QorMemberId(object, "Path", 4, id))) {
    QorCallOutcome outcome;
    QorInvokeWith(object, id, DISPATCH_PROPERTYGET, nullptr, 0, outcome);
    if (QorSucceeded(outcome.rc) && outcome.result.vt == VT_BSTR) {
      bool noUtf8 = false;
      PyObject* path = QorPythonFromVariant(outcome.result, noUtf8);
      if (path) {
        PyObject* text = PyUnicode_FromFormat("<%s %R>", Py_TYPE(self)->tp_name, path);
        Py_DECREF(path);
        return text;
      }
      PyErr_Clear();
    }
    QorVariantClear(outcome.result);
  }
  return PyUnicode_FromFormat("<%s at %p>", Py_TYPE(self)->tp_name,
                              static_cast<void*>(object->GetImpl(0)));
}

// dir(obj): the interface's members, as the REPL completes them.
PyObject* ObjectDir(PyObject* self, PyObject*) {
  PythonInterface* itf = AsObject(self)->itf;
  PyObject* names = PyList_New(0);
  if (!names || !itf) return names;
  const QorInterfaceDescription& description = *itf->description;
  for (int i = 0; i < description.operationCount; ++i) {
    const QorOperationDescription& op = description.operations[i];
    if (op.memberId == DISPID_NEWENUM) continue;
    PyObject* name = PyUnicode_FromString(op.memberName);
    const int present = name ? PySequence_Contains(names, name) : -1;
    if (present < 0 || (!present && PyList_Append(names, name) != 0)) {
      Py_XDECREF(name);
      Py_DECREF(names);
      return nullptr;
    }
    Py_DECREF(name);
  }
  return names;
}

// `with stream as s:` closes it at the end, as a Python file does; only objects with a
// Close take part.
PyObject* FindClose(PyObject* self) {
  PyObject* close = PyObject_GetAttrString(self, "Close");
  if (!close) {
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError,
                   "'%s' object does not support the context manager protocol (it has no "
                   "Close)",
                   Py_TYPE(self)->tp_name);
    }
    return nullptr;
  }
  return close;
}

PyObject* ObjectEnter(PyObject* self, PyObject*) {
  PyObject* close = FindClose(self);
  if (!close) return nullptr;
  Py_DECREF(close);
  Py_INCREF(self);
  return self;
}

PyObject* ObjectExit(PyObject* self, PyObject* const*, Py_ssize_t) {
  PyObject* close = FindClose(self);
  if (!close) return nullptr;
  PyObject* result = PyObject_CallNoArgs(close);
  Py_DECREF(close);
  if (!result) return nullptr;
  Py_DECREF(result);
  Py_RETURN_FALSE;
}

PyMethodDef objectMethods[] = {
    {"__dir__", &ObjectDir, METH_NOARGS, "The members of the object's interface."},
    {"__enter__", &ObjectEnter, METH_NOARGS, "The object itself, closed by __exit__."},
    {"__exit__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&ObjectExit)),
     METH_FASTCALL, "Closes the object (its Close)."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot objectSlots[] = {
    {Py_tp_doc, const_cast<char*>("An automation object of the Zandrel module, driven by name.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&ObjectDealloc)},
    {Py_tp_getattro, reinterpret_cast<void*>(&ObjectGetAttr)},
    {Py_tp_setattro, reinterpret_cast<void*>(&ObjectSetAttr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&ObjectCompare)},
    {Py_tp_hash, reinterpret_cast<void*>(&ObjectHash)},
    {Py_tp_repr, reinterpret_cast<void*>(&ObjectRepr)},
    {Py_tp_iter, reinterpret_cast<void*>(&ObjectIterate)},
    {Py_mp_length, reinterpret_cast<void*>(&ObjectLength)},
    {Py_mp_subscript, reinterpret_cast<void*>(&ObjectSubscript)},
    {Py_nb_bool, reinterpret_cast<void*>(&ObjectBool)},
    {Py_tp_methods, objectMethods},
    {0, nullptr}};

PyType_Spec objectSpec = {
    "zandrel.Object", sizeof(AutomationObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, objectSlots};

PyMemberDef methodMembers[] = {
    {"__self__", T_OBJECT, offsetof(BoundMethod, self), READONLY, "The object called."},
    {"__name__", T_OBJECT, offsetof(BoundMethod, name), READONLY, "The member's name."},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(BoundMethod, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef methodGetSet[] = {{"__doc__", &MethodDoc, nullptr, nullptr, nullptr},
                              {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot methodSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(&MethodDealloc)},
                             {Py_tp_call, reinterpret_cast<void*>(&PyVectorcall_Call)},
                             {Py_tp_repr, reinterpret_cast<void*>(&MethodRepr)},
                             {Py_tp_members, methodMembers},
                             {Py_tp_getset, methodGetSet},
                             {0, nullptr}};

PyType_Spec methodSpec = {
    "zandrel.Method", sizeof(BoundMethod), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    methodSlots};

PyType_Slot enumeratorSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(&EnumeratorDealloc)},
                                 {Py_tp_iter, reinterpret_cast<void*>(&PyObject_SelfIter)},
                                 {Py_tp_iternext, reinterpret_cast<void*>(&EnumeratorNext)},
                                 {0, nullptr}};

PyType_Spec enumeratorSpec = {"zandrel.Enumerator", sizeof(Enumerator), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                              enumeratorSlots};

// The type of an interface: zandrel.<name>, documented by its operation table.
PythonInterface* MakeInterface(const QorInterfaceDescription& description) {
  std::string name, doc;
  try {
    name = std::string("zandrel.") + description.name;
    doc = QorInterfaceHelp(description, QorScriptLanguage::Python);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return nullptr;
  }
  PyType_Slot slots[] = {{Py_tp_doc, doc.data()}, {0, nullptr}};
  PyType_Spec spec = {name.c_str(), 0, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                      slots};
  PyObject* bases = PyTuple_Pack(1, objectType);
  PyObject* type = bases ? PyType_FromModuleAndSpec(moduleObject, &spec, bases) : nullptr;
  Py_XDECREF(bases);
  PyObject* members = type ? PyDict_New() : nullptr;
  PythonInterface* itf = members ? new (std::nothrow) PythonInterface{} : nullptr;
  if (!itf) {
    if (members) PyErr_NoMemory();
    Py_XDECREF(members);
    Py_XDECREF(type);
    return nullptr;
  }
  itf->description = &description;
  itf->type = reinterpret_cast<PyTypeObject*>(type);
  itf->members = members;
  try {
    Interfaces().emplace(&description, itf);
  } catch (const std::bad_alloc&) {
  }
  // The module names it, for isinstance and the stub's classes.
  if (moduleObject) PyModule_AddObjectRef(moduleObject, description.name, type);
  return itf;
}

PyTypeObject* MakeType(PyType_Spec& spec, PyObject* base = nullptr) {
  PyObject* bases = base ? PyTuple_Pack(1, base) : nullptr;
  if (base && !bases) return nullptr;
  PyObject* type = PyType_FromModuleAndSpec(moduleObject, &spec, bases);
  Py_XDECREF(bases);
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace

bool QorPythonAddTypes(PyObject* module) {
  moduleObject = module;
  objectType = MakeType(objectSpec);
  methodType = objectType ? MakeType(methodSpec) : nullptr;
  enumeratorType = methodType ? MakeType(enumeratorSpec) : nullptr;
  if (!enumeratorType) return false;
  if (PyModule_AddObjectRef(module, "Object", reinterpret_cast<PyObject*>(objectType)) != 0)
    return false;
  for (int i = 0; const QorInterfaceDescription* description = QorInterfaceDescriptionAt(i); ++i)
    if (!Interfaces().count(description) && !MakeInterface(*description)) return false;
  return true;
}

PyObject* QorPythonWrap(QorBaseUnknown* object) {
  if (!object) Py_RETURN_NONE;
  PythonInterface* itf = InterfaceOfClass(object->IsA());
  PyTypeObject* type = itf ? itf->type : objectType;
  AutomationObject* value = PyObject_New(AutomationObject, type);
  if (!value) {
    object->Release();
    return nullptr;
  }
  value->object = object;
  value->itf = itf;
  return reinterpret_cast<PyObject*>(value);
}

QorBaseUnknown* QorPythonToObject(PyObject* value) {
  return objectType && IsObject(value) ? AsObject(value)->object : nullptr;
}
