// The script host's Lua state: the one the program runs its scripts in, and that measurements
// of the host make.
#pragma once

struct lua_State;

// A new Lua state whose memory comes from the framework's allocator (its lists of freed
// blocks take the many small strings and userdata that a loop makes and drops), with the
// standard panic and warning functions; null when memory runs out. Closed with lua_close.
lua_State* QorLuaNewState();

// The standard libraries, with one change: os.date takes a time with a fraction (the objects'
// times are seconds with their nanoseconds) as its whole seconds, where Lua would refuse it.
void QorLuaOpenLibraries(lua_State* L);
