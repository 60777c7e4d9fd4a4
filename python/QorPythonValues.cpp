#include "QorPythonValues.h"

#include <cstdint>
#include <limits>

#include "QorBSTR.h"
#include "QorInterfaceDescription.h"
#include "QorLateBoundCall.h"
#include "QorPythonObjects.h"
#include "QorUnicodeString.h"
#include "QorValueTypes.h"

namespace {

// A new automation string from a str: ASCII directly from its characters, the rest through
// its UTF-8 bytes (escapes kept). Null with `converted` set when there is none.
BSTR StringOfText(PyObject* text, QorPythonConverted& converted) {
  if (PyUnicode_IS_ASCII(text)) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    if (length > std::numeric_limits<std::int32_t>::max()) {
      converted = QorPythonConverted::OutOfRange;
      return nullptr;
    }
    const auto* bytes = static_cast<const unsigned char*>(PyUnicode_DATA(text));
    BSTR wide = QorAllocStringUnfilled(static_cast<std::uint32_t>(length));
    if (!wide) {
      converted = QorPythonConverted::OutOfMemory;
      return nullptr;
    }
    for (Py_ssize_t i = 0; i < length; ++i) wide[i] = bytes[i];
    return wide;
  }
  std::string narrow;
  if (!QorPythonNarrowOfText(text, narrow)) {
    converted = QorPythonConverted::NoUtf8;
    return nullptr;
  }
  BSTR wide = QorNarrowToBSTR(narrow.data(), narrow.size());
  if (!wide) converted = QorPythonConverted::OutOfMemory;
  return wide;
}

// Each value type's Python values, as the described calls take them (None is no value of
// any type). A Boolean is a bool; the integer types take an int in their range (an integral
// float too, which the call takes or refuses), a Double an int or a float; a String a str,
// bytes (os.fsencode's) or an os.PathLike; an Object an object of the module's.

QorPythonConverted TakeBoolean(PyObject* value, VARIANT& out) {
  if (!PyBool_Check(value)) return QorPythonConverted::WrongType;
  out.vt = VT_BOOL;
  out.boolVal = value == Py_True ? VARIANT_TRUE : VARIANT_FALSE;
  return QorPythonConverted::Value;
}

// An int in the range of `bits` bits, in the smallest variant that holds it.
QorPythonConverted TakeInt(PyObject* value, VARIANT& out, int bits) {
  if (PyFloat_Check(value)) {
    out.vt = VT_R8;
    out.dblVal = PyFloat_AS_DOUBLE(value);
    return QorPythonConverted::Value;
  }
  if (!PyLong_Check(value) || PyBool_Check(value)) return QorPythonConverted::WrongType;
  int overflow = 0;
  const long long integer = PyLong_AsLongLongAndOverflow(value, &overflow);
  const bool narrow = integer >= std::numeric_limits<std::int32_t>::min() &&
                      integer <= std::numeric_limits<std::int32_t>::max();
  if (overflow || (!narrow && bits == 32)) return QorPythonConverted::OutOfRange;
  QorIntegerArgument(integer, out);
  return QorPythonConverted::Value;
}

QorPythonConverted TakeInteger(PyObject* value, VARIANT& out) { return TakeInt(value, out, 32); }
QorPythonConverted TakeInteger64(PyObject* value, VARIANT& out) { return TakeInt(value, out, 64); }

QorPythonConverted TakeDouble(PyObject* value, VARIANT& out) {
  if (PyBool_Check(value) || (!PyFloat_Check(value) && !PyLong_Check(value)))
    return QorPythonConverted::WrongType;
  const double number = PyFloat_AsDouble(value);
  if (number == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return QorPythonConverted::OutOfRange;
  }
  out.vt = VT_R8;
  out.dblVal = number;
  return QorPythonConverted::Value;
}

QorPythonConverted TakeString(PyObject* value, VARIANT& out) {
  if (!PyUnicode_Check(value) && !PyBytes_Check(value) &&
      (QorPythonToObject(value) || !PyObject_HasAttrString(value, "__fspath__")))
    return QorPythonConverted::WrongType;
  PyObject* path = PyOS_FSPath(value);
  if (!path) {
    PyErr_Clear();
    return QorPythonConverted::WrongType;
  }
  QorPythonConverted converted = QorPythonConverted::Value;
  if (PyUnicode_Check(path)) {
    out.bstrVal = StringOfText(path, converted);
  } else {
    out.bstrVal =
        QorNarrowToBSTR(PyBytes_AS_STRING(path), static_cast<std::size_t>(PyBytes_GET_SIZE(path)));
    if (!out.bstrVal) converted = QorPythonConverted::OutOfMemory;
  }
  Py_DECREF(path);
  if (out.bstrVal) out.vt = VT_BSTR;
  return converted;
}

QorPythonConverted TakeObject(PyObject* value, VARIANT& out) {
  QorBaseUnknown* object = QorPythonToObject(value);
  if (!object) return QorPythonConverted::WrongType;
  QorObjectArgument(object, out);
  return QorPythonConverted::Value;
}

using Take = QorPythonConverted (*)(PyObject* value, VARIANT& out);

// The taking of each value type of QOR_VALUE_TYPES (QorValueTypes.h), in its order: a type
// without its function here fails the build.
#define QOR_ROW(cpp, kind, vt, name, wanted) &Take##kind,
const Take kTakes[kQorValueTypeCount] = {QOR_VALUE_TYPES(QOR_ROW)};
#undef QOR_ROW

QorPythonConverted TakeFor(QorParameterType type, PyObject* value, VARIANT& out) {
  const int index = QorValueTypeIndex(type);
  return index < 0 ? QorPythonConverted::WrongType : kTakes[index](value, out);
}

}  // namespace

bool QorPythonNarrowOfText(PyObject* text, std::string& out) {
  PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-8", "surrogateescape");
  if (!bytes) {
    PyErr_Clear();
    return false;
  }
  out.assign(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return true;
}

PyObject* QorPythonTextFromNarrow(const char* text, std::size_t length) {
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(length), "surrogateescape");
}

QorPythonConverted QorPythonToVariant(PyObject* value, const QorParameterDescription* parameter,
                                      VARIANT& out) {
  QorVariantInit(out);
  if (parameter) return TakeFor(parameter->type, value, out);
  // Without a description, by the value's own type; None is the empty variant.
  if (value == Py_None) return QorPythonConverted::Value;
  if (PyBool_Check(value)) return TakeBoolean(value, out);
  if (PyLong_Check(value)) return TakeInteger64(value, out);
  if (PyFloat_Check(value)) return TakeDouble(value, out);
  if (QorPythonToObject(value)) return TakeObject(value, out);
  return TakeString(value, out);
}

PyObject* QorPythonFromVariant(VARIANT& value, bool& noUtf8) {
  noUtf8 = false;
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
      Py_RETURN_NONE;
    case VT_BOOL:
      return PyBool_FromLong(value.boolVal != 0);
    case VT_I2:
      return PyLong_FromLong(value.iVal);
    case VT_I4:
      return PyLong_FromLong(value.lVal);
    case VT_I8:
      return PyLong_FromLongLong(value.llVal);
    case VT_R8:
      return PyFloat_FromDouble(value.dblVal);
    case VT_BSTR: {
      const std::uint32_t length = QorStringLength(value.bstrVal);
      const OLECHAR* units = value.bstrVal;
      OLECHAR widest = 0;
      for (std::uint32_t i = 0; i < length; ++i) widest |= units[i];
      PyObject* text = nullptr;
      if (widest < 0x80) {
        // Names and paths are mostly ASCII: their characters are copied as they are.
        text = PyUnicode_New(length, 127);
        if (text) {
          auto* bytes = static_cast<unsigned char*>(PyUnicode_DATA(text));
          for (std::uint32_t i = 0; i < length; ++i)
            bytes[i] = static_cast<unsigned char>(units[i]);
        }
      } else {
        std::string narrow;
        try {
          if (!QorWideToNarrow(units, length, narrow)) {
            noUtf8 = true;
            QorVariantClear(value);
            return nullptr;
          }
        } catch (const std::bad_alloc&) {
          QorVariantClear(value);
          return PyErr_NoMemory();
        }
        text = QorPythonTextFromNarrow(narrow.data(), narrow.size());
      }
      QorVariantClear(value);
      return text;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      QorBaseUnknown* object = value.vt == VT_DISPATCH ? value.pdispVal : value.punkVal;
      QorVariantInit(value);
      return QorPythonWrap(object);
    }
    case VT_ERROR:
      break;
  }
  const int type = value.vt;
  QorVariantClear(value);
  PyErr_Format(PyExc_TypeError, "a result of variant type %d has no Python form", type);
  return nullptr;
}
