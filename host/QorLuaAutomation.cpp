#include "QorLuaAutomation.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <lua.hpp>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "QorBSTR.h"
#include "QorBaseDispatch.h"
#include "QorCallHooks.h"
#include "QorEnumVariant.h"
#include "QorErrorDescription.h"
#include "QorInterfaceDescription.h"
#include "QorLuaHelp.h"
#include "QorPathReading.h"
#include "QorQuotedText.h"
#include "QorResult.h"
#include "QorScriptError.h"
#include "QorUnicodeString.h"
#include "QorVariant.h"

// Lua reports errors with a long jump, which skips C++ destructors: the functions that Lua
// calls do their C++ work in helpers that return an Outcome, and raise the error only once
// nothing that needs destroying is left on the stack. Whatever may allocate Lua memory while
// a C++ object is alive (a string, a reference) runs under lua_pcall, so that running out of
// memory comes back as a status.
namespace {

const char* const kObjectType = "zandrel.object";
const char* const kEnumeratorType = "zandrel.enumerator";
constexpr WORD kMethodOrGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// What the host remembers of a member name that resolved on an interface: its identifier, the
// operations a get, call and put reach, and whether it is a method (a get finds no such
// member), whose bound function is then the member's user value. Kept per interface in
// the registry (see MembersOf), keyed by the name as the script spells it; `key` is the text
// of that very key string, which the table keeps alive.
struct Member {
  const QorInterfaceDescription* description;
  DISPID id;
  bool method;
  const QorOperationDescription* get;
  const QorOperationDescription* call;
  const QorOperationDescription* put;
  const char* key;
};

// The members remembered for one interface: the registry reference of their table, and the
// properties read lately, found by the address of their key's text. A script names a member
// with the same string object each time (short strings are one object per text), so a
// property read in a loop is found by one comparison, without a table lookup; any other
// string misses and goes to the table. The block lives in the registry until the state
// closes, and so do the members it points to.
struct Members {
  int table;
  const Member* recent[8];

  static std::size_t Place(const char* key) {
    return (reinterpret_cast<std::uintptr_t>(key) >> 4) % std::size(Members{}.recent);
  }
  const Member* Recent(const char* key) const {
    const Member* member = recent[Place(key)];
    return member && member->key == key ? member : nullptr;
  }
  void Remember(const Member* property) { recent[Place(property->key)] = property; }
};

// The userdata of an object or an enumerator: which of the two it is, the one reference that
// the Lua value holds, the description of the object's interface (null when it has none),
// looked up once, and the members remembered for that interface (null without a
// description). `kind` is the address of the kind's registry key (kObjectKey,
// kEnumeratorKey): no other userdata holds it, so reading it tells ours from any other in two
// steps, where comparing metatables takes four.
struct Slot {
  const char* kind;
  QorBaseUnknown* object;
  const QorInterfaceDescription* description;
  Members* members;
};

// What a call gave: its code, the argument at fault (1-based script position, 0 for none)
// and the result, which the caller then owns.
struct Outcome {
  HRESULT rc = S_OK;
  int argument = 0;
  VARIANT result;
  const QorOperationDescription* op = nullptr;  // the operation reached, when known
  char detail[96];        // set instead of a code when the host itself refuses the call
  char description[512];  // what the object told of its failure beyond the code

  // Only the texts' ends are set: clearing the whole texts would cost every call.
  Outcome() {
    detail[0] = 0;
    description[0] = 0;
  }
};

// How the script wrote a call, for the message of its failure: `f.Size`, `f.Name = "x"`,
// `FileSystem:GetFolder("/x")`, `files[3]`, `#files`, `each(files)`.
enum class Form { Get, Put, Method, Item, Length, Each, Pairs, Ipairs, Next };

struct Site {
  Form form;
  const char* member;  // as the script wrote it; null for the forms without one
  int first;           // the arguments on the stack (the object is at 1)
  int count;
};

// The objects' and the enumerators' metatables are also kept in the registry under these
// addresses: looking them up so allocates nothing (a lookup by name may make the name's
// string) and costs less. The loops' iterators have the objects' metatable as upvalue 1, for
// their items. The tables of remembered members are in the registry too, each under its
// description's address.
const char kObjectKey = 0;
const char kEnumeratorKey = 0;
const int kItemMeta = lua_upvalueindex(1);

// The slot of the value at `index` when it is a userdata of kind `kind`; allocates nothing.
Slot* ToSlotOf(lua_State* L, int index, const char* kind) {
  auto* slot = static_cast<Slot*>(lua_touserdata(L, index));
  if (!slot || lua_rawlen(L, index) < sizeof(Slot) || slot->kind != kind) return nullptr;
  return slot;
}

// The slot of the value at `index` when it is an automation object.
Slot* ToSlot(lua_State* L, int index) { return ToSlotOf(L, index, &kObjectKey); }

// The slot at `index` of kind `kind`; raises Lua's type error naming `type` when it is
// something else.
Slot* CheckSlotOf(lua_State* L, int index, const char* kind, const char* type) {
  Slot* slot = ToSlotOf(L, index, kind);
  if (!slot) luaL_typeerror(L, index, type);
  return slot;
}

// The object of the value at `index` when it is an automation object; allocates nothing.
QorBaseUnknown* ToObject(lua_State* L, int index) {
  Slot* slot = ToSlot(L, index);
  return slot ? slot->object : nullptr;
}

// The members remembered for `description` (kept in the registry under the description's
// address), made when there are none yet.
Members* MembersOf(lua_State* L, const QorInterfaceDescription* description) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, description) == LUA_TUSERDATA) {
    auto* members = static_cast<Members*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return members;
  }
  lua_pop(L, 1);
  auto* members = static_cast<Members*>(lua_newuserdatauv(L, sizeof(Members), 0));
  members->table = LUA_NOREF;
  std::fill(std::begin(members->recent), std::end(members->recent), nullptr);
  lua_newtable(L);
  members->table = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_rawsetp(L, LUA_REGISTRYINDEX, description);
  return members;
}

// Pushes an object's userdata, empty, with the metatable at `metaIndex`. Whoever fills it
// hands the reference to the collector.
Slot* NewEmptySlot(lua_State* L, int metaIndex) {
  // A place relative to the top moves with the push (an upvalue's, every item's, does not).
  if (metaIndex < 0 && metaIndex > LUA_REGISTRYINDEX) --metaIndex;
  auto* slot = static_cast<Slot*>(lua_newuserdatauv(L, sizeof(Slot), 0));
  slot->kind = &kObjectKey;
  slot->object = nullptr;
  slot->description = nullptr;
  slot->members = nullptr;
  lua_pushvalue(L, metaIndex);
  lua_setmetatable(L, -2);
  return slot;
}

// lua_pcall's function for an object's userdata, made empty: the caller fills it once it is
// there, so a failure leaves the reference with the caller. The description of the object's
// interface is the light userdata at 1 (or null).
int NewObjectSlot(lua_State* L) {
  const auto* description = static_cast<const QorInterfaceDescription*>(lua_touserdata(L, 1));
  Members* members = description ? MembersOf(L, description) : nullptr;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectKey);
  Slot* slot = NewEmptySlot(L, -1);
  slot->description = description;
  slot->members = members;
  return 1;
}

// lua_pcall's function that pushes the std::string its light userdata points to.
int PushStdString(lua_State* L) {
  const auto* text = static_cast<const std::string*>(lua_touserdata(L, 1));
  lua_pushlstring(L, text->data(), text->size());
  return 1;
}

// The slot of the object at `index`, raising when it is none or already released.
Slot* CheckSlot(lua_State* L, int index) {
  Slot* slot = CheckSlotOf(L, index, &kObjectKey, kObjectType);
  if (!slot->object) luaL_error(L, "the automation object is already released");
  return slot;
}

QorBaseUnknown* CheckObject(lua_State* L, int index) { return CheckSlot(L, index)->object; }

// Pushes the member remembered under the name at `nameIndex` (a string) for the interface
// of the slot's object, or nil; allocates nothing.
const Member* PushMember(lua_State* L, const Slot& slot, int nameIndex) {
  nameIndex = lua_absindex(L, nameIndex);
  if (!slot.members) {
    lua_pushnil(L);
    return nullptr;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot.members->table);
  lua_pushvalue(L, nameIndex);
  lua_rawget(L, -2);
  lua_replace(L, -2);
  return static_cast<const Member*>(lua_touserdata(L, -1));
}

int MethodCall(lua_State* L);

// lua_pcall's function that remembers the Member its light userdata (1) points to under the
// name (2), a string; a method's bound function is made with it.
int StoreMember(lua_State* L) {
  const auto* member = static_cast<const Member*>(lua_touserdata(L, 1));
  Members* members = MembersOf(L, member->description);
  lua_rawgeti(L, LUA_REGISTRYINDEX, members->table);
  lua_pushvalue(L, 2);
  auto* stored = static_cast<Member*>(lua_newuserdatauv(L, sizeof(Member), 1));
  *stored = *member;
  stored->key = lua_tostring(L, 2);
  if (stored->method) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, &MethodCall, 2);
    lua_setiuservalue(L, -2, 1);
  }
  lua_pushvalue(L, -1);
  lua_insert(L, -4);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  // Only once the table holds it: a memory error before then collects it.
  if (!stored->method) members->Remember(stored);
  return 1;
}

// Remembers `member` under the name at `nameIndex`; pushes the stored member, or nil when
// Lua's memory ran out (the call then goes on unremembered).
const Member* RememberMember(lua_State* L, const Member& member, int nameIndex) {
  nameIndex = lua_absindex(L, nameIndex);
  lua_pushcfunction(L, &StoreMember);
  lua_pushlightuserdata(L, const_cast<Member*>(&member));
  lua_pushvalue(L, nameIndex);
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return nullptr;
  }
  return static_cast<const Member*>(lua_touserdata(L, -1));
}

void CopyDetail(char (&to)[96], const char* from) { std::snprintf(to, sizeof to, "%s", from); }

void Invoke(lua_State* L, QorBaseUnknown* object, DISPID id, WORD flags, int first, int count,
            Outcome& outcome);
HRESULT MemberId(QorBaseUnknown* object, const char* name, std::size_t length, DISPID& id);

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
void AppendValue(lua_State* L, int index, std::string& out) {
  char number[32];
  switch (lua_type(L, index)) {
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      QorAppendQuoted(out, text, length);
      return;
    }
    case LUA_TNUMBER:
      if (lua_isinteger(L, index))
        std::snprintf(number, sizeof number, "%lld",
                      static_cast<long long>(lua_tointeger(L, index)));
      else
        std::snprintf(number, sizeof number, "%.14g", lua_tonumber(L, index));
      out += number;
      return;
    case LUA_TBOOLEAN:
      out += lua_toboolean(L, index) ? "true" : "false";
      return;
    case LUA_TNONE:
    case LUA_TNIL:
      out += "nil";
      return;
    default:
      out += ToObject(L, index) ? ObjectName(L, index) : luaL_typename(L, index);
  }
}

// A property of the object, read for a message: asked without the hooks' observer, as the
// call is the host's own. VT_EMPTY when the object has no such property or the get fails.
void ReadProperty(lua_State* L, QorBaseUnknown* object, const char* name, VARIANT& value) {
  DISPID id = DISPID_UNKNOWN;
  if (QorFailed(MemberId(object, name, std::strlen(name), id))) return;
  QorCallObserver* observer = QorSetCallObserver(nullptr);
  Outcome outcome;
  Invoke(L, object, id, DISPATCH_PROPERTYGET, 1, 0, outcome);
  QorSetCallObserver(observer);
  if (QorSucceeded(outcome.rc))
    value = outcome.result;
  else
    QorVariantClear(outcome.result);
}

// The object's Path, when it has one.
std::string PathOf(lua_State* L, QorBaseUnknown* object) {
  VARIANT value;
  ReadProperty(L, object, "Path", value);
  std::string path;
  if (value.vt == VT_BSTR && !QorWideToNarrow(value.bstrVal, QorStringLength(value.bstrVal), path))
    path.clear();
  QorVariantClear(value);
  return path;
}

// Why coll[i] failed, when i is past the collection's end.
std::string ReadItemFailure(lua_State* L, QorBaseUnknown* collection, const Site& site) {
  if (site.count != 1 || !lua_isinteger(L, site.first)) return "";
  VARIANT value;
  ReadProperty(L, collection, "Count", value);
  std::string reading;
  if (value.vt == VT_I4) {
    lua_Integer index = lua_tointeger(L, site.first);
    if (index < 1 || index > value.lVal)
      reading = "it holds " + std::to_string(value.lVal) + " items, from position 1";
  }
  QorVariantClear(value);
  return reading;
}

// The message of a failed call: where, the call as written, the object's Path, what went
// wrong, and the host's reading of a generic failure.
std::string FailureText(lua_State* L, const Site& site, const Outcome& outcome) {
  std::string text;
  lua_Debug ar;
  if (ScriptFrame(L, ar) && ar.currentline > 0)
    text.append(ar.short_src).append(":").append(std::to_string(ar.currentline)).append(": ");
  const std::string receiver = site.form == Form::Next ? "" : ObjectName(L, 1);
  auto arguments = [&](std::string& out) {
    for (int i = 0; i < site.count; ++i) {
      if (i) out += ", ";
      AppendValue(L, site.first + i, out);
    }
  };
  switch (site.form) {
    case Form::Get:
      text.append(receiver).append(".").append(site.member);
      break;
    case Form::Put:
      text.append(receiver).append(".").append(site.member).append(" = ");
      arguments(text);
      break;
    case Form::Method:
      text.append(receiver).append(":").append(site.member).append("(");
      arguments(text);
      text += ")";
      break;
    case Form::Item:
      text.append(receiver).append("[");
      arguments(text);
      text += "]";
      break;
    case Form::Length:
      text.append("#").append(receiver);
      break;
    case Form::Each:
      text.append("each(").append(receiver).append(")");
      break;
    case Form::Pairs:
      text.append("pairs(").append(receiver).append(")");
      break;
    case Form::Ipairs:
      text.append("ipairs(").append(receiver).append(")");
      break;
    case Form::Next:
      text.append("the next item of a loop");
      break;
  }
  QorBaseUnknown* object = ToObject(L, 1);
  std::string path = object ? PathOf(L, object) : "";
  if (!path.empty()) {
    text += " on ";
    QorAppendQuoted(text, path.data(), path.size());
  }
  text += ": ";
  char code[128];
  if (outcome.detail[0]) {
    text += outcome.detail;
  } else {
    std::snprintf(code, sizeof code, "0x%08X %s", static_cast<unsigned>(outcome.rc),
                  QorResultMessage(outcome.rc));
    text += code;
    if (outcome.argument > 0)
      text.append(" (argument ").append(std::to_string(outcome.argument)).append(")");
    if (outcome.description[0]) text.append(": ").append(outcome.description);
  }
  if ((outcome.rc == E_FAIL || outcome.rc == E_FILE_NOT_FOUND || outcome.rc == E_PATH_NOT_FOUND) &&
      outcome.op) {
    QorFailedCall call{outcome.op->name, {}, false, path};
    for (int i = 0; i < site.count; ++i) {
      int index = site.first + i;
      if (lua_type(L, index) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* argument = lua_tolstring(L, index, &length);
        call.strings.emplace_back(argument, length);
      } else if (lua_type(L, index) == LUA_TBOOLEAN) {
        call.flag = lua_toboolean(L, index);
      }
    }
    std::string reading = std::string(outcome.op->name) == "Item" && object
                              ? ReadItemFailure(L, object, site)
                              : QorReadFailedCall(call);
    if (!reading.empty()) text.append(" (zandrel: ").append(reading).append(")");
  }
  return text;
}

// Raises the error value of a failed call. Its text is made while nothing of Lua's may
// raise; the value is pushed under lua_pcall (QorPushScriptError), and only then, with the
// text gone, Lua's error jump is taken.
void PushFailure(lua_State* L, const Site& site, const Outcome& outcome) {
  const bool hasCode = !outcome.detail[0];
  const auto code = static_cast<std::uint32_t>(outcome.rc);
  try {
    std::string text = FailureText(L, site, outcome);
    QorPushScriptError(L, text.data(), text.size(), hasCode, code);
    return;
  } catch (const std::bad_alloc&) {
  }
  char text[160];
  std::snprintf(text, sizeof text, "%s: 0x%08X %s", site.member ? site.member : "call",
                static_cast<unsigned>(outcome.rc), QorResultMessage(outcome.rc));
  QorPushScriptError(L, text, std::strlen(text), hasCode, code);
}

int RaiseFailure(lua_State* L, const Site& site, const Outcome& outcome) {
  PushFailure(L, site, outcome);
  return lua_error(L);
}

// The member identifier of `name` on `object`.
HRESULT MemberId(QorBaseUnknown* object, const char* name, std::size_t length, DISPID& id) {
  // Member names are short: they are converted on the stack.
  OLECHAR small[64];
  std::u16string large;
  OLECHAR* wide = small;
  try {
    if (length < std::size(small)) {
      small[QorNarrowToWideInto(name, length, small)] = 0;
    } else {
      large = QorNarrowToWide(name, length);
      wide = large.data();
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  OLECHAR* names[1] = {wide};
  return object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
}

// The operation that a call of member `id` with `flags` reaches, for the message of its
// failure (looked up only then: a successful call needs no name).
void NameOperation(QorBaseUnknown* object, DISPID id, WORD flags, Outcome& outcome) {
  const QorInterfaceDescription* description = QorFindInterfaceDescription(object->IsA());
  outcome.op = description ? QorFindOperation(*description, id, flags) : nullptr;
}

// A Lua value as a variant argument; false (and `outcome.detail`) when it has no such form.
bool ToVariant(lua_State* L, int index, VARIANT& value, Outcome& outcome) {
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return true;
    case LUA_TBOOLEAN:
      value.vt = VT_BOOL;
      value.boolVal = lua_toboolean(L, index) ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case LUA_TNUMBER: {
      int isInteger = 0;
      lua_Integer integer = lua_tointegerx(L, index, &isInteger);
      if (isInteger && integer >= std::numeric_limits<std::int32_t>::min() &&
          integer <= std::numeric_limits<std::int32_t>::max()) {
        value.vt = VT_I4;
        value.lVal = static_cast<std::int32_t>(integer);
      } else {
        // Out of the integers' range, or not integral: the dispatch converts or refuses it.
        value.vt = VT_R8;
        value.dblVal = lua_tonumber(L, index);
      }
      return true;
    }
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      value.bstrVal = QorNarrowToBSTR(text, length);
      if (!value.bstrVal) {
        outcome.rc = E_OUTOFMEMORY;
        return false;
      }
      value.vt = VT_BSTR;
      return true;
    }
    default:
      if (QorBaseUnknown* object = ToObject(L, index)) {
        object->AddRef();
        if (auto* dispatch = dynamic_cast<QorBaseDispatch*>(object)) {
          value.vt = VT_DISPATCH;
          value.pdispVal = dispatch;
        } else {
          value.vt = VT_UNKNOWN;
          value.punkVal = object;
        }
        return true;
      }
      std::snprintf(outcome.detail, sizeof outcome.detail, "a %s cannot be passed (argument %d)",
                    luaL_typename(L, index), outcome.argument);
      return false;
  }
}

// Invokes member `id` with the `count` variants at `arguments` (the last argument first). A
// put passes its one value as the named DISPID_PROPERTYPUT argument.
[[gnu::always_inline]] inline void InvokeWith(QorBaseUnknown* object, DISPID id, WORD flags,
                                              VARIANT* arguments, int count, Outcome& outcome) {
  outcome.argument = 0;
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  params.rgvarg = arguments;
  params.cArgs = static_cast<unsigned>(count);
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  unsigned argumentError = std::numeric_limits<unsigned>::max();
  QorClearErrorDescription();
  outcome.rc =
      object->Invoke(id, IID_NULL, 0, flags, &params, &outcome.result, nullptr, &argumentError);
  // Words are recorded only with a failure's code.
  if (QorFailed(outcome.rc))
    if (const char* description = QorGetErrorDescription(outcome.rc))
      std::snprintf(outcome.description, sizeof outcome.description, "%s", description);
  if (outcome.rc == DISP_E_TYPEMISMATCH && argumentError < params.cArgs)
    outcome.argument = static_cast<int>(params.cArgs - argumentError);
}

// Invokes member `id` with the `count` Lua values from stack index `first` as arguments, in
// script order.
void Invoke(lua_State* L, QorBaseUnknown* object, DISPID id, WORD flags, int first, int count,
            Outcome& outcome) {
  // Most calls (every property read) have nothing to convert.
  if (count == 0) return InvokeWith(object, id, flags, nullptr, 0, outcome);
  // Calls take few arguments: they are kept on the stack.
  VARIANT few[8];
  std::vector<VARIANT> many;
  VARIANT* arguments = few;
  if (count > static_cast<int>(std::size(few))) {
    try {
      many.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
      outcome.rc = E_OUTOFMEMORY;
      return;
    }
    arguments = many.data();
  }
  bool converted = true;
  // Reverse order: the last argument comes first in the block.
  for (int i = 0; i < count && converted; ++i) {
    outcome.argument = i + 1;
    converted = ToVariant(L, first + i, arguments[count - 1 - i], outcome);
  }
  if (converted)
    InvokeWith(object, id, flags, arguments, count, outcome);
  else if (!outcome.detail[0])
    outcome.argument = 0;
  for (int i = 0; i < count; ++i) QorVariantClear(arguments[i]);
}

// How pushing a result went.
enum class Pushed { Value, NoUtf8, OutOfMemory, LuaError };

// The object that `value` holds, null when none.
QorBaseUnknown* HeldObject(const VARIANT& value) {
  if (value.vt == VT_DISPATCH) return value.pdispVal;
  if (value.vt == VT_UNKNOWN) return value.punkVal;
  return nullptr;
}

// The longest text, in units, that PushVariant converts on the stack.
constexpr std::size_t kShortText = 256;

// Pushes the Lua form of `value`, taking over what it owns. On NoUtf8 and OutOfMemory nothing
// is pushed and `value` is left for the caller to clear; on LuaError (Lua's memory ran out)
// `value` is cleared and Lua's error is on the stack.
Pushed PushVariant(lua_State* L, VARIANT& value) {
  switch (value.vt) {
    case VT_BOOL:
      lua_pushboolean(L, value.boolVal != 0);
      return Pushed::Value;
    case VT_I2:
      lua_pushinteger(L, value.iVal);
      return Pushed::Value;
    case VT_I4:
      lua_pushinteger(L, value.lVal);
      return Pushed::Value;
    case VT_R8:
      lua_pushnumber(L, value.dblVal);
      return Pushed::Value;
    case VT_BSTR: {
      // Most texts (names, paths) are short and plain: converted on the stack, and pushed
      // from there (a memory error's jump leaves nothing to destroy).
      const std::size_t length = QorStringLength(value.bstrVal);
      if (length <= kShortText) {
        char bytes[3 * kShortText + 4];
        std::size_t taken = 0, written = 0;
        if (QorWideToNarrowPiece(value.bstrVal, length, bytes, sizeof bytes, taken, written) &&
            taken == length) {
          QorVariantClear(value);
          lua_pushlstring(L, bytes, written);
          return Pushed::Value;
        }
      }
      bool narrow = false;
      // Kept from string to string, so that pushing one allocates only when it is the longest.
      thread_local std::string text;
      try {
        narrow = QorWideToNarrow(value.bstrVal, length, text);
      } catch (const std::bad_alloc&) {
        return Pushed::OutOfMemory;
      }
      if (!narrow) return Pushed::NoUtf8;
      QorVariantClear(value);
      // A long text's room is given back rather than kept for the rest of the run; the next
      // push gives it back when this one raises.
      if (text.capacity() > 65536) {
        std::string pushed;
        pushed.swap(text);
        lua_pushcfunction(L, &PushStdString);
        lua_pushlightuserdata(L, &pushed);
        return lua_pcall(L, 1, 1, 0) == LUA_OK ? Pushed::Value : Pushed::LuaError;
      }
      // Pushed without lua_pcall: the callers hold nothing that needs destroying, and the
      // text lives past a memory error's jump (it is the thread's, not this frame's).
      lua_pushlstring(L, text.data(), text.size());
      return Pushed::Value;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      QorBaseUnknown* object = HeldObject(value);
      QorVariantInit(value);
      return QorLuaPushObject(L, object) == LUA_OK ? Pushed::Value : Pushed::LuaError;
    }
    default:
      QorVariantClear(value);
      lua_pushnil(L);
      return Pushed::Value;
  }
}

// Pushes the result of a successful call, or raises when it has no Lua form.
int PushResult(lua_State* L, const Site& site, Outcome& outcome) {
  switch (PushVariant(L, outcome.result)) {
    case Pushed::Value:
      return 1;
    case Pushed::LuaError:
      return lua_error(L);
    case Pushed::OutOfMemory:
      outcome.rc = E_OUTOFMEMORY;
      break;
    case Pushed::NoUtf8:
      CopyDetail(outcome.detail, "the text has no UTF-8 form");
      break;
  }
  QorVariantClear(outcome.result);
  return RaiseFailure(L, site, outcome);
}

// Calls member `id` and pushes its result, or raises the failure; `op` is the operation
// reached, for messages (when null, looked up once the call failed).
int CallOperation(lua_State* L, QorBaseUnknown* object, const Site& site, DISPID id, WORD flags,
                  const QorOperationDescription* op) {
  Outcome outcome;
  outcome.op = op;
  Invoke(L, object, id, flags, site.first, site.count, outcome);
  if (QorFailed(outcome.rc) || outcome.detail[0]) {
    if (!outcome.op) NameOperation(object, id, flags, outcome);
    return RaiseFailure(L, site, outcome);
  }
  if (flags == DISPATCH_PROPERTYPUT) {
    QorVariantClear(outcome.result);
    return 0;
  }
  return PushResult(L, site, outcome);
}

// Reads property `id` of `object` and pushes its value, or raises the failure: what every
// obj.Name of a loop does, with none of a call's arguments to handle.
int GetProperty(lua_State* L, QorBaseUnknown* object, const char* name, DISPID id,
                const QorOperationDescription* op) {
  Outcome outcome;
  outcome.op = op;
  InvokeWith(object, id, DISPATCH_PROPERTYGET, nullptr, 0, outcome);
  const Site site{Form::Get, name, 3, 0};
  if (QorFailed(outcome.rc)) {
    if (!outcome.op) NameOperation(object, id, DISPATCH_PROPERTYGET, outcome);
    return RaiseFailure(L, site, outcome);
  }
  return PushResult(L, site, outcome);
}

int CallMember(lua_State* L, QorBaseUnknown* object, const Site& site, DISPID id, WORD flags) {
  return CallOperation(L, object, site, id, flags, nullptr);
}

// Resolves the member that `site` names on `object`, raising "f.Nme: 0x80020006 unknown
// name" when it is not there.
DISPID CheckMember(lua_State* L, QorBaseUnknown* object, const Site& site) {
  DISPID id = DISPID_UNKNOWN;
  HRESULT rc = MemberId(object, site.member, std::strlen(site.member), id);
  if (QorFailed(rc)) {
    Outcome outcome;
    outcome.rc = rc;
    return RaiseFailure(L, site, outcome);
  }
  return id;
}

// The member that `site` names (its name at `nameIndex`) on the slot's object: remembered,
// or resolved and then remembered (a method when its interface has no get of it). Pushes the
// stored member (nil when it could not be stored); raises when the object has no such member.
Member ResolveMember(lua_State* L, const Slot& slot, const Site& site, int nameIndex) {
  if (const Member* known = PushMember(L, slot, nameIndex)) return *known;
  lua_pop(L, 1);
  Member member{
      slot.description, CheckMember(L, slot.object, site), false, nullptr, nullptr, nullptr,
      nullptr};
  if (slot.description) {
    member.get = QorFindOperation(*slot.description, member.id, DISPATCH_PROPERTYGET);
    member.call = QorFindOperation(*slot.description, member.id, DISPATCH_METHOD);
    member.put = QorFindOperation(*slot.description, member.id, DISPATCH_PROPERTYPUT);
    member.method = !member.get;
    RememberMember(L, member, nameIndex);
  } else {
    lua_pushnil(L);
  }
  return member;
}

// obj:Method(...): upvalue 1 is the member's name, resolved again on the object it is called
// on; upvalue 2, when there, the member remembered for the interface it was handed out for.
int MethodCall(lua_State* L) {
  const char* name = lua_tostring(L, lua_upvalueindex(1));
  Slot* slot = ToSlot(L, 1);
  if (!slot || !slot->object)
    return luaL_error(L, "%s: call it as a method, obj:%s(...)", name, name);
  Site site{Form::Method, name, 2, lua_gettop(L) - 1};
  const auto* bound = static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(2)));
  if (bound && slot->description && bound->description == slot->description)
    return CallOperation(L, slot->object, site, bound->id, DISPATCH_METHOD, bound->call);
  if (!slot->description) {
    DISPID id = CheckMember(L, slot->object, site);
    return CallMember(L, slot->object, site, id, DISPATCH_METHOD);
  }
  Member member = ResolveMember(L, *slot, site, lua_upvalueindex(1));
  lua_pop(L, 1);
  return CallOperation(L, slot->object, site, member.id, DISPATCH_METHOD, member.call);
}

int ObjectIndex(lua_State* L) {
  Slot* slot = CheckSlot(L, 1);
  QorBaseUnknown* object = slot->object;
  // Most often the name is one read lately on the object's interface, found without the
  // stack; else it is looked up in the interface's table of members, which stays on the
  // stack with the member found.
  if (lua_type(L, 2) == LUA_TSTRING && slot->members) {
    const char* name = lua_tostring(L, 2);
    if (const Member* known = slot->members->Recent(name))
      return GetProperty(L, object, name, known->id, known->get);
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot->members->table);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, -2) == LUA_TUSERDATA) {
      const auto* known = static_cast<const Member*>(lua_touserdata(L, -1));
      // A known method hands out its bound function without asking the object.
      if (known->method) {
        lua_getiuservalue(L, -1, 1);
        return 1;
      }
      slot->members->Remember(known);
      return GetProperty(L, object, name, known->id, known->get);
    }
  }
  lua_settop(L, 2);
  if (lua_isinteger(L, 2))
    return CallMember(L, object, Site{Form::Item, nullptr, 2, 1}, DISPID_VALUE, kMethodOrGet);
  Site site{Form::Get, luaL_checkstring(L, 2), 3, 0};
  // A name not remembered yet, or a number read as a name.
  if (const Member* known = PushMember(L, *slot, 2)) {
    if (known->method) {
      lua_getiuservalue(L, -1, 1);
      return 1;
    }
    const Member member = *known;
    lua_pop(L, 1);
    return GetProperty(L, object, site.member, member.id, member.get);
  }
  lua_pop(L, 1);
  DISPID id = CheckMember(L, object, site);
  // A property is read at once; anything else is a method, handed out to be called.
  Outcome outcome;
  Invoke(L, object, id, DISPATCH_PROPERTYGET, 3, 0, outcome);
  if (outcome.rc == DISP_E_MEMBERNOTFOUND) {
    if (slot->description) {
      Member member{slot->description, id, true, nullptr, nullptr, nullptr, nullptr};
      member.call = QorFindOperation(*slot->description, id, DISPATCH_METHOD);
      member.put = QorFindOperation(*slot->description, id, DISPATCH_PROPERTYPUT);
      if (RememberMember(L, member, 2)) {
        lua_getiuservalue(L, -1, 1);
        return 1;
      }
      lua_pop(L, 1);
    }
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, &MethodCall, 1);
    return 1;
  }
  if (QorFailed(outcome.rc)) {
    NameOperation(object, id, DISPATCH_PROPERTYGET, outcome);
    return RaiseFailure(L, site, outcome);
  }
  if (slot->description) {
    Member member{slot->description, id, false, nullptr, nullptr, nullptr, nullptr};
    member.get = QorFindOperation(*slot->description, id, DISPATCH_PROPERTYGET);
    member.call = QorFindOperation(*slot->description, id, DISPATCH_METHOD);
    member.put = QorFindOperation(*slot->description, id, DISPATCH_PROPERTYPUT);
    RememberMember(L, member, 2);
    lua_pop(L, 1);
  }
  return PushResult(L, site, outcome);
}

int ObjectNewIndex(lua_State* L) {
  Slot* slot = CheckSlot(L, 1);
  Site site{Form::Put, luaL_checkstring(L, 2), 3, 1};
  if (!slot->description) {
    DISPID id = CheckMember(L, slot->object, site);
    return CallMember(L, slot->object, site, id, DISPATCH_PROPERTYPUT);
  }
  Member member = ResolveMember(L, *slot, site, 2);
  lua_pop(L, 1);
  return CallOperation(L, slot->object, site, member.id, DISPATCH_PROPERTYPUT, member.put);
}

int ObjectLength(lua_State* L) {
  QorBaseUnknown* object = CheckObject(L, 1);
  Site site{Form::Length, "Count", 3, 0};
  DISPID id = CheckMember(L, object, site);
  return CallMember(L, object, site, id, DISPATCH_PROPERTYGET);
}

int ObjectEqual(lua_State* L) {
  QorBaseUnknown* a = ToObject(L, 1);
  QorBaseUnknown* b = ToObject(L, 2);
  lua_pushboolean(L, a && b && a->IsEqual(b));
  return 1;
}

int ObjectToString(lua_State* L) {
  QorBaseUnknown* object = CheckObject(L, 1);
  lua_pushfstring(L, "%s: %p", object->IsA(), static_cast<void*>(object));
  return 1;
}

// Gives back the reference of a slot of kind `kind` (named `type`), at most once.
int ReleaseSlot(lua_State* L, const char* kind, const char* type) {
  Slot* slot = CheckSlotOf(L, 1, kind, type);
  if (QorBaseUnknown* object = slot->object) {
    slot->object = nullptr;
    object->Release();
  }
  return 0;
}

int ObjectCollect(lua_State* L) { return ReleaseSlot(L, &kObjectKey, kObjectType); }
int EnumeratorRelease(lua_State* L) { return ReleaseSlot(L, &kEnumeratorKey, kEnumeratorType); }

// The userdata of an enumerator: its slot, and the class of its last item (the items of a
// collection share their class), whose description and members the slot then holds.
struct EnumeratorSlot {
  Slot slot;
  const char* itemClass;
  const std::type_info* itemType;  // the class of the item described last
};

// Gives the item its interface's description and members, which most items find in the
// enumerator's slot.
void DescribeItem(lua_State* L, EnumeratorSlot& enumerator, Slot& item) {
  // An item of the last item's class has its class name: asked only when the class changes,
  // and the class noted only once its members are found (that may raise a memory error).
  const std::type_info* type = &typeid(*item.object);
  if (type != enumerator.itemType) {
    const char* itemClass = item.object->IsA();
    if (itemClass != enumerator.itemClass) {
      const QorInterfaceDescription* description = QorFindInterfaceDescription(itemClass);
      enumerator.slot.members = description ? MembersOf(L, description) : nullptr;
      enumerator.slot.description = description;
      enumerator.itemClass = itemClass;
    }
    enumerator.itemType = type;
  }
  item.description = enumerator.slot.description;
  item.members = enumerator.slot.members;
}

// The generic for's iterators over an enumerator (the state, at 1): each(coll) gives the next
// item, pairs and ipairs the next position and item. Nil at the end, where the enumerator is
// given back at once. The item's userdata is made before the item is taken: a memory error
// then finds no reference in C++ hands, so no protected call is needed.
int NextOfEnumerator(lua_State* L, bool positioned) {
  Slot* slot = CheckSlotOf(L, 1, &kEnumeratorKey, kEnumeratorType);
  if (!slot->object) {
    lua_pushnil(L);
    return 1;
  }
  const lua_Integer position = positioned ? luaL_optinteger(L, 2, 0) + 1 : 0;
  Slot* item = NewEmptySlot(L, kItemMeta);
  Outcome outcome;
  ULONG fetched = 0;
  outcome.rc = static_cast<IEnumVARIANT*>(slot->object)->Next(1, &outcome.result, &fetched);
  Site site{Form::Next, nullptr, 2, 0};
  if (QorFailed(outcome.rc)) return RaiseFailure(L, site, outcome);
  if (fetched == 0) {
    QorBaseUnknown* enumerator = slot->object;
    slot->object = nullptr;
    enumerator->Release();
    lua_pushnil(L);
    return 1;
  }
  if (QorBaseUnknown* object = HeldObject(outcome.result)) {
    item->object = object;  // the collector's from here on
    DescribeItem(L, *reinterpret_cast<EnumeratorSlot*>(slot), *item);
    if (!positioned) return 1;
    lua_pushinteger(L, position);
    lua_insert(L, -2);
    return 2;
  }
  lua_pop(L, 1);
  if (!positioned) return PushResult(L, site, outcome);
  lua_pushinteger(L, position);
  return 1 + PushResult(L, site, outcome);
}

int EnumeratorNext(lua_State* L) { return NextOfEnumerator(L, false); }
int PositionedNext(lua_State* L) { return NextOfEnumerator(L, true); }

// The iterator, state, control and closing value of a generic for over the _NewEnum of the
// collection at 1.
int Enumerate(lua_State* L, Form form, lua_CFunction next) {
  QorBaseUnknown* collection = CheckObject(L, 1);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kEnumeratorKey);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectKey);
  const int metatables = lua_gettop(L) - 1;
  auto* enumeratorSlot =
      static_cast<EnumeratorSlot*>(lua_newuserdatauv(L, sizeof(EnumeratorSlot), 0));
  Slot* slot = &enumeratorSlot->slot;
  slot->kind = &kEnumeratorKey;
  slot->object = nullptr;
  slot->description = nullptr;
  slot->members = nullptr;
  enumeratorSlot->itemClass = nullptr;
  enumeratorSlot->itemType = nullptr;
  lua_pushvalue(L, metatables);
  lua_setmetatable(L, -2);
  // The iterator is made before the enumerator exists, for the same reason as its items.
  lua_pushvalue(L, metatables + 1);
  lua_pushcclosure(L, next, 1);
  Site site{form, nullptr, 2, 0};
  Outcome outcome;
  Invoke(L, collection, DISPID_NEWENUM, kMethodOrGet, 2, 0, outcome);
  QorBaseUnknown* unknown = HeldObject(outcome.result);
  void* enumerator = nullptr;
  if (QorSucceeded(outcome.rc) && unknown) {
    outcome.rc = unknown->QueryInterface(IID_IEnumVARIANT, &enumerator);
    if (QorSucceeded(outcome.rc) && !enumerator) outcome.rc = E_NOINTERFACE;
  } else if (QorSucceeded(outcome.rc)) {
    outcome.rc = E_POINTER;
  }
  QorVariantClear(outcome.result);
  if (outcome.rc == DISP_E_MEMBERNOTFOUND)
    CopyDetail(outcome.detail, "not a collection: it has no enumerator");
  if (QorFailed(outcome.rc)) {
    NameOperation(collection, DISPID_NEWENUM, kMethodOrGet, outcome);
    return RaiseFailure(L, site, outcome);
  }
  slot->object = static_cast<IEnumVARIANT*>(enumerator);
  lua_insert(L, -2);
  lua_pushnil(L);
  lua_pushvalue(L, -2);
  return 4;
}

// each(coll): the items, in one pass of the collection's enumerator.
int Each(lua_State* L) { return Enumerate(L, Form::Each, &EnumeratorNext); }

// pairs(coll) and ipairs(coll) on a collection: positions and items, through the same one pass
// (indexing coll[i] lists the folder again for every i). Lua's pairs keeps three of the
// values, so its enumerator goes with the collector or at the loop's end.
int ObjectPairs(lua_State* L) { return Enumerate(L, Form::Pairs, &PositionedNext); }

// ipairs: upvalue 1 is Lua's own, for everything that is not an automation object.
int Ipairs(lua_State* L) {
  if (ToObject(L, 1)) return Enumerate(L, Form::Ipairs, &PositionedNext);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

}  // namespace

QorBaseUnknown* QorLuaToObject(lua_State* L, int index) { return ToObject(L, index); }

int QorLuaPushObject(lua_State* L, QorBaseUnknown* object) {
  if (!object) {
    lua_pushnil(L);
    return LUA_OK;
  }
  lua_pushcfunction(L, &NewObjectSlot);
  lua_pushlightuserdata(
      L, const_cast<QorInterfaceDescription*>(QorFindInterfaceDescription(object->IsA())));
  int status = lua_pcall(L, 1, 1, 0);
  if (status != LUA_OK) {
    object->Release();
    return status;
  }
  static_cast<Slot*>(lua_touserdata(L, -1))->object = object;
  return LUA_OK;
}

namespace {

// Pushes the metatable named `name` with `methods`, as luaL_newmetatable and luaL_setfuncs
// make it, but made at its full size with the methods set first, in their order: a field set
// into a table that never grows keeps the place its name hashes to, so Lua finds the first
// methods (those it looks up for every value) at the first probe, whatever the state's
// string seed makes of the others.
void PushMetatable(lua_State* L, const char* name, const luaL_Reg* methods) {
  if (luaL_getmetatable(L, name) != LUA_TNIL) {
    luaL_setfuncs(L, methods, 0);
    return;
  }
  lua_pop(L, 1);
  int fields = 1;  // __name
  for (const luaL_Reg* method = methods; method->name; ++method) ++fields;
  lua_createtable(L, 0, 2 * fields);
  luaL_setfuncs(L, methods, 0);
  lua_pushstring(L, name);
  lua_setfield(L, -2, "__name");
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, name);
}

}  // namespace

void QorLuaOpenAutomation(lua_State* L) {
  // Every item's __index and __gc first.
  static const luaL_Reg objectMethods[] = {
      {"__index", &ObjectIndex}, {"__gc", &ObjectCollect}, {"__newindex", &ObjectNewIndex},
      {"__len", &ObjectLength},  {"__eq", &ObjectEqual},   {"__tostring", &ObjectToString},
      {"__pairs", &ObjectPairs}, {nullptr, nullptr}};
  PushMetatable(L, kObjectType, objectMethods);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kObjectKey);
  static const luaL_Reg enumeratorMethods[] = {
      {"__gc", &EnumeratorRelease}, {"__close", &EnumeratorRelease}, {nullptr, nullptr}};
  PushMetatable(L, kEnumeratorType, enumeratorMethods);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kEnumeratorKey);
  lua_register(L, "each", &Each);
  lua_getglobal(L, "ipairs");
  lua_pushcclosure(L, &Ipairs, 1);
  lua_setglobal(L, "ipairs");
  QorLuaOpenScriptErrors(L);
  QorLuaOpenHelp(L);
}
