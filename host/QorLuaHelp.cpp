/*
 * Gives Lua scripts a help function that prints to standard output. Help leaves the work to
 * WriteHelp, which builds the whole text before writing, so running out of memory while building
 * prints nothing. Without an argument the text comes from walking the globals table as it stands
 * at the call; for an object, from the description found under its IsA name.
 */
#include "QorLuaHelp.h"

#include <algorithm>
#include <cstdio>
#include <lua.hpp>
#include <new>
#include <string>
#include <vector>

#include "QorBaseUnknown.h"
#include "QorInterfaceDescription.h"
#include "QorInterfaceTables.h"
#include "QorLuaAutomation.h"

namespace {

int Help(lua_State* L);

// help(): the globals, the automation objects and the host's functions first.
std::string GlobalsHelp(lua_State* L) {
  std::vector<std::string> objects, others;
  lua_pushglobaltable(L);
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    // Number keys are skipped: lua_tostring would turn one into a string in place, which confuses
    // lua_next.
    if (lua_type(L, -2) == LUA_TSTRING) {
      std::string name = lua_tostring(L, -2);
      if (QorBaseUnknown* object = QorLuaToObject(L, -1)) {
        name.resize(std::max<std::size_t>(name.size(), 20), ' ');
        objects.push_back("  " + name + " " + object->IsA() + "\n");
      } else {
        others.push_back(name);
      }
    }
    // Drops the value but keeps the key, from which lua_next goes on.
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  std::sort(objects.begin(), objects.end());
  std::sort(others.begin(), others.end());
  std::string out = "Automation objects (help(obj) lists an object's operations):\n";
  for (const std::string& line : objects) out += line;
  out +=
      "Functions of zandrel:\n"
      "  each(coll)           the items of a collection, in one pass\n"
      "  ipairs(coll), pairs(coll)  positions and items of a collection, in one pass\n"
      "  lines(stream)        the lines of a text stream, to its end\n"
      "  help(obj), help()    this text, or an object's operations\n"
      "Other globals:\n ";
  std::size_t column = 1;
  for (const std::string& name : others) {
    // At column 90 a five-letter name fills the line to exactly 96 and stays; a six-letter one
    // wraps.
    if (column + name.size() + 1 > 96) {
      out += "\n ";
      column = 1;
    }
    out += " " + name;
    column += name.size() + 1;
  }
  out += "\nThe traps that scripts fall into: docs/interfaces.md, section Traps.\n";
  return out;
}

// Writes the text for help(value at 1), or false when memory runs out.
bool WriteHelp(lua_State* L) {
  try {
    std::string text;
    // Only a missing argument counts: help(nil) gets the "this is a nil" message.
    if (lua_isnone(L, 1)) {
      text = GlobalsHelp(L);
    } else if (QorBaseUnknown* object = QorLuaToObject(L, 1)) {
      const QorInterfaceDescription* description = QorFindInterfaceDescription(object->IsA());
      text = description ? QorInterfaceHelp(*description, QorScriptLanguage::Lua)
                         : std::string(object->IsA()) + ": no description of its operations\n";
    } else {
      text = std::string("help takes an automation object (or nothing); this is a ") +
             luaL_typename(L, 1) + "\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int Help(lua_State* L) {
  // Raised here, once WriteHelp's strings are destroyed, because Lua's error jump may skip
  // destructors.
  if (!WriteHelp(L)) return luaL_error(L, "help: not enough memory");
  return 0;
}

}  // namespace

void QorLuaOpenHelp(lua_State* L) { lua_register(L, "help", &Help); }
