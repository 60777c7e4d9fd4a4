// The objects' and the enumerators' metatables: indexing, assignment, length, equality and
// text of objects, and the loops over collections (each, pairs, ipairs).
#include <cstdio>
#include <new>
#include <string>
#include <typeinfo>

#include "QorCollectedStream.h"
#include "QorEnumVariant.h"
#include "QorLuaBinding.h"
#include "QorLuaValues.h"
#include "QorQuotedText.h"

namespace qor_lua {
namespace {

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
    return CallMember(L, object, Site{Form::Item, nullptr, 2, 1}, DISPID_VALUE, kQorMethodOrGet);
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
    outcome.op = QorOperationOf(object, id, DISPATCH_PROPERTYGET);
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
  if (!member.put) {
    // What the call would refuse as a missing member, said as what it is.
    Outcome outcome;
    outcome.rc = DISP_E_MEMBERNOTFOUND;
    outcome.op = member.get ? member.get : member.call;
    std::snprintf(outcome.description, sizeof outcome.description,
                  member.get ? "%s is a read-only property" : "%s is a method, not a property",
                  site.member);
    return RaiseFailure(L, site, outcome);
  }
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

// tostring(obj): the interface and, for an object that has one, its Path:
// `QorIAFile "/tmp/x"`.
int ObjectToString(lua_State* L) {
  QorBaseUnknown* object = CheckObject(L, 1);
  int status = LUA_ERRMEM;
  {
    std::string text;
    try {
      text = object->IsA();
      const std::string path = QorPathOf(object);
      if (!path.empty()) {
        text += ' ';
        QorAppendQuoted(text, path.data(), path.size());
      }
      status = LUA_OK;
    } catch (const std::bad_alloc&) {
    }
    if (status == LUA_OK) {
      lua_pushcfunction(L, &PushStdString);
      lua_pushlightuserdata(L, &text);
      status = lua_pcall(L, 1, 1, 0);
    }
  }
  if (status == LUA_ERRMEM) return luaL_error(L, "not enough memory");
  return status == LUA_OK ? 1 : lua_error(L);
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

int ObjectCollect(lua_State* L) {
  if (QorBaseUnknown* object = ToObject(L, 1)) QorCloseCollectedStream(object);
  return ReleaseSlot(L, &kObjectKey, kObjectType);
}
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
  Invoke(L, collection, DISPID_NEWENUM, kQorMethodOrGet, 2, 0, outcome);
  IEnumVARIANT* enumerator = QorTakeEnumerator(collection, outcome);
  if (!enumerator) {
    if (outcome.rc == DISP_E_MEMBERNOTFOUND)
      CopyDetail(outcome.detail, "not a collection: it has no enumerator");
    return RaiseFailure(L, site, outcome);
  }
  slot->object = enumerator;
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

void OpenObjects(lua_State* L) {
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
}

}  // namespace qor_lua
