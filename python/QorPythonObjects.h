// Automation objects as Python values. Every call goes through late-bound dispatch
// (GetIDsOfNames, Invoke), as the Lua host drives the objects:
//
//   obj.Name            property get          obj.Name = "x"     property put
//   obj.GetFolder(p)    method call           len(coll)          Count
//   for x in coll       one pass of _NewEnum  coll.Item(i)       from 1, as in Lua
//   a == b, hash(a)     the object behind     with s: ...        closes s at the end
//
// Names match without regard to letter case. Each interface with a description has a type
// of its own (zandrel.QorIAFile), whose documentation is the interface's operation table;
// objects of other interfaces are of the base type zandrel.Object. Each Python value holds
// one reference, given back when the value goes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

class QorBaseUnknown;

// Makes the types and adds them to `module`; false with Python's error set.
bool QorPythonAddTypes(PyObject* module);
// A new Python value for `object` (None for null), taking over the caller's reference; null
// with Python's error set when memory runs out, the reference then given back.
PyObject* QorPythonWrap(QorBaseUnknown* object);
// The automation object of `value`, or null when it is none.
QorBaseUnknown* QorPythonToObject(PyObject* value);
