// Automation objects as Lua values. Every call goes through late-bound dispatch
// (GetIDsOfNames, Invoke), exactly as an application's script engine drives the objects:
//
//   obj.Name            property get          obj.Name = "x"    property put
//   obj:GetFolder(p)    method call           coll[i]           the default member (Item)
//   #coll               Count                 each(coll)        iterates through _NewEnum
//   ipairs(coll), pairs(coll)                 the same pass, with positions 1, 2, ...
//   a == b              the same object behind both
//
// Booleans, 32-bit integers and UTF-8 strings map to their automation forms. A failed call
// raises an error value (QorScriptError.h) whose text names the call as written:
// "script.lua:12: fs:GetFolder(\"/x\"): 0x80004005 unspecified failure". Each Lua value holds
// one reference, given back when the collector takes it or the state closes.
#pragma once

struct lua_State;
class QorBaseUnknown;

// Installs the metatables, the global functions `each` and `help`, and the `ipairs` that
// knows collections, in `L`.
void QorLuaOpenAutomation(lua_State* L);
// The automation object of the value at `index`, or null when it is none (or released).
// Allocates no Lua memory.
QorBaseUnknown* QorLuaToObject(lua_State* L, int index);
// Pushes a Lua value for `object` (nil for null), taking over the caller's reference; LUA_OK.
// When Lua's memory runs out, gives the reference back, pushes Lua's error in place of the
// value and returns its status, so that a caller inside Lua raises it with lua_error.
int QorLuaPushObject(lua_State* L, QorBaseUnknown* object);
