/*
 * Builds error values as Lua tables inside protected calls, so that running out of memory while
 * reporting a failure comes back as a status instead of a jump across the host's C++ frames. Both
 * forms of QorPushScriptError describe the error in a local ErrorFields and pass its address to
 * MakeError, which copies all it needs before the call returns. QorLuaOpenScriptErrors must have
 * run on the state first, because MakeError only looks the metatable up by name.
 */
#include "QorScriptError.h"

#include <lua.hpp>
#include <string>

namespace {

const char* const kErrorType = "zandrel.error";

// What MakeError fills a table from: the fields, or only a message and a code.
struct ErrorFields {
  const QorScriptErrorFields* fields;
  const char* message;
  std::size_t length;
  bool hasCode;
  std::uint32_t code;
};

void SetText(lua_State* L, const char* name, const std::string& text) {
  // An absent field reads as nil, so a script can write `if e.path then`; an empty string would
  // count as true in Lua.
  if (text.empty()) return;
  lua_pushlstring(L, text.data(), text.size());
  lua_setfield(L, -2, name);
}

// lua_pcall's function: builds the table that its light userdata (1) describes; the call's
// arguments follow it.
int MakeError(lua_State* L) {
  const auto* error = static_cast<const ErrorFields*>(lua_touserdata(L, 1));
  // Slot 1 is the light userdata. With two arguments the top is 3, and the loop below copies slots
  // 2 and 3 to entries 1 and 2.
  const int arguments = lua_gettop(L) - 1;
  lua_createtable(L, 0, 6);
  lua_pushlstring(L, error->message, error->length);
  lua_setfield(L, -2, "message");
  if (error->hasCode) {
    // Widened from unsigned, so 0x80004005 becomes 2147500037 and not a negative number.
    lua_pushinteger(L, static_cast<lua_Integer>(error->code));
    lua_setfield(L, -2, "code");
  }
  if (const QorScriptErrorFields* fields = error->fields) {
    SetText(L, "call", fields->call);
    SetText(L, "path", fields->path);
    SetText(L, "reason", fields->reason);
    lua_createtable(L, arguments, 0);
    for (int i = 1; i <= arguments; ++i) {
      lua_pushvalue(L, 1 + i);
      lua_rawseti(L, -2, i);
    }
    lua_setfield(L, -2, "arguments");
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
  // Either operand may be the error value, so both are converted.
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

int QorPushScriptError(lua_State* L, const QorScriptErrorFields& fields) {
  ErrorFields error{&fields, fields.message.data(), fields.message.size(), fields.hasCode,
                    fields.code};
  // Without room on the stack for them the value goes without its arguments.
  const int count = lua_checkstack(L, fields.argumentCount + 2) ? fields.argumentCount : 0;
  lua_pushcfunction(L, &MakeError);
  lua_pushlightuserdata(L, &error);
  // `firstArgument` must be an absolute index: a negative one would shift with every push.
  for (int i = 0; i < count; ++i) lua_pushvalue(L, fields.firstArgument + i);
  return lua_pcall(L, 1 + count, 1, 0);
}

int QorPushScriptError(lua_State* L, const char* message, std::size_t length, bool hasCode,
                       std::uint32_t code) {
  ErrorFields error{nullptr, message, length, hasCode, code};
  lua_pushcfunction(L, &MakeError);
  lua_pushlightuserdata(L, &error);
  return lua_pcall(L, 1, 1, 0);
}

const char* QorScriptErrorText(lua_State* L) {
  lua_pushcfunction(L, &ToText);
  lua_insert(L, -2);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK || !lua_isstring(L, -1))
    return "the script raised an error that has no text";
  // The characters belong to the string left on the stack and are valid only until it is popped.
  return lua_tostring(L, -1);
}
