// The core of the Lua binding: objects' userdata, the members remembered per interface, and
// the late-bound calls that property reads, assignments and method calls make.
#include "QorLuaAutomation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <lua.hpp>
#include <new>
#include <string>
#include <vector>

#include "QorErrorDescription.h"
#include "QorLuaBinding.h"
#include "QorLuaHelp.h"
#include "QorLuaValues.h"
#include "QorResult.h"
#include "QorScriptError.h"
#include "QorUnicodeString.h"
#include "QorValueTypes.h"

namespace qor_lua {

const char kObjectKey = 0;
const char kEnumeratorKey = 0;

// The slot at `index` of kind `kind`; raises Lua's type error naming `type` when it is
// something else.
Slot* CheckSlotOf(lua_State* L, int index, const char* kind, const char* type) {
  Slot* slot = ToSlotOf(L, index, kind);
  if (!slot) luaL_typeerror(L, index, type);
  return slot;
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
static int NewObjectSlot(lua_State* L) {
  const auto* description = static_cast<const QorInterfaceDescription*>(lua_touserdata(L, 1));
  Members* members = description ? MembersOf(L, description) : nullptr;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectKey);
  Slot* slot = NewEmptySlot(L, -1);
  slot->description = description;
  slot->members = members;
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

// lua_pcall's function that remembers the Member its light userdata (1) points to under the
// name (2), a string; a method's bound function is made with it.
static int StoreMember(lua_State* L) {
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

// Says which argument does not fit and what was wanted: "argument 1 (destination) must be a
// folder object; got a string".
void DescribeMismatch(lua_State* L, int index, const QorOperationDescription& op,
                      Outcome& outcome) {
  outcome.rc = DISP_E_TYPEMISMATCH;
  const QorParameterDescription& parameter = op.parameters[outcome.argument - 1];
  try {
    std::snprintf(outcome.description, sizeof outcome.description,
                  "argument %d (%s) must be %s; got %s", outcome.argument,
                  parameter.name ? parameter.name : "?", QorWantedText(parameter).c_str(),
                  GotText(L, index).c_str());
  } catch (const std::bad_alloc&) {
    outcome.description[0] = 0;
  }
}

// Refuses a call with more arguments than its operation takes: "takes 1 argument (path);
// got 2".
void DescribeCount(const QorOperationDescription& op, int count, Outcome& outcome) {
  outcome.rc = DISP_E_BADPARAMCOUNT;
  std::string names;
  for (int i = 0; i < op.inputCount; ++i) {
    names += i ? ", " : "";
    names += op.parameters[i].name ? op.parameters[i].name : "?";
  }
  if (op.inputCount == 0)
    std::snprintf(outcome.description, sizeof outcome.description, "takes no arguments; got %d",
                  count);
  else
    std::snprintf(outcome.description, sizeof outcome.description,
                  "takes %d argument%s (%s); got %d", op.inputCount, op.inputCount == 1 ? "" : "s",
                  names.c_str(), count);
}

// Invokes member `id` with the `count` Lua values from stack index `first` as arguments, in
// script order.
void Invoke(lua_State* L, QorBaseUnknown* object, DISPID id, WORD flags, int first, int count,
            Outcome& outcome) {
  // A described operation takes its arguments by their types: a missing one is nil, which no
  // parameter takes; one too many is refused before the call.
  const QorOperationDescription* op = outcome.op;
  if (op && count > op->inputCount) {
    try {
      DescribeCount(*op, count, outcome);
    } catch (const std::bad_alloc&) {
    }
    return;
  }
  if (op) count = op->inputCount;
  // Most calls (every property read) have nothing to convert.
  if (count == 0) return QorInvokeWith(object, id, flags, nullptr, 0, outcome);
  QorArgumentBlock block;
  VARIANT* arguments = block.Reserve(count);
  if (!arguments) {
    outcome.rc = E_OUTOFMEMORY;
    return;
  }
  bool converted = true;
  // Reverse order: the last argument comes first in the block.
  for (int i = 0; i < count && converted; ++i) {
    outcome.argument = i + 1;
    VARIANT& value = arguments[count - 1 - i];
    if (!op) {
      converted = ToVariant(L, first + i, value, outcome);
      continue;
    }
    const Taken taken = ValueTypeOf(op->parameters[i].type).take(L, first + i, value);
    converted = taken == Taken::Value;
    if (taken == Taken::Mismatch) DescribeMismatch(L, first + i, *op, outcome);
    if (taken == Taken::OutOfMemory) outcome.rc = E_OUTOFMEMORY;
  }
  if (converted) {
    QorInvokeWith(object, id, flags, arguments, count, outcome);
    // The call's own refusal of an argument (an object without the interface it wants).
    if (op && outcome.rc == DISP_E_TYPEMISMATCH && outcome.argument > 0 && !outcome.description[0])
      DescribeMismatch(L, first + outcome.argument - 1, *op, outcome);
  } else if (!outcome.detail[0] && outcome.rc != DISP_E_TYPEMISMATCH) {
    outcome.argument = 0;
  }
  for (int i = 0; i < count; ++i) QorVariantClear(arguments[i]);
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
    case Pushed::NoLuaForm:
      std::snprintf(outcome.detail, sizeof outcome.detail,
                    "the result (of variant type %u) has no Lua form",
                    static_cast<unsigned>(outcome.result.vt));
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
    if (!outcome.op) outcome.op = QorOperationOf(object, id, flags);
    return RaiseFailure(L, site, outcome);
  }
  // A put, and a method that gives nothing back, have no results (not a nil).
  if (flags == DISPATCH_PROPERTYPUT ||
      (flags == DISPATCH_METHOD && outcome.result.vt == VT_EMPTY)) {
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
  QorInvokeWith(object, id, DISPATCH_PROPERTYGET, nullptr, 0, outcome);
  const Site site{Form::Get, name, 3, 0};
  if (QorFailed(outcome.rc)) {
    if (!outcome.op) outcome.op = QorOperationOf(object, id, DISPATCH_PROPERTYGET);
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
  HRESULT rc = QorMemberId(object, site.member, std::strlen(site.member), id);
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

}  // namespace qor_lua

using namespace qor_lua;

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

void QorLuaOpenAutomation(lua_State* L) {
  OpenObjects(L);
  OpenLines(L);
  QorLuaOpenScriptErrors(L);
  QorLuaOpenHelp(L);
}
