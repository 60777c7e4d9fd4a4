// Lua values as automation arguments and automation results as Lua values.
#include "QorLuaValues.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

#include "QorBSTR.h"
#include "QorBaseDispatch.h"
#include "QorLuaAutomation.h"
#include "QorUnicodeString.h"

namespace qor_lua {

int PushStdString(lua_State* L) {
  const auto* text = static_cast<const std::string*>(lua_touserdata(L, 1));
  lua_pushlstring(L, text->data(), text->size());
  return 1;
}

bool ToVariant(lua_State* L, int index, VARIANT& value, Outcome& outcome) {
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return true;
    case LUA_TBOOLEAN:
      value.vt = VT_BOOL;
      value.boolVal = lua_toboolean(L, index) ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case LUA_TNUMBER: {
      int isInteger = 0;
      lua_Integer integer = lua_tointegerx(L, index, &isInteger);
      // An integer in the smallest form that holds it, a float as a double: the dispatch
      // converts each to the parameter's type or refuses it.
      if (!isInteger) {
        value.vt = VT_R8;
        value.dblVal = lua_tonumber(L, index);
      } else if (integer >= std::numeric_limits<std::int32_t>::min() &&
                 integer <= std::numeric_limits<std::int32_t>::max()) {
        value.vt = VT_I4;
        value.lVal = static_cast<std::int32_t>(integer);
      } else {
        value.vt = VT_I8;
        value.llVal = integer;
      }
      return true;
    }
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      value.bstrVal = QorNarrowToBSTR(text, length);
      if (!value.bstrVal) {
        outcome.rc = E_OUTOFMEMORY;
        return false;
      }
      value.vt = VT_BSTR;
      return true;
    }
    default:
      if (QorBaseUnknown* object = ToObject(L, index)) {
        object->AddRef();
        if (auto* dispatch = dynamic_cast<QorBaseDispatch*>(object)) {
          value.vt = VT_DISPATCH;
          value.pdispVal = dispatch;
        } else {
          value.vt = VT_UNKNOWN;
          value.punkVal = object;
        }
        return true;
      }
      std::snprintf(outcome.detail, sizeof outcome.detail, "a %s cannot be passed (argument %d)",
                    luaL_typename(L, index), outcome.argument);
      return false;
  }
}

// The longest text, in units, that PushVariant converts on the stack.
constexpr std::size_t kShortText = 256;

Pushed PushVariant(lua_State* L, VARIANT& value) {
  switch (value.vt) {
    case VT_BOOL:
      lua_pushboolean(L, value.boolVal != 0);
      return Pushed::Value;
    case VT_I2:
      lua_pushinteger(L, value.iVal);
      return Pushed::Value;
    case VT_I4:
      lua_pushinteger(L, value.lVal);
      return Pushed::Value;
    case VT_I8:
      lua_pushinteger(L, value.llVal);
      return Pushed::Value;
    case VT_R8:
      lua_pushnumber(L, value.dblVal);
      return Pushed::Value;
    case VT_BSTR: {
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
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      QorBaseUnknown* object = HeldObject(value);
      QorVariantInit(value);
      return QorLuaPushObject(L, object) == LUA_OK ? Pushed::Value : Pushed::LuaError;
    }
    default:
      QorVariantClear(value);
      lua_pushnil(L);
      return Pushed::Value;
  }
}

}  // namespace qor_lua
