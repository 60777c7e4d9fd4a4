#include "QorLuaState.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <lua.hpp>

#include "QorAllocator.h"

namespace {

// Lua's allocation function over the framework's sized blocks: Lua gives every block's size
// back when it resizes or frees it, and counts on a shrink not failing.
void* LuaMemory(void*, void* block, std::size_t oldSize, std::size_t newSize) noexcept {
  if (!block) return newSize == 0 ? nullptr : QorAllocateSized(newSize);  // oldSize is a kind
  if (newSize == 0) {
    QorDeallocateSized(block, oldSize);
    return nullptr;
  }
  return QorResizeSized(block, oldSize, newSize);
}

// Standard error, written at once, as the standard state writes its messages.
void WriteError(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

// What the standard state (luaL_newstate) does with an error outside any protected call.
int Panic(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  if (!message) message = "error object is not a string";
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message);
  std::fflush(stderr);
  return 0;
}

// The standard state's warnings: off until a script says "@on", each message on standard
// error after "Lua warning: ", its pieces run together.
void WarningsOff(void* data, const char* message, int continued);
void WarningsOn(void* data, const char* message, int continued);

// True when `message` is a control message ("@on", "@off"), which it then obeys.
bool Control(lua_State* L, const char* message, int continued) {
  if (continued || message[0] != '@') return false;
  if (std::strcmp(message + 1, "off") == 0)
    lua_setwarnf(L, &WarningsOff, L);
  else if (std::strcmp(message + 1, "on") == 0)
    lua_setwarnf(L, &WarningsOn, L);
  return true;
}

void WarningsOff(void* data, const char* message, int continued) {
  Control(static_cast<lua_State*>(data), message, continued);
}

void WarningPiece(void* data, const char* message, int continued) {
  auto* L = static_cast<lua_State*>(data);
  WriteError(message);
  if (continued) {
    lua_setwarnf(L, &WarningPiece, L);
    return;
  }
  WriteError("\n");
  lua_setwarnf(L, &WarningsOn, L);
}

void WarningsOn(void* data, const char* message, int continued) {
  if (Control(static_cast<lua_State*>(data), message, continued)) return;
  WriteError("Lua warning: ");
  WarningPiece(data, message, continued);
}

// Lua's os.date, which DateOfAnyTime runs in its own call, so that the original's errors
// name 'date' and the script's line as they always did.
lua_CFunction originalDate = nullptr;

// os.date with a float time taken as its whole seconds.
int DateOfAnyTime(lua_State* L) {
  if (lua_type(L, 2) == LUA_TNUMBER && !lua_isinteger(L, 2)) {
    const lua_Number whole = std::floor(lua_tonumber(L, 2));
    // Beyond the integers (or not a number), the original says why it refuses.
    if (whole >= -0x1p63 && whole < 0x1p63) {
      lua_pushinteger(L, static_cast<lua_Integer>(whole));
      lua_replace(L, 2);
    }
  }
  return originalDate(L);
}

}  // namespace

void QorLuaOpenLibraries(lua_State* L) {
  luaL_openlibs(L);
  lua_getglobal(L, "os");
  lua_getfield(L, -1, "date");
  originalDate = lua_tocfunction(L, -1);
  lua_pop(L, 1);
  if (originalDate) {
    lua_pushcfunction(L, &DateOfAnyTime);
    lua_setfield(L, -2, "date");
  }
  lua_pop(L, 1);
}

lua_State* QorLuaNewState() {
  lua_State* L = lua_newstate(&LuaMemory, nullptr);
  if (!L) return nullptr;
  lua_atpanic(L, &Panic);
  lua_setwarnf(L, &WarningsOff, L);
  return L;
}
