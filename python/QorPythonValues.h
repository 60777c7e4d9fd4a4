// Python values as variant arguments and variant results as Python values. Booleans, integers
// (range-checked), floats, strings and objects map both ways; None is the empty variant and
// a null object. Strings are UTF-8 in the module's sense: a name's bytes that are not UTF-8
// travel as the lone surrogates U+DC80..U+DCFF, which is Python's "surrogateescape", so
// os.fsencode gives a name's bytes back and a str from os.fsdecode reaches the same file.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "QorVariant.h"

struct QorParameterDescription;

// How a Python value went into a variant.
enum class QorPythonConverted { Value, WrongType, OutOfRange, NoUtf8, OutOfMemory };

// `value` as the argument for `parameter` (null when the operation is not described): the
// variant owns what it holds. On anything but Value, `out` is empty and no Python error is
// set.
QorPythonConverted QorPythonToVariant(PyObject* value, const QorParameterDescription* parameter,
                                      VARIANT& out);
// A new Python value for `value`, taking over what it owns (cleared either way); null with
// Python's error set when it has no Python form (a text that has no UTF-8 form sets
// `noUtf8` and no error, for the caller's message).
PyObject* QorPythonFromVariant(VARIANT& value, bool& noUtf8);
// A str from UTF-8 bytes, with the escapes of surrogateescape for bytes that are not UTF-8.
PyObject* QorPythonTextFromNarrow(const char* text, std::size_t length);
// The UTF-8 bytes of a str (surrogateescape); false when it holds other lone surrogates.
// No Python error is left set.
bool QorPythonNarrowOfText(PyObject* text, std::string& out);
