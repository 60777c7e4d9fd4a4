// The error value of a failed automation call: a table
//   { message = "list.lua:7: FileSystem:GetFolder(\"/no/such\"): 0x80004005 unspecified failure",
//     code = 0x80004005 }
// whose tostring (and concatenation) gives the message, so that printing it reads as before
// while a script can branch on `e.code` after pcall. `code` is the result code as an
// unsigned 32-bit number (it compares equal to the hexadecimal literal); it is nil when the
// host itself refused the call.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

// Installs the error values' metatable in `L`.
void QorLuaOpenScriptErrors(lua_State* L);
// Pushes an error value; LUA_OK, or Lua's status with Lua's own error pushed instead when its
// memory runs out. `hasCode` false leaves `code` nil.
int QorPushScriptError(lua_State* L, const char* message, std::size_t length, bool hasCode,
                       std::uint32_t code);
// The text of the error value at the top of the stack, which it replaces (one value is left
// to pop): an error value's message, a string, or what tostring makes of anything else. Runs
// protected; when even that fails, a fixed text.
const char* QorScriptErrorText(lua_State* L);
