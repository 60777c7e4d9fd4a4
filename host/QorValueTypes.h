// The types of values that cross the automation boundary, described once for every script
// language: each row of QOR_VALUE_TYPES gives the C++ type the operations take, its
// parameter type, the variant type of its values, its name in the interface reference and
// what a type error says is wanted. A language binding makes its own row for each (how its
// values go to and from variants) by expanding the same list, so that a type without a row
// there fails the build.
#pragma once

#include <string>

#include "QorInterfaceDescription.h"
#include "QorVariant.h"

#define QOR_VALUE_TYPES(ROW)                                           \
  ROW(VARIANT_BOOL, Boolean, VT_BOOL, "Boolean", "a Boolean")          \
  ROW(std::int32_t, Integer, VT_I4, "Integer", "a 32-bit integer")     \
  ROW(std::int64_t, Integer64, VT_I8, "Integer64", "a 64-bit integer") \
  ROW(double, Double, VT_R8, "Double", "a number")                     \
  ROW(const BSTR&, String, VT_BSTR, "String", "a string")              \
  ROW(QorBaseDispatch*, Object, VT_DISPATCH, "Object", "an object")

struct QorValueType {
  QorParameterType type;
  VARTYPE vt;
  const char* name;    // as the interface reference writes it: "String"
  const char* wanted;  // as a type error says what is wanted: "a string"
  // An argument as a hooked call passes it (the address of the C++ value; an object as the
  // pointer itself), written as a script would write it.
  void (*show)(const void* argument, const QorParameterDescription& parameter, std::string& out);
};

// The number of rows, and the place of `type`'s row in QOR_VALUE_TYPES, the order that every
// binding's table of rows keeps too (-1 for a type without a row).
#define QOR_VALUE_TYPE_ONE(cpp, kind, vt, name, wanted) +1
inline constexpr int kQorValueTypeCount = 0 QOR_VALUE_TYPES(QOR_VALUE_TYPE_ONE);
#undef QOR_VALUE_TYPE_ONE
int QorValueTypeIndex(QorParameterType type);

const QorValueType& QorValueTypeOf(QorParameterType type);
// The row whose values have variant type `vt` (VT_UNKNOWN: Object's), null for none.
const QorValueType* QorValueTypeOfVariant(VARTYPE vt);

// What a parameter wants, in words: "a string", "a folder object".
std::string QorWantedText(const QorParameterDescription& parameter);
// An interface's name as words: "QorIATextStream" gives "a text stream object".
std::string QorInterfaceWords(const char* name);
