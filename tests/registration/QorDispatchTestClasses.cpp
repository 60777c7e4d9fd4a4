#include "QorDispatchTestClasses.h"

#include "QorBSTR.h"
#include "QorDescribeInterface.h"
#include "QorEnumVariant.h"
#include "QorFillDictionary.h"
#include "QorUnicodeString.h"

QOR_DEFINE_INTERFACE(QorITestCalc, QorIABase::MetaObject(), 0x7e570003, 0x1111, 0x2222, 1, 2, 3, 4,
                     5, 6, 7, 10)
QOR_DEFINE_INTERFACE(QorITestBag, QorIACollection::MetaObject(), 0x7e570004, 0x1111, 0x2222, 1, 2,
                     3, 4, 5, 6, 7, 11)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorITestCalc)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorITestBag)

int QorDispatchTestLog::alive = 0;

ZANDREL_DEFINE_CLASS_MEMBERS(QorTestCalcImpl, QorBaseUnknown::MetaObject())
ZANDREL_DEFINE_CLASS_MEMBERS(QorTestBagImpl, QorBaseUnknown::MetaObject())

namespace {
// Hands a new object out through `out` as interface `iid`, dropping the creating reference.
template <class I>
HRESULT HandOut(QorBaseUnknown* object, const IID& iid, I*& out) {
  // Cleared first, so that each failure path leaves the caller with null.
  out = nullptr;
  if (!object) return E_OUTOFMEMORY;
  HRESULT rc = object->QueryInterface(iid, reinterpret_cast<void**>(&out));
  // Runs whether or not the query worked: after a success the reference in `out` remains, after a
  // failure this one was the last and the object goes away.
  object->Release();
  return rc;
}
}  // namespace

HRESULT QorTestCalcImpl::Add(std::int32_t a, std::int32_t b, std::int32_t& sum) {
  sum = a + b;
  return S_OK;
}

HRESULT QorTestCalcImpl::Minus(std::int32_t left, std::int32_t right, std::int32_t& rest) {
  rest = left - right;
  return S_OK;
}

HRESULT QorTestCalcImpl::Widen(std::int64_t value, std::int64_t& same) {
  same = value;
  return S_OK;
}

HRESULT QorTestCalcImpl::Halve(double value, double& half) {
  half = value / 2;
  return S_OK;
}

HRESULT QorTestCalcImpl::Not(VARIANT_BOOL value, VARIANT_BOOL& result) {
  result = value ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

HRESULT QorTestCalcImpl::Join(const BSTR& a, const BSTR& b, BSTR& joined) {
  QorUnicodeString text, other;
  // Returns before `joined` is written if either text cannot be built.
  if (text.BuildFromBSTR(a) < 0 || other.BuildFromBSTR(b) < 0) return E_OUTOFMEMORY;
  text += other;
  joined = text.ConvertToBSTR();
  return joined ? S_OK : E_OUTOFMEMORY;
}

HRESULT QorTestCalcImpl::get_Twin(QorITestCalc*& twin) {
  return QueryInterface(IID_QorITestCalc, reinterpret_cast<void**>(&twin));
}

HRESULT QorTestCalcImpl::Same(QorITestCalc* other, VARIANT_BOOL& same) {
  // A null `other` is a valid argument and simply compares as not the same.
  same = other && other->IsEqual(this) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT QorTestCalcImpl::Fail() { return E_ACCESSDENIED; }

// Fails after filling its output, which the caller must not see and nobody may lose.
HRESULT QorTestCalcImpl::FailWithOutput(BSTR& text) {
  text = QorUnicodeString("half done").ConvertToBSTR();
  return E_FAIL;
}

HRESULT QorTestCalcImpl::get_Bag(QorITestBag*& bag) {
  return HandOut(new QorTestBagImpl(), IID_QorITestBag, bag);
}

HRESULT QorTestBagImpl::get_Name(BSTR& name) {
  name = QorUnicodeString("bag").ConvertToBSTR();
  return name ? S_OK : E_OUTOFMEMORY;
}

HRESULT QorTestBagImpl::get_Count(std::int32_t& count) {
  count = 2;
  return S_OK;
}

HRESULT QorTestBagImpl::get__NewEnum(QorBaseUnknown*& enumerator) {
  enumerator = nullptr;
  QorBaseUnknown* items[2] = {new QorTestCalcImpl(), new QorTestCalcImpl()};
  IEnumVARIANT* made = nullptr;
  HRESULT rc = items[0] && items[1] ? QorCreateIEnumVARIANT(items, 2, IID_QorITestCalc, &made)
                                    : E_OUTOFMEMORY;
  // Drops the creating references on both paths. After a success the enumerator keeps the items
  // alive; if only one item could be made, this frees it.
  for (QorBaseUnknown* item : items)
    if (item) item->Release();
  enumerator = made;
  return rc;
}

HRESULT QorTestBagImpl::Item(std::int32_t index, QorITestCalc*& item) {
  item = nullptr;
  // Positions start at 1: 1 and 2 are valid, 0 and 3 are refused with `item` already null.
  if (index < 1 || index > 2) return E_INVALIDARG;
  return HandOut(new QorTestCalcImpl(), IID_QorITestCalc, item);
}

QOR_DEFINE_TIE(QorITestCalc, QorTestCalcImpl)
QOR_DEFINE_TIE(QorITestBag, QorTestBagImpl)

namespace {
QorFillDictionary entries[] = {QOR_TIE_ENTRY(QorITestCalc, QorTestCalcImpl),
                               QOR_TIE_ENTRY(QorITestBag, QorTestBagImpl)};
}  // namespace
