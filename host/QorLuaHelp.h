// help() for scripts and the interactive mode: help(obj) prints the operations of an
// automation object's interface from its description (how a script writes each call, its
// parameters' names and types, what they take, the result); help() prints the globals.
#pragma once

struct lua_State;

// Installs the global function `help` in `L`.
void QorLuaOpenHelp(lua_State* L);
