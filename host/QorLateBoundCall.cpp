/*
 * Carries the steps around a late-bound Invoke: finding a member's identifier, packing arguments
 * into variants, taking an enumerator from a result, and turning an outcome into the facts of a
 * failure message. QorPathOf builds on QorReadPropertyQuietly, which goes through QorMemberId and
 * QorInvokeWith. Results are passed on with their ownership, so each path either hands a variant
 * over or clears it.
 */
#include "QorLateBoundCall.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include "QorBSTR.h"
#include "QorBaseDispatch.h"
#include "QorCallHooks.h"
#include "QorUnicodeString.h"

HRESULT QorMemberId(QorBaseUnknown* object, const char* name, std::size_t length, DISPID& id) {
  // Member names are short: they are converted on the stack.
  OLECHAR small[64];
  std::u16string large;
  OLECHAR* wide = small;
  try {
    // UTF-8 never becomes more UTF-16 units than it has bytes, so 63 bytes fit with the closing
    // zero; 64 or more go to the string, which must live until the lookup below.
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

void QorIntegerArgument(std::int64_t integer, VARIANT& value) {
  // 2147483647 still goes out as VT_I4, 2147483648 as VT_I8.
  if (integer >= std::numeric_limits<std::int32_t>::min() &&
      integer <= std::numeric_limits<std::int32_t>::max()) {
    value.vt = VT_I4;
    value.lVal = static_cast<std::int32_t>(integer);
  } else {
    value.vt = VT_I8;
    value.llVal = integer;
  }
}

void QorObjectArgument(QorBaseUnknown* object, VARIANT& value) {
  object->AddRef();
  if (auto* dispatch = dynamic_cast<QorBaseDispatch*>(object)) {
    value.vt = VT_DISPATCH;
    value.pdispVal = dispatch;
  } else {
    value.vt = VT_UNKNOWN;
    value.punkVal = object;
  }
}

const QorOperationDescription* QorOperationOf(QorBaseUnknown* object, DISPID id, WORD flags) {
  const QorInterfaceDescription* description = QorFindInterfaceDescription(object->IsA());
  return description ? QorFindOperation(*description, id, flags) : nullptr;
}

IEnumVARIANT* QorTakeEnumerator(QorBaseUnknown* collection, QorCallOutcome& outcome) {
  QorBaseUnknown* unknown = outcome.result.vt == VT_DISPATCH  ? outcome.result.pdispVal
                            : outcome.result.vt == VT_UNKNOWN ? outcome.result.punkVal
                                                              : nullptr;
  void* enumerator = nullptr;
  if (QorSucceeded(outcome.rc) && unknown) {
    // The enumerator gets its own reference here, before the result that led to it is cleared. A
    // success that yields no pointer is turned into E_NOINTERFACE, so null always comes with a
    // failure code.
    outcome.rc = unknown->QueryInterface(IID_IEnumVARIANT, &enumerator);
    if (QorSucceeded(outcome.rc) && !enumerator) outcome.rc = E_NOINTERFACE;
  } else if (QorSucceeded(outcome.rc)) {
    outcome.rc = E_POINTER;
  }
  QorVariantClear(outcome.result);
  if (QorFailed(outcome.rc)) {
    outcome.op = QorOperationOf(collection, DISPID_NEWENUM, kQorMethodOrGet);
    return nullptr;
  }
  return static_cast<IEnumVARIANT*>(enumerator);
}

void QorReadPropertyQuietly(QorBaseUnknown* object, const char* name, VARIANT& value) {
  DISPID id = DISPID_UNKNOWN;
  // An unknown name leaves `value` as the caller set it.
  if (QorFailed(QorMemberId(object, name, std::strlen(name), id))) return;
  QorCallObserver* observer = QorSetCallObserver(nullptr);
  QorCallOutcome outcome;
  QorInvokeWith(object, id, DISPATCH_PROPERTYGET, nullptr, 0, outcome);
  // The observer is put back before the outcome is looked at, so both branches leave it restored.
  QorSetCallObserver(observer);
  if (QorSucceeded(outcome.rc))
    value = outcome.result;
  else
    QorVariantClear(outcome.result);
}

std::string QorPathOf(QorBaseUnknown* object) {
  VARIANT value;
  QorReadPropertyQuietly(object, "Path", value);
  std::string path;
  // A Path that is not a string, or does not convert, counts as no path.
  if (value.vt == VT_BSTR && !QorWideToNarrow(value.bstrVal, QorStringLength(value.bstrVal), path))
    path.clear();
  QorVariantClear(value);
  return path;
}

void QorTakeOutcome(QorCallFailure& call, const QorCallOutcome& outcome) {
  // A non-empty detail marks the host's own refusal; the code is still copied but flagged as not
  // meaningful.
  call.hasCode = !outcome.detail[0];
  call.code = static_cast<std::uint32_t>(outcome.rc);
  call.detail = outcome.detail;
  call.argument = outcome.argument;
  call.reason = outcome.description;
  call.subject = outcome.subject;
}
