// Lua values as automation arguments and automation results as Lua values, one row per type.
#include "QorLuaValues.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>

#include "QorBSTR.h"
#include "QorBaseDispatch.h"
#include "QorDescribeInterface.h"
#include "QorLuaAutomation.h"
#include "QorQuotedText.h"
#include "QorUnicodeString.h"

namespace qor_lua {

int PushStdString(lua_State* L) {
  const auto* text = static_cast<const std::string*>(lua_touserdata(L, 1));
  lua_pushlstring(L, text->data(), text->size());
  return 1;
}

namespace {

// The longest text, in units, that PushString converts on the stack.
constexpr std::size_t kShortText = 256;

// ---- Boolean: Lua's true and false only (Lua counts 0 as true, so no number is taken).

Taken TakeBoolean(lua_State* L, int index, VARIANT& value) {
  if (lua_type(L, index) != LUA_TBOOLEAN) return Taken::Mismatch;
  value.vt = VT_BOOL;
  value.boolVal = lua_toboolean(L, index) ? VARIANT_TRUE : VARIANT_FALSE;
  return Taken::Value;
}

Pushed PushBoolean(lua_State* L, VARIANT& value) {
  lua_pushboolean(L, value.boolVal != 0);
  return Pushed::Value;
}

void ShowBoolean(const void* argument, const QorParameterDescription&, std::string& out) {
  out += *static_cast<const VARIANT_BOOL*>(argument) ? "true" : "false";
}

// ---- Numbers: Integer (32 bits), Integer64 and Double take a Lua number, or a numeric
// string as Lua's own libraries do; an integer goes in the smallest variant that holds it, a
// float as a double, and the call refuses one its parameter cannot hold (with the reason).

Taken TakeNumber(lua_State* L, int index, VARIANT& value) {
  const int type = lua_type(L, index);
  if (type != LUA_TNUMBER && type != LUA_TSTRING) return Taken::Mismatch;
  int isInteger = 0;
  const lua_Integer integer = lua_tointegerx(L, index, &isInteger);
  if (isInteger && (type == LUA_TSTRING || lua_isinteger(L, index))) {
    if (integer >= std::numeric_limits<std::int32_t>::min() &&
        integer <= std::numeric_limits<std::int32_t>::max()) {
      value.vt = VT_I4;
      value.lVal = static_cast<std::int32_t>(integer);
    } else {
      value.vt = VT_I8;
      value.llVal = integer;
    }
    return Taken::Value;
  }
  int isNumber = 0;
  const lua_Number number = lua_tonumberx(L, index, &isNumber);
  if (!isNumber) return Taken::Mismatch;
  value.vt = VT_R8;
  value.dblVal = number;
  return Taken::Value;
}

Pushed PushInteger(lua_State* L, VARIANT& value) {
  lua_pushinteger(L, value.lVal);
  return Pushed::Value;
}

Pushed PushInteger64(lua_State* L, VARIANT& value) {
  lua_pushinteger(L, value.llVal);
  return Pushed::Value;
}

Pushed PushDouble(lua_State* L, VARIANT& value) {
  lua_pushnumber(L, value.dblVal);
  return Pushed::Value;
}

void ShowInteger(const void* argument, const QorParameterDescription&, std::string& out) {
  out += std::to_string(*static_cast<const std::int32_t*>(argument));
}

void ShowInteger64(const void* argument, const QorParameterDescription&, std::string& out) {
  out += std::to_string(*static_cast<const std::int64_t*>(argument));
}

void ShowDouble(const void* argument, const QorParameterDescription&, std::string& out) {
  char number[32];
  const double value = *static_cast<const double*>(argument);
  out.append(number, std::to_chars(number, number + sizeof number, value).ptr);
}

// ---- String: UTF-8 in Lua; a number is taken as Lua's tostring writes it.

Taken TakeString(lua_State* L, int index, VARIANT& value) {
  char number[64];
  std::size_t length = 0;
  const char* text = nullptr;
  if (lua_type(L, index) == LUA_TSTRING) {
    text = lua_tolstring(L, index, &length);
  } else if (lua_type(L, index) == LUA_TNUMBER) {
    length = NumberText(L, index, number, sizeof number);
    text = number;
  } else {
    return Taken::Mismatch;
  }
  value.bstrVal = QorNarrowToBSTR(text, length);
  if (!value.bstrVal) return Taken::OutOfMemory;
  value.vt = VT_BSTR;
  return Taken::Value;
}

Pushed PushString(lua_State* L, VARIANT& value) {
  // Most texts (names, paths) are short and plain: converted on the stack, and pushed
  // from there (a memory error's jump leaves nothing to destroy).
  const std::size_t length = QorStringLength(value.bstrVal);
  if (length <= kShortText) {
    char bytes[3 * kShortText + 4];
    std::size_t taken = 0, written = 0;
    if (QorWideToNarrowPiece(value.bstrVal, length, bytes, sizeof bytes, taken, written) &&
        taken == length) {
      QorVariantClear(value);
      lua_pushlstring(L, bytes, written);
      return Pushed::Value;
    }
  }
  bool narrow = false;
  // Kept from string to string, so that pushing one allocates only when it is the longest.
  thread_local std::string text;
  try {
    narrow = QorWideToNarrow(value.bstrVal, length, text);
  } catch (const std::bad_alloc&) {
    return Pushed::OutOfMemory;
  }
  if (!narrow) return Pushed::NoUtf8;
  QorVariantClear(value);
  // A long text's room is given back rather than kept for the rest of the run; the next
  // push gives it back when this one raises.
  if (text.capacity() > 65536) {
    std::string pushed;
    pushed.swap(text);
    lua_pushcfunction(L, &PushStdString);
    lua_pushlightuserdata(L, &pushed);
    return lua_pcall(L, 1, 1, 0) == LUA_OK ? Pushed::Value : Pushed::LuaError;
  }
  // Pushed without lua_pcall: the callers hold nothing that needs destroying, and the
  // text lives past a memory error's jump (it is the thread's, not this frame's).
  lua_pushlstring(L, text.data(), text.size());
  return Pushed::Value;
}

void ShowString(const void* argument, const QorParameterDescription&, std::string& out) {
  BSTR text = *static_cast<const BSTR*>(argument);
  std::string narrow;
  if (QorWideToNarrow(text, QorStringLength(text), narrow))
    QorAppendQuoted(out, narrow.data(), narrow.size());
  else
    out += "<text without UTF-8 form>";
}

// ---- Object: an automation object of the script's; the call asks it for the interface the
// parameter names.

Taken TakeObject(lua_State* L, int index, VARIANT& value) {
  QorBaseUnknown* object = ToObject(L, index);
  if (!object) return Taken::Mismatch;
  object->AddRef();
  if (auto* dispatch = dynamic_cast<QorBaseDispatch*>(object)) {
    value.vt = VT_DISPATCH;
    value.pdispVal = dispatch;
  } else {
    value.vt = VT_UNKNOWN;
    value.punkVal = object;
  }
  return Taken::Value;
}

Pushed PushObject(lua_State* L, VARIANT& value) {
  QorBaseUnknown* object = HeldObject(value);
  QorVariantInit(value);
  return QorLuaPushObject(L, object) == LUA_OK ? Pushed::Value : Pushed::LuaError;
}

void ShowObject(const void* argument, const QorParameterDescription& parameter, std::string& out) {
  out += argument ? parameter.interfaceName() : "nil";
}

// The rows: the C++ type an operation takes, its parameter type, the variant type of its
// values, its name in the interface reference, what a type error says is wanted, how a Lua
// value is taken for it, and how its values are pushed and shown (Push and Show of the last
// column).
#define QOR_LUA_VALUE_TYPES(ROW)                                                              \
  ROW(VARIANT_BOOL, Boolean, VT_BOOL, "Boolean", "a Boolean", TakeBoolean, Boolean)           \
  ROW(std::int32_t, Integer, VT_I4, "Integer", "a 32-bit integer", TakeNumber, Integer)       \
  ROW(std::int64_t, Integer64, VT_I8, "Integer64", "a 64-bit integer", TakeNumber, Integer64) \
  ROW(double, Double, VT_R8, "Double", "a number", TakeNumber, Double)                        \
  ROW(const BSTR&, String, VT_BSTR, "String", "a string", TakeString, String)                 \
  ROW(QorBaseDispatch*, Object, VT_DISPATCH, "Object", "an object", TakeObject, Object)

// Each row's C++ type is the one whose parameters the interface descriptions give its type.
#define QOR_CHECK_ROW(cpp, kind, vt, name, wanted, take, functions)                       \
  static_assert(qor_describe::Argument<cpp>::kDescription.type == QorParameterType::kind, \
                "the row of " name " names the C++ type of its parameters");
QOR_LUA_VALUE_TYPES(QOR_CHECK_ROW)
#undef QOR_CHECK_ROW

#define QOR_ROW_INDEX(cpp, kind, vt, name, wanted, take, functions) k##kind,
enum RowIndex { QOR_LUA_VALUE_TYPES(QOR_ROW_INDEX) kRowCount };
#undef QOR_ROW_INDEX

#define QOR_ROW(cpp, kind, vt, name, wanted, take, functions) \
  {QorParameterType::kind, vt, name, wanted, &take, &Push##functions, &Show##functions},
const ValueType kRows[kRowCount] = {QOR_LUA_VALUE_TYPES(QOR_ROW)};
#undef QOR_ROW

// What stands for a parameter type no row describes, should one ever reach the host: it takes
// nothing and pushes nothing.
Taken TakeNothing(lua_State*, int, VARIANT&) { return Taken::Mismatch; }
Pushed PushNothing(lua_State*, VARIANT&) { return Pushed::NoLuaForm; }
void ShowNothing(const void*, const QorParameterDescription&, std::string& out) { out += "?"; }
const ValueType kUnknownRow{QorParameterType::Object,
                            VT_EMPTY,
                            "?",
                            "a value of a type unknown here",
                            &TakeNothing,
                            &PushNothing,
                            &ShowNothing};

}  // namespace

std::size_t NumberText(lua_State* L, int index, char* out, std::size_t size) {
  int written = 0;
  if (lua_isinteger(L, index)) {
    written = std::snprintf(out, size, LUA_INTEGER_FMT,
                            static_cast<LUAI_UACINT>(lua_tointeger(L, index)));
  } else {
    written = std::snprintf(out, size, LUA_NUMBER_FMT,
                            static_cast<LUAI_UACNUMBER>(lua_tonumber(L, index)));
    // As Lua writes a float that looks like an integer: "1.0".
    if (written > 0 && static_cast<std::size_t>(written) + 2 < size &&
        out[std::strspn(out, "-0123456789")] == '\0') {
      out[written++] = '.';
      out[written++] = '0';
      out[written] = 0;
    }
  }
  return written < 0 ? 0 : std::min(static_cast<std::size_t>(written), size - 1);
}

const ValueType& ValueTypeOf(QorParameterType type) {
  // No default: a parameter type without a row is a build error here (-Werror=switch).
  switch (type) {
#define QOR_ROW_CASE(cpp, kind, vt, name, wanted, take, functions) \
  case QorParameterType::kind:                                     \
    return kRows[k##kind];
    QOR_LUA_VALUE_TYPES(QOR_ROW_CASE)
#undef QOR_ROW_CASE
  }
  return kUnknownRow;
}

const ValueType* ValueTypeOfVariant(VARTYPE vt) {
  if (vt == VT_UNKNOWN) return &kRows[kObject];  // an object that late binding cannot call
  for (const ValueType& row : kRows)
    if (row.vt == vt) return &row;
  return nullptr;
}

bool ToVariant(lua_State* L, int index, VARIANT& value, Outcome& outcome) {
  Taken taken = Taken::Mismatch;
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return true;
    case LUA_TBOOLEAN:
      taken = TakeBoolean(L, index, value);
      break;
    case LUA_TNUMBER:
      taken = TakeNumber(L, index, value);
      break;
    case LUA_TSTRING:
      taken = TakeString(L, index, value);
      break;
    default:
      taken = TakeObject(L, index, value);
      break;
  }
  if (taken == Taken::Value) return true;
  if (taken == Taken::OutOfMemory)
    outcome.rc = E_OUTOFMEMORY;
  else
    std::snprintf(outcome.detail, sizeof outcome.detail, "a %s cannot be passed (argument %d)",
                  luaL_typename(L, index), outcome.argument);
  return false;
}

Pushed PushVariant(lua_State* L, VARIANT& value) {
  if (value.vt == VT_EMPTY) {
    lua_pushnil(L);
    return Pushed::Value;
  }
  const ValueType* row = ValueTypeOfVariant(value.vt);
  return row ? row->push(L, value) : Pushed::NoLuaForm;
}

std::string InterfaceWords(const char* name) {
  std::string_view text = name ? name : "";
  if (text == "Object" || text == "Unknown" || text.empty()) return "an object";
  for (std::string_view prefix : {"QorIA", "Qor"})
    if (text.starts_with(prefix) && text.size() > prefix.size()) {
      text.remove_prefix(prefix.size());
      break;
    }
  std::string words;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper && i > 0 && !(text[i - 1] >= 'A' && text[i - 1] <= 'Z')) words += ' ';
    words += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const bool vowel = std::strchr("aeiou", words[0]) != nullptr;
  return (vowel ? "an " : "a ") + words + " object";
}

std::string WantedText(const QorParameterDescription& parameter) {
  if (parameter.type == QorParameterType::Object) return InterfaceWords(parameter.interfaceName());
  return ValueTypeOf(parameter.type).wanted;
}

std::string GotText(lua_State* L, int index) {
  char number[64];
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return "nil";
    case LUA_TBOOLEAN:
      return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
      NumberText(L, index, number, sizeof number);
      return number;
    case LUA_TSTRING:
      return "a string";
    case LUA_TUSERDATA:
      if (QorBaseUnknown* object = ToObject(L, index)) return InterfaceWords(object->IsA());
      if (ToSlotOf(L, index, &kEnumeratorKey)) return "an enumerator";
      return "a userdata";
    default: {
      const char* type = luaL_typename(L, index);
      return std::string("a ") + type;
    }
  }
}

}  // namespace qor_lua
