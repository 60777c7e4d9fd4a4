/*
 * Builds error tables and turns error values into text, with the steps that may raise a Lua error
 * run under lua_pcall. QorLuaOpenScriptErrors must run first in a state, as MakeError looks the
 * metatable up by its registry name.
 */
#include "QorScriptError.h"

#include <lua.hpp>

namespace {

const char* const kErrorType = "zandrel.error";

// Borrows the message; it lives on the C++ stack of QorPushScriptError, which outlasts the
// protected call.
struct ErrorFields {
  const char* message;
  std::size_t length;
  bool hasCode;
  std::uint32_t code;
};

// lua_pcall's function: builds the table that its light userdata describes.
int MakeError(lua_State* L) {
  const auto* fields = static_cast<const ErrorFields*>(lua_touserdata(L, 1));
  lua_createtable(L, 0, 2);
  lua_pushlstring(L, fields->message, fields->length);
  lua_setfield(L, -2, "message");
  if (fields->hasCode) {
    lua_pushinteger(L, static_cast<lua_Integer>(fields->code));
    lua_setfield(L, -2, "code");
  }
  luaL_setmetatable(L, kErrorType);
  return 1;
}

int ErrorToString(lua_State* L) {
  lua_getfield(L, 1, "message");
  if (!lua_isstring(L, -1)) return luaL_error(L, "an error value without a message");
  return 1;
}

// "text: " .. e and e .. "!" read as the message.
int ErrorConcat(lua_State* L) {
  // The results land at 3 and 4, leaving the operands in place; either one may be the error value.
  luaL_tolstring(L, 1, nullptr);
  luaL_tolstring(L, 2, nullptr);
  lua_concat(L, 2);
  return 1;
}

int ToText(lua_State* L) {
  luaL_tolstring(L, 1, nullptr);
  return 1;
}

}  // namespace

void QorLuaOpenScriptErrors(lua_State* L) {
  static const luaL_Reg methods[] = {
      {"__tostring", &ErrorToString}, {"__concat", &ErrorConcat}, {nullptr, nullptr}};
  luaL_newmetatable(L, kErrorType);
  luaL_setfuncs(L, methods, 0);
  lua_pop(L, 1);
}

int QorPushScriptError(lua_State* L, const char* message, std::size_t length, bool hasCode,
                       std::uint32_t code) {
  ErrorFields fields{message, length, hasCode, code};
  lua_pushcfunction(L, &MakeError);
  lua_pushlightuserdata(L, &fields);
  // The two pushes before this allocate nothing, so running out of memory can only strike inside
  // the protected call.
  return lua_pcall(L, 1, 1, 0);
}

const char* QorScriptErrorText(lua_State* L) {
  lua_pushcfunction(L, &ToText);
  // Moves the function below the value, as lua_pcall expects.
  lua_insert(L, -2);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK || !lua_isstring(L, -1))
    return "the script raised an error that has no text";
  // Lua owns this text; it is valid while the value stays on the stack.
  return lua_tostring(L, -1);
}
