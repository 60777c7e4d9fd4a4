// Lua values as automation arguments and automation results as Lua values, one row per type.
#include "QorLuaValues.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>

#include "QorBSTR.h"
#include "QorBaseDispatch.h"
#include "QorLuaAutomation.h"
#include "QorQuotedText.h"
#include "QorUnicodeString.h"
#include "QorValueTypes.h"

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

// ---- Numbers: Integer (32 bits), Integer64 and Double take a Lua number, or a numeric
// string as Lua's own libraries do; an integer goes in the smallest variant that holds it, a
// float as a double, and the call refuses one its parameter cannot hold (with the reason).

Taken TakeNumber(lua_State* L, int index, VARIANT& value) {
  const int type = lua_type(L, index);
  if (type != LUA_TNUMBER && type != LUA_TSTRING) return Taken::Mismatch;
  int isInteger = 0;
  const lua_Integer integer = lua_tointegerx(L, index, &isInteger);
  if (isInteger && (type == LUA_TSTRING || lua_isinteger(L, index))) {
    QorIntegerArgument(integer, value);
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

// ---- Object: an automation object of the script's; the call asks it for the interface the
// parameter names.

Taken TakeObject(lua_State* L, int index, VARIANT& value) {
  QorBaseUnknown* object = ToObject(L, index);
  if (!object) return Taken::Mismatch;
  QorObjectArgument(object, value);
  return Taken::Value;
}

Pushed PushObject(lua_State* L, VARIANT& value) {
  QorBaseUnknown* object = HeldObject(value);
  QorVariantInit(value);
  return QorLuaPushObject(L, object) == LUA_OK ? Pushed::Value : Pushed::LuaError;
}

// Integer (32 bits), Integer64 and Double all take a Lua number (TakeNumber); the call
// refuses one its parameter cannot hold.
Taken TakeInteger(lua_State* L, int index, VARIANT& value) { return TakeNumber(L, index, value); }
Taken TakeInteger64(lua_State* L, int index, VARIANT& value) { return TakeNumber(L, index, value); }
Taken TakeDouble(lua_State* L, int index, VARIANT& value) { return TakeNumber(L, index, value); }

// The rows, one per value type of QOR_VALUE_TYPES (QorValueTypes.h): how a Lua value is taken
// for it and how its values are pushed.
#define QOR_ROW(cpp, kind, vt, name, wanted) {QorParameterType::kind, &Take##kind, &Push##kind},
const ValueType kRows[kQorValueTypeCount] = {QOR_VALUE_TYPES(QOR_ROW)};
#undef QOR_ROW

// What stands for a parameter type no row describes, should one ever reach the host: it takes
// nothing and pushes nothing.
Taken TakeNothing(lua_State*, int, VARIANT&) { return Taken::Mismatch; }
Pushed PushNothing(lua_State*, VARIANT&) { return Pushed::NoLuaForm; }
const ValueType kUnknownRow{QorParameterType::Object, &TakeNothing, &PushNothing};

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
  const int index = QorValueTypeIndex(type);
  return index < 0 ? kUnknownRow : kRows[index];
}

const ValueType* ValueTypeOfVariant(VARTYPE vt) {
  const QorValueType* row = QorValueTypeOfVariant(vt);
  return row ? &ValueTypeOf(row->type) : nullptr;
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
      if (QorBaseUnknown* object = ToObject(L, index)) return QorInterfaceWords(object->IsA());
      if (ToSlotOf(L, index, &kEnumeratorKey)) return "an enumerator";
      return "a userdata";
    default: {
      const char* type = luaL_typename(L, index);
      return std::string("a ") + type;
    }
  }
}

}  // namespace qor_lua
