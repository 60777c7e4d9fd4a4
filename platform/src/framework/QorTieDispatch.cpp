// Late-bound calls on dispatch ties, read from the description of the tie's interface.
//
// No type-information objects exist: GetTypeInfoCount answers 0 and GetTypeInfo has no index
// to give (DISP_E_BADINDEX). What a client needs to know of an interface it learns by name
// through GetIDsOfNames and Invoke; programs of the platform read the descriptions directly
// (QorInterfaceDescription.h).
#include "QorErrorDescription.h"
#include "QorInterfaceDescription.h"
#include "QorMetaClass.h"
#include "QorResult.h"
#include "QorTieRuntime.h"
#include "QorVariant.h"

namespace {
const QorInterfaceDescription* DescriptionOf(QorMetaClass* tieMeta) {
  if (!tieMeta) return nullptr;
  QorMetaClass* interfaceMeta = tieMeta->GetInterfaceMetaObject();
  return QorFindInterfaceDescription(interfaceMeta ? interfaceMeta->GetClassId()
                                                   : tieMeta->GetClassId());
}

// The named arguments that a call of `op` may carry: a put names its value, nothing else
// takes names.
HRESULT CheckNamedArguments(const QorOperationDescription& op, const DISPPARAMS& params) {
  if (op.kind == QorOperationKind::PropPut) {
    if (params.cNamedArgs != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTFOUND;
    return S_OK;
  }
  return params.cNamedArgs == 0 ? S_OK : DISP_E_NONAMEDARGS;
}

// The operations that late-bound calls reached lately, by tie meta-class (made once, never
// freed: its address stands for its interface), member and flags: a script's loop calls a
// few members of one interface in turn. Each thread keeps its own; a slot holds while the
// descriptions stay as they were.
struct RecentOperation {
  QorMetaClass* tieMeta;
  DISPID member;
  WORD flags;
  unsigned generation;
  const QorOperationDescription* op;
};
thread_local RecentOperation recentOperations[4];

const QorOperationDescription* OperationOf(QorMetaClass* tieMeta, DISPID member, WORD flags) {
  RecentOperation& slot = recentOperations[static_cast<unsigned>(member) % 4];
  const unsigned now = QorInterfaceDescriptionGeneration();
  if (slot.tieMeta == tieMeta && slot.member == member && slot.flags == flags &&
      slot.generation == now)
    return slot.op;
  QorMetaClass* interfaceMeta = tieMeta->GetInterfaceMetaObject();
  const QorOperationDescription* op = QorFindInterfaceOperation(
      interfaceMeta ? interfaceMeta->GetClassId() : tieMeta->GetClassId(), member, flags);
  slot = {tieMeta, member, flags, now, op};
  return op;
}
}  // namespace

HRESULT Tie_GetTypeInfoCount(QorBaseUnknown*, QorMetaClass*, unsigned* count) {
  if (!count) return E_INVALIDARG;
  *count = 0;
  return S_OK;
}

HRESULT Tie_GetTypeInfo(QorBaseUnknown*, QorMetaClass*, unsigned, LCID, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT Tie_GetIDsOfNames(QorBaseUnknown*, QorMetaClass* tieMeta, const IID& iid, OLECHAR** names,
                          unsigned count, LCID, DISPID* ids) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (!names || !ids) return E_INVALIDARG;
  for (unsigned i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const QorInterfaceDescription* description = DescriptionOf(tieMeta);
  if (description) ids[0] = QorFindMemberId(*description, names[0]);
  // Operations take no named parameters, so any further name is unknown.
  return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT Tie_Invoke(QorBaseUnknown* tie, QorMetaClass* tieMeta, DISPID member, const IID& iid, LCID,
                   WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   unsigned* argumentError) {
  // The result is an output: whatever the caller left in it is not ours to free. It stays
  // empty unless the call succeeds with an output.
  if (result) QorVariantInit(*result);
  // A refusal here is told by its code alone, never by an earlier call's words.
  QorClearErrorDescription();
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!tie || !params) return E_INVALIDARG;
  if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs) ||
      params->cNamedArgs > params->cArgs)
    return E_INVALIDARG;
  const QorOperationDescription* op = tieMeta ? OperationOf(tieMeta, member, flags) : nullptr;
  if (!op) return DISP_E_MEMBERNOTFOUND;
  HRESULT rc = CheckNamedArguments(*op, *params);
  if (QorFailed(rc)) return rc;
  if (params->cArgs != static_cast<unsigned>(op->inputCount)) return DISP_E_BADPARAMCOUNT;
  return op->invoke(tie, *params, result, argumentError);
}
