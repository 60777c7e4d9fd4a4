#include "QorLuaAutomation.h"

#include <cstdio>
#include <limits>
#include <lua.hpp>
#include <new>
#include <string>
#include <vector>

#include "QorBSTR.h"
#include "QorBaseDispatch.h"
#include "QorEnumVariant.h"
#include "QorInterfaceDescription.h"
#include "QorResult.h"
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

// The userdata of an object or an enumerator: the one reference that the Lua value holds.
struct Slot {
  QorBaseUnknown* object;
};

// What a call gave: its code, the argument at fault (1-based script position, 0 for none)
// and the result, which the caller then owns.
struct Outcome {
  HRESULT rc = S_OK;
  int argument = 0;
  VARIANT result;
  char name[96] = "";    // the operation, for the error message
  char detail[96] = "";  // set instead of a code when the host itself refuses the call
};

// The objects' metatable is also kept in the registry under this address: looking it up so
// allocates nothing (a lookup by name may make the name's string).
const char kObjectKey = 0;

// The object of the value at `index` when it is an automation object; allocates nothing.
QorBaseUnknown* ToObject(lua_State* L, int index) {
  void* data = lua_touserdata(L, index);
  if (!data || !lua_getmetatable(L, index)) return nullptr;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectKey);
  bool isObject = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return isObject ? static_cast<Slot*>(data)->object : nullptr;
}

// lua_pcall's function for an object's userdata, made empty: the caller fills it once it is
// there, so a failure leaves the reference with the caller.
int NewObjectSlot(lua_State* L) {
  auto* slot = static_cast<Slot*>(lua_newuserdatauv(L, sizeof(Slot), 0));
  slot->object = nullptr;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectKey);
  lua_setmetatable(L, -2);
  return 1;
}

// lua_pcall's function that pushes the std::string its light userdata points to.
int PushStdString(lua_State* L) {
  const auto* text = static_cast<const std::string*>(lua_touserdata(L, 1));
  lua_pushlstring(L, text->data(), text->size());
  return 1;
}

// Pushes `text`, or the error that pushing it raised; Lua's status.
int PushText(lua_State* L, const std::string& text) {
  lua_pushcfunction(L, &PushStdString);
  lua_pushlightuserdata(L, const_cast<std::string*>(&text));
  return lua_pcall(L, 1, 1, 0);
}

QorBaseUnknown* CheckObject(lua_State* L, int index) {
  auto* slot = static_cast<Slot*>(luaL_checkudata(L, index, kObjectType));
  if (!slot->object) luaL_error(L, "the automation object is already released");
  return slot->object;
}

void CopyName(char (&to)[96], const char* from) { std::snprintf(to, sizeof to, "%s", from); }

int RaiseFailure(lua_State* L, const Outcome& outcome) {
  char message[256];
  auto code = static_cast<unsigned>(outcome.rc);
  if (outcome.detail[0])
    std::snprintf(message, sizeof message, "%s: %s", outcome.name, outcome.detail);
  else if (outcome.argument > 0)
    std::snprintf(message, sizeof message, "%s: 0x%08X %s (argument %d)", outcome.name, code,
                  QorResultMessage(outcome.rc), outcome.argument);
  else
    std::snprintf(message, sizeof message, "%s: 0x%08X %s", outcome.name, code,
                  QorResultMessage(outcome.rc));
  return luaL_error(L, "%s", message);
}

// The member identifier of `name` on `object`.
HRESULT MemberId(QorBaseUnknown* object, const char* name, std::size_t length, DISPID& id) {
  try {
    std::u16string wide = QorNarrowToWide(name, length);
    OLECHAR* names[1] = {wide.data()};
    return object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The name of the operation that a call of member `id` with `flags` reaches, for messages.
void NameOperation(QorBaseUnknown* object, DISPID id, WORD flags, const char* fallback,
                   Outcome& outcome) {
  const QorInterfaceDescription* description = QorFindInterfaceDescription(object->IsA());
  const QorOperationDescription* op =
      description ? QorFindOperation(*description, id, flags) : nullptr;
  CopyName(outcome.name, op ? op->name : fallback);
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
      try {
        std::u16string wide = QorNarrowToWide(text, length);
        value.bstrVal = QorAllocString(wide.data(), static_cast<std::uint32_t>(wide.size()));
      } catch (const std::bad_alloc&) {
        value.bstrVal = nullptr;
      }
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

// Invokes member `id` with the `count` Lua values from stack index `first` as arguments, in
// script order. A put passes its one value as the named DISPID_PROPERTYPUT argument.
void Invoke(lua_State* L, QorBaseUnknown* object, DISPID id, WORD flags, int first, int count,
            Outcome& outcome) {
  std::vector<VARIANT> arguments;
  try {
    arguments.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    outcome.rc = E_OUTOFMEMORY;
    return;
  }
  bool converted = true;
  // Reverse order: the last argument comes first in the block.
  for (int i = 0; i < count && converted; ++i) {
    outcome.argument = i + 1;
    converted = ToVariant(L, first + i, arguments[count - 1 - i], outcome);
  }
  if (converted) {
    outcome.argument = 0;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    params.rgvarg = arguments.data();
    params.cArgs = static_cast<unsigned>(count);
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    unsigned argumentError = std::numeric_limits<unsigned>::max();
    outcome.rc =
        object->Invoke(id, IID_NULL, 0, flags, &params, &outcome.result, nullptr, &argumentError);
    if (outcome.rc == DISP_E_TYPEMISMATCH && argumentError < params.cArgs)
      outcome.argument = static_cast<int>(params.cArgs - argumentError);
  } else if (!outcome.detail[0]) {
    outcome.argument = 0;
  }
  for (VARIANT& argument : arguments) QorVariantClear(argument);
}

// How pushing a result went.
enum class Pushed { Value, NoUtf8, OutOfMemory, LuaError };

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
      bool narrow = false;
      std::string text;
      try {
        narrow = QorWideToNarrow(value.bstrVal, QorStringLength(value.bstrVal), text);
      } catch (const std::bad_alloc&) {
        return Pushed::OutOfMemory;
      }
      if (!narrow) return Pushed::NoUtf8;
      QorVariantClear(value);
      return PushText(L, text) == LUA_OK ? Pushed::Value : Pushed::LuaError;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      QorBaseUnknown* object =
          value.vt == VT_DISPATCH ? static_cast<QorBaseUnknown*>(value.pdispVal) : value.punkVal;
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
int PushResult(lua_State* L, Outcome& outcome) {
  switch (PushVariant(L, outcome.result)) {
    case Pushed::Value:
      return 1;
    case Pushed::LuaError:
      return lua_error(L);
    case Pushed::OutOfMemory:
      outcome.rc = E_OUTOFMEMORY;
      break;
    case Pushed::NoUtf8:
      CopyName(outcome.detail, "the text has no UTF-8 form");
      break;
  }
  QorVariantClear(outcome.result);
  return RaiseFailure(L, outcome);
}

// Calls member `id` and pushes its result, or raises the failure.
int CallMember(lua_State* L, QorBaseUnknown* object, const char* name, DISPID id, WORD flags,
               int first, int count) {
  Outcome outcome;
  NameOperation(object, id, flags, name, outcome);
  Invoke(L, object, id, flags, first, count, outcome);
  if (QorFailed(outcome.rc) || outcome.detail[0]) return RaiseFailure(L, outcome);
  if (flags == DISPATCH_PROPERTYPUT) {
    QorVariantClear(outcome.result);
    return 0;
  }
  return PushResult(L, outcome);
}

// Resolves `name` on `object`, raising "Name: 0x80020006 unknown name" when it is not there.
DISPID CheckMember(lua_State* L, QorBaseUnknown* object, int nameIndex) {
  std::size_t length = 0;
  const char* name = luaL_checklstring(L, nameIndex, &length);
  DISPID id = DISPID_UNKNOWN;
  HRESULT rc = MemberId(object, name, length, id);
  if (QorFailed(rc)) {
    Outcome outcome;
    CopyName(outcome.name, name);
    outcome.rc = rc;
    return RaiseFailure(L, outcome);
  }
  return id;
}

// obj:Method(...): upvalue 1 is the member's name, resolved again on the object it is called
// on.
int MethodCall(lua_State* L) {
  const char* name = lua_tostring(L, lua_upvalueindex(1));
  if (!ToObject(L, 1)) return luaL_error(L, "%s: call it as a method, obj:%s(...)", name, name);
  QorBaseUnknown* object = CheckObject(L, 1);
  DISPID id = CheckMember(L, object, lua_upvalueindex(1));
  return CallMember(L, object, name, id, DISPATCH_METHOD, 2, lua_gettop(L) - 1);
}

int ObjectIndex(lua_State* L) {
  QorBaseUnknown* object = CheckObject(L, 1);
  if (lua_isinteger(L, 2)) return CallMember(L, object, "Item", DISPID_VALUE, kMethodOrGet, 2, 1);
  DISPID id = CheckMember(L, object, 2);
  const char* name = lua_tostring(L, 2);
  // A property is read at once; anything else is a method, handed out to be called.
  Outcome outcome;
  NameOperation(object, id, DISPATCH_PROPERTYGET, name, outcome);
  Invoke(L, object, id, DISPATCH_PROPERTYGET, 3, 0, outcome);
  if (outcome.rc == DISP_E_MEMBERNOTFOUND) {
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, &MethodCall, 1);
    return 1;
  }
  if (QorFailed(outcome.rc)) return RaiseFailure(L, outcome);
  return PushResult(L, outcome);
}

int ObjectNewIndex(lua_State* L) {
  QorBaseUnknown* object = CheckObject(L, 1);
  DISPID id = CheckMember(L, object, 2);
  return CallMember(L, object, lua_tostring(L, 2), id, DISPATCH_PROPERTYPUT, 3, 1);
}

int ObjectLength(lua_State* L) {
  QorBaseUnknown* object = CheckObject(L, 1);
  lua_pushliteral(L, "Count");
  DISPID id = CheckMember(L, object, lua_gettop(L));
  return CallMember(L, object, "Count", id, DISPATCH_PROPERTYGET, 3, 0);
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

// Gives back the reference of a slot of metatable `type` (at most once).
int ReleaseSlot(lua_State* L, const char* type) {
  auto* slot = static_cast<Slot*>(luaL_checkudata(L, 1, type));
  if (QorBaseUnknown* object = slot->object) {
    slot->object = nullptr;
    object->Release();
  }
  return 0;
}

int ObjectCollect(lua_State* L) { return ReleaseSlot(L, kObjectType); }
int EnumeratorRelease(lua_State* L) { return ReleaseSlot(L, kEnumeratorType); }

// The generic for's iterator: the next item, or nil at the end (the enumerator is then
// given back at once).
int EnumeratorNext(lua_State* L) {
  auto* slot = static_cast<Slot*>(luaL_checkudata(L, 1, kEnumeratorType));
  if (!slot->object) {
    lua_pushnil(L);
    return 1;
  }
  Outcome outcome;
  CopyName(outcome.name, "Next");
  ULONG fetched = 0;
  outcome.rc = static_cast<IEnumVARIANT*>(slot->object)->Next(1, &outcome.result, &fetched);
  if (QorFailed(outcome.rc)) return RaiseFailure(L, outcome);
  if (fetched == 0) {
    EnumeratorRelease(L);
    lua_pushnil(L);
    return 1;
  }
  return PushResult(L, outcome);
}

// each(coll): iterator, state, control and closing value of a generic for over _NewEnum.
int Each(lua_State* L) {
  QorBaseUnknown* collection = CheckObject(L, 1);
  auto* slot = static_cast<Slot*>(lua_newuserdatauv(L, sizeof(Slot), 0));
  slot->object = nullptr;
  luaL_setmetatable(L, kEnumeratorType);
  Outcome outcome;
  NameOperation(collection, DISPID_NEWENUM, kMethodOrGet, "_NewEnum", outcome);
  Invoke(L, collection, DISPID_NEWENUM, kMethodOrGet, 2, 0, outcome);
  QorBaseUnknown* unknown = nullptr;
  if (outcome.result.vt == VT_UNKNOWN) unknown = outcome.result.punkVal;
  if (outcome.result.vt == VT_DISPATCH) unknown = outcome.result.pdispVal;
  void* enumerator = nullptr;
  if (QorSucceeded(outcome.rc) && unknown) {
    outcome.rc = unknown->QueryInterface(IID_IEnumVARIANT, &enumerator);
    if (QorSucceeded(outcome.rc) && !enumerator) outcome.rc = E_NOINTERFACE;
  } else if (QorSucceeded(outcome.rc)) {
    outcome.rc = E_POINTER;
  }
  QorVariantClear(outcome.result);
  if (QorFailed(outcome.rc)) return RaiseFailure(L, outcome);
  slot->object = static_cast<IEnumVARIANT*>(enumerator);
  lua_pushcfunction(L, &EnumeratorNext);
  lua_insert(L, -2);
  lua_pushnil(L);
  lua_pushvalue(L, -2);
  return 4;
}

}  // namespace

int QorLuaPushObject(lua_State* L, QorBaseUnknown* object) {
  if (!object) {
    lua_pushnil(L);
    return LUA_OK;
  }
  lua_pushcfunction(L, &NewObjectSlot);
  int status = lua_pcall(L, 0, 1, 0);
  if (status != LUA_OK) {
    object->Release();
    return status;
  }
  static_cast<Slot*>(lua_touserdata(L, -1))->object = object;
  return LUA_OK;
}

void QorLuaOpenAutomation(lua_State* L) {
  static const luaL_Reg objectMethods[] = {
      {"__index", &ObjectIndex}, {"__newindex", &ObjectNewIndex}, {"__len", &ObjectLength},
      {"__eq", &ObjectEqual},    {"__tostring", &ObjectToString}, {"__gc", &ObjectCollect},
      {nullptr, nullptr}};
  luaL_newmetatable(L, kObjectType);
  luaL_setfuncs(L, objectMethods, 0);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kObjectKey);
  static const luaL_Reg enumeratorMethods[] = {
      {"__gc", &EnumeratorRelease}, {"__close", &EnumeratorRelease}, {nullptr, nullptr}};
  luaL_newmetatable(L, kEnumeratorType);
  luaL_setfuncs(L, enumeratorMethods, 0);
  lua_pop(L, 1);
  lua_register(L, "each", &Each);
}
