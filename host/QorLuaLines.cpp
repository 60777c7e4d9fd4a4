// lines(stream): a generic for over a text stream's lines, for line in lines(s) do ... end.
// Each step is one early-bound ReadLine on the stream's interface, with none of the two
// late-bound calls a line (AtEndOfStream, ReadLine) that a while loop makes; the loop ends
// at the stream's end, where it lets go of its reference.
#include "QorErrorDescription.h"
#include "QorIATextStream.h"
#include "QorLuaBinding.h"

namespace qor_lua {

namespace {

int NextLine(lua_State* L) {
  Slot* slot = CheckSlotOf(L, 1, &kEnumeratorKey, kEnumeratorType);
  if (!slot->object) {
    lua_pushnil(L);
    return 1;
  }
  auto* stream = static_cast<QorIATextStream*>(slot->object);
  Outcome outcome;
  outcome.result.vt = VT_BSTR;
  outcome.result.bstrVal = nullptr;
  QorClearErrorDescription();
  outcome.rc = stream->ReadLine(outcome.result.bstrVal);
  if (outcome.rc == E_HANDLE_EOF) {
    slot->object = nullptr;
    stream->Release();
    lua_pushnil(L);
    return 1;
  }
  Site site{Form::Next, "ReadLine", 2, 0};
  if (QorFailed(outcome.rc)) {
    QorTakeFailureRecord(outcome);
    return RaiseFailure(L, site, outcome);
  }
  return PushResult(L, site, outcome);
}

// The iterator, its state (the loop's own reference on the stream, given back at the end, by
// a break through the closing value, or by the collector) and the closing value.
int Lines(lua_State* L) {
  QorBaseUnknown* object = ToObject(L, 1);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kEnumeratorKey);
  auto* slot = static_cast<Slot*>(lua_newuserdatauv(L, sizeof(Slot), 0));
  *slot = Slot{&kEnumeratorKey, nullptr, nullptr, nullptr};
  lua_insert(L, -2);
  lua_setmetatable(L, -2);
  lua_pushcfunction(L, &NextLine);
  void* stream = nullptr;
  if (!object || QorFailed(object->QueryInterface(IID_QorIATextStream, &stream)) || !stream)
    return luaL_argerror(L, 1, "a text stream expected");
  slot->object = static_cast<QorIATextStream*>(stream);
  lua_insert(L, -2);
  lua_pushnil(L);
  lua_pushvalue(L, -2);
  return 4;
}

}  // namespace

void OpenLines(lua_State* L) { lua_register(L, "lines", &Lines); }

}  // namespace qor_lua
