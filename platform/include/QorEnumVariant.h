// The standard enumerator of automation collections.
#pragma once

#include "QorBaseUnknown.h"
#include "QorGrowingArray.h"
#include "QorVariant.h"

QOR_PLATFORM_API extern const IID IID_IEnumVARIANT;

class QOR_PLATFORM_API IEnumVARIANT : public QorBaseUnknown {
 public:
  // An enumerator answers IID_IEnumVARIANT and IID_QorBaseUnknown with itself, nothing else.
  HRESULT QueryInterface(const IID& iid, void** out) override;
  // Up to `count` items, each a VT_DISPATCH variant holding a reference for the caller;
  // S_FALSE when fewer remained.
  virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** out) = 0;
};

// A new enumerator over `count` interface pointers, each queried for `iid` and kept with a
// reference of the enumerator's own; the caller releases its own and frees the array.
QOR_PLATFORM_API HRESULT QorCreateIEnumVARIANT(QorBaseUnknown** items, int count, const IID& iid,
                                               IEnumVARIANT** out);

// A new enumerator over `items`, which are already the interface pointers to hand out: it
// takes them over with their references and leaves `items` empty. On failure nothing is
// taken: `items` and its references stay the caller's.
QOR_PLATFORM_API HRESULT QorAdoptIEnumVARIANT(QorGrowingArray<QorBaseUnknown*>& items,
                                              IEnumVARIANT** out);
