// The error value of a failed automation call: a table
//   { message = "list.lua:7: fs:GetFolder(\"/no/such\"): 0x80004005 unspecified failure: no such
//   file or folder",
//     code = 0x80004005, call = "fs:GetFolder(\"/no/such\")", arguments = { "/no/such" },
//     path = "/no/such", reason = "no such file or folder" }
// whose tostring (and concatenation) gives the message, so that printing it reads as the text
// while a script can branch on `e.code` after pcall. `code` is the result code as an unsigned
// 32-bit number (it compares equal to the hexadecimal literal), nil when the host itself
// refused the call; `arguments` holds the call's arguments themselves; `path` is the path the
// failure concerns (the one the failing operation named, else the object's), `reason` the
// words of the failing operation; each is nil when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

struct QorScriptErrorFields {
  std::string message;
  bool hasCode = false;
  std::uint32_t code = 0;
  std::string call;
  std::string path;
  std::string reason;
  int firstArgument = 0;  // the call's arguments on the Lua stack, from this index
  int argumentCount = 0;
};

// Installs the error values' metatable in `L`.
void QorLuaOpenScriptErrors(lua_State* L);
// Pushes an error value; LUA_OK, or Lua's status with Lua's own error pushed instead when its
// memory runs out.
int QorPushScriptError(lua_State* L, const QorScriptErrorFields& fields);
// The same with a message and code alone (the host's last resort when memory runs out).
int QorPushScriptError(lua_State* L, const char* message, std::size_t length, bool hasCode,
                       std::uint32_t code);
// The text of the error value at the top of the stack, which it replaces (one value is left
// to pop): an error value's message, a string, or what tostring makes of anything else. Runs
// protected; when even that fails, a fixed text.
const char* QorScriptErrorText(lua_State* L);
