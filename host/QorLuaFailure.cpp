// The failure of a call as a script sees it: the facts of the call gathered from the Lua
// stack (names, arguments, the object's Path) and raised as the error value.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "QorBSTR.h"
#include "QorCallHooks.h"
#include "QorFailureText.h"
#include "QorLuaBinding.h"
#include "QorLuaValues.h"
#include "QorQuotedText.h"
#include "QorResult.h"
#include "QorScriptError.h"
#include "QorUnicodeString.h"

namespace qor_lua {
namespace {

// The frame of the script function that made the call: the first one up the stack that is
// not a C function (pairs, for one, calls __pairs for the script).
bool ScriptFrame(lua_State* L, lua_Debug& ar) {
  for (int level = 1; lua_getstack(L, level, &ar); ++level) {
    if (!lua_getinfo(L, "Sl", &ar)) return false;
    if (std::strcmp(ar.what, "C") != 0) return true;
  }
  return false;
}

// The name under which the calling Lua function reaches the value at `index`: one of its
// locals (the innermost), its upvalues or a global. Empty when none holds it. Allocates no
// Lua memory.
std::string HolderName(lua_State* L, int index) {
  index = lua_absindex(L, index);
  lua_Debug ar;
  if (!ScriptFrame(L, ar)) return "";
  std::string found;
  for (int i = 1;; ++i) {
    const char* local = lua_getlocal(L, &ar, i);
    if (!local) break;
    if (local[0] != '(' && lua_rawequal(L, -1, index)) found = local;
    lua_pop(L, 1);
  }
  if (!found.empty()) return found;
  if (lua_getinfo(L, "f", &ar)) {
    for (int i = 1;; ++i) {
      const char* upvalue = lua_getupvalue(L, -1, i);
      if (!upvalue) break;
      bool same = upvalue[0] && std::strcmp(upvalue, "_ENV") != 0 && lua_rawequal(L, -1, index);
      lua_pop(L, 1);
      if (same) {
        found = upvalue;
        break;
      }
    }
    lua_pop(L, 1);
  }
  if (!found.empty()) return found;
  lua_pushglobaltable(L);
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, index)) {
      found = lua_tostring(L, -2);
      lua_pop(L, 2);
      break;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return found;
}

// An object as the message names it: the variable that holds it, else its interface.
std::string ObjectName(lua_State* L, int index) {
  std::string name = HolderName(L, index);
  if (!name.empty()) return name;
  QorBaseUnknown* object = ToObject(L, index);
  return std::string("<") + (object ? object->IsA() : luaL_typename(L, index)) + ">";
}

// A Lua value as the message shows it; allocates no Lua memory.
std::string ValueText(lua_State* L, int index) {
  std::string out;
  char number[64];
  switch (lua_type(L, index)) {
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      QorAppendQuoted(out, text, length);
      break;
    }
    case LUA_TNUMBER:
      NumberText(L, index, number, sizeof number);
      out += number;
      break;
    case LUA_TBOOLEAN:
      out += lua_toboolean(L, index) ? "true" : "false";
      break;
    case LUA_TNONE:
    case LUA_TNIL:
      out += "nil";
      break;
    default:
      out += ToObject(L, index) ? ObjectName(L, index) : luaL_typename(L, index);
  }
  return out;
}

// The facts of a failed call: where, the call as written, the object's Path, and what went
// wrong as the failing operation recorded it.
QorCallFailure FailureOf(lua_State* L, const Site& site, const Outcome& outcome) {
  QorCallFailure call;
  lua_Debug ar;
  if (ScriptFrame(L, ar) && ar.currentline > 0)
    call.location.append(ar.short_src).append(":").append(std::to_string(ar.currentline));
  call.form = site.form;
  if (site.form != QorCallForm::Next) call.receiver = ObjectName(L, 1);
  if (site.member) call.member = site.member;
  for (int i = 0; i < site.count; ++i) {
    call.arguments.push_back(ValueText(L, site.first + i));
    if (lua_type(L, site.first + i) == LUA_TSTRING) {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, site.first + i, &length);
      call.texts.emplace_back(text, length);
    }
  }
  QorBaseUnknown* object = ToObject(L, 1);
  call.path = object ? QorPathOf(object) : "";
  QorTakeOutcome(call, outcome);
  return call;
}

// Pushes the error value of a failed call. Its text is made while nothing of Lua's may
// raise; the value is pushed under lua_pcall (QorPushScriptError), and only then, with the
// text gone, Lua's error jump is taken.
void PushFailure(lua_State* L, const Site& site, const Outcome& outcome) {
  const bool hasCode = !outcome.detail[0];
  const auto code = static_cast<std::uint32_t>(outcome.rc);
  try {
    const QorCallFailure call = FailureOf(L, site, outcome);
    QorScriptErrorFields fields;
    fields.message = QorFailureText(call);
    fields.hasCode = hasCode;
    fields.code = code;
    fields.call = QorCallWritten(call);
    fields.path = QorFailurePath(call);
    fields.reason = call.reason;
    fields.firstArgument = site.first;
    fields.argumentCount = site.count;
    QorPushScriptError(L, fields);
    return;
  } catch (const std::bad_alloc&) {
  }
  char text[160];
  QorFailureFallbackText(site.member, code, text, sizeof text);
  QorPushScriptError(L, text, std::strlen(text), hasCode, code);
}

}  // namespace

int RaiseFailure(lua_State* L, const Site& site, const Outcome& outcome) {
  PushFailure(L, site, outcome);
  return lua_error(L);
}

void CopyDetail(char (&to)[96], const char* from) { std::snprintf(to, sizeof to, "%s", from); }

}  // namespace qor_lua
