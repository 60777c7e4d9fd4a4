// Lua values as automation arguments and automation results as Lua values.
#pragma once

#include <lua.hpp>

#include "QorLuaBinding.h"

namespace qor_lua {

// A Lua value as a variant argument; false (and `outcome.detail`) when it has no such form.
bool ToVariant(lua_State* L, int index, VARIANT& value, Outcome& outcome);

// How pushing a result went.
enum class Pushed { Value, NoUtf8, OutOfMemory, LuaError };

// Pushes the Lua form of `value`, taking over what it owns. On NoUtf8 and OutOfMemory nothing
// is pushed and `value` is left for the caller to clear; on LuaError (Lua's memory ran out)
// `value` is cleared and Lua's error is on the stack.
Pushed PushVariant(lua_State* L, VARIANT& value);

// lua_pcall's function that pushes the std::string its light userdata points to.
int PushStdString(lua_State* L);

// The object that `value` holds, null when none.
inline QorBaseUnknown* HeldObject(const VARIANT& value) {
  if (value.vt == VT_DISPATCH) return value.pdispVal;
  if (value.vt == VT_UNKNOWN) return value.punkVal;
  return nullptr;
}

}  // namespace qor_lua
