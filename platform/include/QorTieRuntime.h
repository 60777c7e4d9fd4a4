// The tie run time, called by ties only.
#pragma once

#include "QorMetaClass.h"
#include "QorTypes.h"

class QorBaseUnknown;
using QorCreateItselfFunction = QorBaseUnknown* (*)();

// The live tie for `iid` on `component` (or on `second`, for an extension), with a new
// reference; null when there is none.
QOR_PLATFORM_API QorBaseUnknown* Tie_Link(QorBaseUnknown* component, QorBaseUnknown* second,
                                          const IID& iid);
// Fills the tie's implementation pointer: for an implementation class (kind 1) the
// component itself; for a data extension (kind 2) a new object made with `createItself`.
// Keeps a reference on it (and, for an extension, on the component it extends) for the
// tie's whole life, records the tie for Tie_Link, and returns the implementation object
// (null when it cannot be had; the implementation pointer then stays null).
QOR_PLATFORM_API QorBaseUnknown* Tie_Construct(
    QorBaseUnknown* tie, QorMetaClass* tieMeta, QorBaseUnknown** implPointer, int reserved,
    QorBaseUnknown* component, const IID& classId, int implementationKind, QorBaseUnknown* cache,
    QorCreateItselfFunction createItself, QorBaseUnknown* second, QorBaseUnknown** secondPointer);
// What Tie_Query answers with the tie itself besides the tie's own interface.
enum QorTieQueryFlags {
  QorTieQueryPlain = 1,     // the unknown identity only
  QorTieQueryDispatch = 2,  // the dispatch identity as well
};
// The tie's own interface (and, for QorTieQueryDispatch, the dispatch identity) gives the
// tie; any other identifier is asked of the component the client reached.
QOR_PLATFORM_API HRESULT Tie_Query(QorBaseUnknown* tie, QorBaseUnknown* impl,
                                   QorBaseUnknown* second, QorMetaClass* tieMeta,
                                   QorTieQueryFlags flags, const IID& iid, void** out);
// The count alone decides, so these two are compiled into each tie's own calls: every
// interface handed out is added to and released at least once.
inline ULONG Tie_AddRef(QorBaseUnknown* /*impl*/, int /*tieKind*/, long* count) {
  return static_cast<ULONG>(++*count);
}
// Sets *destroy to 1 when the last reference went.
inline ULONG Tie_Release(int* destroy, QorBaseUnknown** /*implPointer*/, QorBaseUnknown* /*second*/,
                         int /*tieKind*/, long* count) {
  const long remaining = --*count;
  if (remaining == 0 && destroy) *destroy = 1;
  return static_cast<ULONG>(remaining < 0 ? 0 : remaining);
}
// Forgets the tie and gives back the references that Tie_Construct took.
QOR_PLATFORM_API void Tie_Destruct(QorBaseUnknown* tie, QorBaseUnknown** implPointer, int tieKind,
                                   long count);

QOR_PLATFORM_API HRESULT Tie_GetTypeInfoCount(QorBaseUnknown* tie, QorMetaClass* tieMeta,
                                              unsigned* count);
QOR_PLATFORM_API HRESULT Tie_GetTypeInfo(QorBaseUnknown* tie, QorMetaClass* tieMeta, unsigned index,
                                         LCID locale, ITypeInfo** info);
QOR_PLATFORM_API HRESULT Tie_GetIDsOfNames(QorBaseUnknown* tie, QorMetaClass* tieMeta,
                                           const IID& iid, OLECHAR** names, unsigned count,
                                           LCID locale, DISPID* ids);
QOR_PLATFORM_API HRESULT Tie_Invoke(QorBaseUnknown* tie, QorMetaClass* tieMeta, DISPID member,
                                    const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                                    VARIANT* result, EXCEPINFO* exception, unsigned* argumentError);

// Number of ties alive, for tests.
QOR_PLATFORM_API long QorLiveTieCount();
