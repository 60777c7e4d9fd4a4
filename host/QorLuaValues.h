// Lua values as automation arguments and automation results as Lua values.
#pragma once

#include <lua.hpp>
#include <string>

#include "QorInterfaceDescription.h"
#include "QorLuaBinding.h"

namespace qor_lua {

// How pushing a result went.
enum class Pushed { Value, NoUtf8, NoLuaForm, OutOfMemory, LuaError };
// How taking a Lua value as an argument went.
enum class Taken { Value, Mismatch, OutOfMemory };

// How a value type of QOR_VALUE_TYPES (QorValueTypes.h, where its names are) goes to and from
// Lua. A parameter type without a row fails the build (the switch in ValueTypeOf).
struct ValueType {
  QorParameterType type;
  // The Lua value at `index` as an argument of this type; on Mismatch and OutOfMemory
  // `value` stays empty.
  Taken (*take)(lua_State* L, int index, VARIANT& value);
  // Pushes the Lua form of `value`, taking over what it owns; see PushVariant.
  Pushed (*push)(lua_State* L, VARIANT& value);
};

const ValueType& ValueTypeOf(QorParameterType type);
// The row whose values have variant type `vt`, null for one that has no Lua form.
const ValueType* ValueTypeOfVariant(VARTYPE vt);

// A Lua value as a variant argument by its own Lua type, for a call whose parameters are not
// described; false (and `outcome.detail`) when it has no such form.
bool ToVariant(lua_State* L, int index, VARIANT& value, Outcome& outcome);

// Pushes the Lua form of `value`, taking over what it owns: nil for VT_EMPTY (a call without
// a result), else what its row makes of it. On NoUtf8, NoLuaForm (a variant type without a
// row) and OutOfMemory nothing is pushed and `value` is left for the caller to clear; on
// LuaError (Lua's memory ran out) `value` is cleared and Lua's error is on the stack.
Pushed PushVariant(lua_State* L, VARIANT& value);

// lua_pcall's function that pushes the std::string its light userdata points to.
int PushStdString(lua_State* L);

// The object that `value` holds, null when none.
inline QorBaseUnknown* HeldObject(const VARIANT& value) {
  if (value.vt == VT_DISPATCH) return value.pdispVal;
  if (value.vt == VT_UNKNOWN) return value.punkVal;
  return nullptr;
}

// The words for what a Lua value is, "nil", "a string", "1.5", "a file object" (what a
// parameter wants: QorWantedText).
std::string GotText(lua_State* L, int index);
// The number at `index` as Lua's tostring writes it ("3", "1.5", "1.0"), into `out` (of
// `size` bytes, 64 suffice); its length. Allocates nothing.
std::size_t NumberText(lua_State* L, int index, char* out, std::size_t size);

}  // namespace qor_lua
