// What the parts of the Lua binding share: the userdata of objects and enumerators, the
// members remembered per interface, and a call's site and outcome.
//
// Lua reports errors with a long jump, which skips C++ destructors: the functions that Lua
// calls do their C++ work in helpers that return an Outcome, and raise the error only once
// nothing that needs destroying is left on the stack. Whatever may allocate Lua memory while
// a C++ object is alive (a string, a reference) runs under lua_pcall, so that running out of
// memory comes back as a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <lua.hpp>
#include <string>

#include "QorFailureText.h"
#include "QorInterfaceDescription.h"
#include "QorLateBoundCall.h"
#include "QorTypes.h"
#include "QorVariant.h"

class QorBaseUnknown;

namespace qor_lua {

inline const char* const kObjectType = "zandrel.object";
inline const char* const kEnumeratorType = "zandrel.enumerator";

// The objects' and the enumerators' metatables are also kept in the registry under these
// addresses: looking them up so allocates nothing (a lookup by name may make the name's
// string) and costs less. The loops' iterators have the objects' metatable as upvalue 1, for
// their items. The tables of remembered members are in the registry too, each under its
// description's address.
extern const char kObjectKey;
extern const char kEnumeratorKey;
inline const int kItemMeta = lua_upvalueindex(1);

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

// What a call gave (QorLateBoundCall.h).
using Outcome = QorCallOutcome;

// How the script wrote a call, for the message of its failure.
using Form = QorCallForm;

struct Site {
  Form form;
  const char* member;  // as the script wrote it; null for the forms without one
  int first;           // the arguments on the stack (the object is at 1)
  int count;
};

// The slot of the value at `index` when it is a userdata of kind `kind`; allocates nothing.
inline Slot* ToSlotOf(lua_State* L, int index, const char* kind) {
  auto* slot = static_cast<Slot*>(lua_touserdata(L, index));
  if (!slot || lua_rawlen(L, index) < sizeof(Slot) || slot->kind != kind) return nullptr;
  return slot;
}
// The slot of the value at `index` when it is an automation object.
inline Slot* ToSlot(lua_State* L, int index) { return ToSlotOf(L, index, &kObjectKey); }
// The object of the value at `index` when it is an automation object; allocates nothing.
inline QorBaseUnknown* ToObject(lua_State* L, int index) {
  Slot* slot = ToSlot(L, index);
  return slot ? slot->object : nullptr;
}
// The slot at `index` of kind `kind`; raises Lua's type error naming `type` when it is
// something else.
Slot* CheckSlotOf(lua_State* L, int index, const char* kind, const char* type);
// The slot of the object at `index`, raising when it is none or already released.
Slot* CheckSlot(lua_State* L, int index);
QorBaseUnknown* CheckObject(lua_State* L, int index);

// The members remembered for `description`, made when there are none yet.
Members* MembersOf(lua_State* L, const QorInterfaceDescription* description);
// Pushes an object's userdata, empty, with the metatable at `metaIndex`. Whoever fills it
// hands the reference to the collector.
Slot* NewEmptySlot(lua_State* L, int metaIndex);
// Pushes the member remembered under the name at `nameIndex` (a string) for the interface
// of the slot's object, or nil; allocates nothing.
const Member* PushMember(lua_State* L, const Slot& slot, int nameIndex);
// Remembers `member` under the name at `nameIndex`; pushes the stored member, or nil when
// Lua's memory ran out (the call then goes on unremembered).
const Member* RememberMember(lua_State* L, const Member& member, int nameIndex);
// The member that `site` names (its name at `nameIndex`) on the slot's object: remembered,
// or resolved and then remembered (a method when its interface has no get of it). Pushes the
// stored member (nil when it could not be stored); raises when the object has no such member.
Member ResolveMember(lua_State* L, const Slot& slot, const Site& site, int nameIndex);
// Resolves the member that `site` names on `object`, raising "f.Nme: 0x80020006 unknown
// name" when it is not there.
DISPID CheckMember(lua_State* L, QorBaseUnknown* object, const Site& site);

// Invokes member `id` with the `count` Lua values from stack index `first` as arguments, in
// script order.
void Invoke(lua_State* L, QorBaseUnknown* object, DISPID id, WORD flags, int first, int count,
            Outcome& outcome);
// Calls member `id` and pushes its result, or raises the failure; `op` is the operation
// reached, for messages (when null, looked up once the call failed).
int CallOperation(lua_State* L, QorBaseUnknown* object, const Site& site, DISPID id, WORD flags,
                  const QorOperationDescription* op);
int CallMember(lua_State* L, QorBaseUnknown* object, const Site& site, DISPID id, WORD flags);
// Reads property `id` of `object` and pushes its value, or raises the failure: what every
// obj.Name of a loop does, with none of a call's arguments to handle.
int GetProperty(lua_State* L, QorBaseUnknown* object, const char* name, DISPID id,
                const QorOperationDescription* op);
// Pushes the result of a successful call, or raises when it has no Lua form.
int PushResult(lua_State* L, const Site& site, Outcome& outcome);
// obj:Method(...): upvalue 1 is the member's name; upvalue 2, when there, the member
// remembered for the interface it was handed out for.
int MethodCall(lua_State* L);

// Raises the error value of a failed call (QorLuaFailure.cpp).
int RaiseFailure(lua_State* L, const Site& site, const Outcome& outcome);
// Sets the host's own refusal of a call.
void CopyDetail(char (&to)[96], const char* from);

// Installs the objects' and enumerators' metatables, `each` and the `ipairs` that knows
// collections (QorLuaObjects.cpp).
void OpenObjects(lua_State* L);
// Installs `lines`, the loop over a text stream's lines (QorLuaLines.cpp).
void OpenLines(lua_State* L);

}  // namespace qor_lua
