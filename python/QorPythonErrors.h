// The failures of calls from Python. A failed call raises zandrel.Error (an OSError) whose
// text is the Lua host's for the same failure, with the call as the Python script wrote it:
//   list.py:7: fs.GetFolder("/no/such"): 0x80004005 unspecified failure (zandrel: ...)
// and whose attributes carry its parts: code (the result code, unsigned; None when the
// module refused the call itself), call, arguments, path (the one the failing operation
// named, else the object's Path) and reason. An argument that has
// no form the operation takes raises TypeError naming it (OverflowError for an integer out
// of range), an unknown member AttributeError listing the close names.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "QorFailureText.h"
#include "QorLateBoundCall.h"
#include "QorPythonValues.h"

// A call as the Python script wrote it, for the message of its failure: `f.Size`,
// `f.Name = "x"`, `fs.GetFolder("/x")`, `files[1]` (refused), `len(files)`, `iter(files)`,
// the next item of a loop.
struct QorPythonSite {
  QorCallForm form;
  const char* member;          // as the script wrote it; null for the forms without one
  PyObject* receiver;          // the object called, or null
  PyObject* const* arguments;  // the arguments, in script order
  Py_ssize_t count;
};

// Makes zandrel.Error and adds it to `module`; false with Python's error set.
bool QorPythonAddError(PyObject* module);
// Raises the failure of a call as zandrel.Error, or as `type` with the same text; returns
// null. Clears the outcome's result.
PyObject* QorPythonRaiseFailure(const QorPythonSite& site, QorCallOutcome& outcome,
                                PyObject* type = nullptr);
// Raises the refusal of argument `argument` (1-based) before the call; returns null.
PyObject* QorPythonRaiseRefusal(const QorPythonSite& site, const QorOperationDescription* op,
                                int argument, QorPythonConverted why);
// Raises AttributeError for the unknown member that `site` names, listing the names of
// `description` (may be null) that are close to it; returns null.
PyObject* QorPythonRaiseUnknownName(const QorPythonSite& site,
                                    const QorInterfaceDescription* description);
// Raises `type` with the call as written followed by `why`; returns null.
PyObject* QorPythonRaiseMisuse(const QorPythonSite& site, PyObject* type, const char* why);
