// One late-bound call as every script language makes it (Lua, Python): the member's
// identifier by name, the invocation through Invoke, what it gave, and the facts of its
// failure that the language-neutral text (QorFailureText.h) takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "QorBaseUnknown.h"
#include "QorEnumVariant.h"
#include "QorErrorDescription.h"
#include "QorFailureText.h"
#include "QorInterfaceDescription.h"
#include "QorResult.h"
#include "QorVariant.h"

// How a script's call reaches a member that may be a method or a property to get.
inline constexpr WORD kQorMethodOrGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// What a call gave: its code, the argument at fault (1-based script position, 0 for none)
// and the result, which the caller then owns.
struct QorCallOutcome {
  HRESULT rc = S_OK;
  int argument = 0;
  VARIANT result;
  const QorOperationDescription* op = nullptr;  // the operation reached, when known
  char detail[96];        // set instead of a code when the host itself refuses the call
  char description[512];  // why it failed, beyond the code: the reason the failing call gave
  char subject[4352];     // the path or argument that reason concerns, as recorded

  // Only the texts' ends are set: clearing the whole texts would cost every call.
  QorCallOutcome() {
    detail[0] = 0;
    description[0] = 0;
    subject[0] = 0;
  }
};

// Copies what the failing call recorded with the code `outcome.rc` (its reason and the path or
// argument concerned) into `outcome`; words are recorded only with a failure's code.
inline void QorTakeFailureRecord(QorCallOutcome& outcome) {
  if (const char* reason = QorGetErrorReason(outcome.rc)) {
    std::snprintf(outcome.description, sizeof outcome.description, "%s", reason);
    std::snprintf(outcome.subject, sizeof outcome.subject, "%s", QorGetErrorSubject(outcome.rc));
  }
}

// The member identifier of the UTF-8 `name` on `object`.
HRESULT QorMemberId(QorBaseUnknown* object, const char* name, std::size_t length, DISPID& id);

// Invokes member `id` with the `count` variants at `arguments` (the last argument first). A
// put passes its one value as the named DISPID_PROPERTYPUT argument. Inline: every property
// read of a script's loop comes here.
[[gnu::always_inline]] inline void QorInvokeWith(QorBaseUnknown* object, DISPID id, WORD flags,
                                                 VARIANT* arguments, int count,
                                                 QorCallOutcome& outcome) {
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
  if (QorFailed(outcome.rc)) QorTakeFailureRecord(outcome);
  if ((outcome.rc == DISP_E_TYPEMISMATCH || outcome.rc == DISP_E_OVERFLOW) &&
      argumentError < params.cArgs)
    outcome.argument = static_cast<int>(params.cArgs - argumentError);
}

// The arguments of one call, in script order reversed as the dispatch takes them: a call takes
// few, so they are kept on the stack, and only a longer list takes memory.
class QorArgumentBlock {
 public:
  // Room for `count` arguments, or null when there is no memory for it.
  VARIANT* Reserve(int count) noexcept {
    if (count <= static_cast<int>(std::size(few_))) return few_;
    try {
      many_.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return many_.data();
  }

 private:
  VARIANT few_[8];
  std::vector<VARIANT> many_;
};

// Sets `value` to `integer` in the smallest variant that holds it (32 bits, else 64).
void QorIntegerArgument(std::int64_t integer, VARIANT& value);
// Sets `value` to `object` as an argument, with a reference of its own: a dispatch variant for
// an automation object, an unknown one for anything else.
void QorObjectArgument(QorBaseUnknown* object, VARIANT& value);

// The operation that a call of member `id` with `flags` reaches on `object`'s interface, for
// the message of its failure (looked up only then: a successful call needs no name); null
// when it is not described.
const QorOperationDescription* QorOperationOf(QorBaseUnknown* object, DISPID id, WORD flags);

// The enumerator that the `_NewEnum` call of `collection` gave in `outcome`, its result cleared;
// null when there is none, with `outcome.rc` saying why and `outcome.op` naming the call.
IEnumVARIANT* QorTakeEnumerator(QorBaseUnknown* collection, QorCallOutcome& outcome);

// A property of the object, read for a message: asked without the hooks' observer, as the
// call is the host's own. VT_EMPTY when the object has no such property or the get fails.
void QorReadPropertyQuietly(QorBaseUnknown* object, const char* name, VARIANT& value);
// The object's Path so read; empty when it has none.
std::string QorPathOf(QorBaseUnknown* object);

// Sets what `outcome` says of a failure in `call`: the code or the host's own refusal, the
// argument at fault, the reason and its subject.
void QorTakeOutcome(QorCallFailure& call, const QorCallOutcome& outcome);
