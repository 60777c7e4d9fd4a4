#include "QorEnumVariant.h"

#include <cstddef>
#include <new>
#include <typeinfo>

#include "QorBaseDispatch.h"

// {00020404-0000-0000-C000-000000000046}
const IID IID_IEnumVARIANT = {0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

HRESULT IEnumVARIANT::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IEnumVARIANT || iid == IID_QorBaseUnknown) {
    AddRef();
    *out = this;
    return S_OK;
  }
  return E_NOINTERFACE;
}

namespace {
// Holds one reference on every item for as long as it lives.
class QorEnumVariantImpl final : public IEnumVARIANT {
 public:
  QorEnumVariantImpl() = default;
  ~QorEnumVariantImpl() override {
    for (QorBaseUnknown* item : items_) item->Release();
  }

  // Takes references of its own on the items; false when memory runs out.
  HRESULT Fill(QorBaseUnknown** items, int count, const IID& iid) {
    try {
      items_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    for (int i = 0; i < count; ++i) {
      if (!items[i]) return E_POINTER;
      void* item = nullptr;
      HRESULT rc = items[i]->QueryInterface(iid, &item);
      if (rc < 0) return rc;
      if (!item) return E_NOINTERFACE;
      items_.push_back(static_cast<QorBaseUnknown*>(item));
    }
    return S_OK;
  }

  // Takes `items` over with their references, all non-null; false otherwise (nothing taken).
  bool Adopt(QorGrowingArray<QorBaseUnknown*>& items) {
    for (QorBaseUnknown* item : items)
      if (!item) return false;
    items_.swap(items);
    return true;
  }

  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (count > 0 && !out) return E_POINTER;
    ULONG given = 0;
    while (given < count && position_ < items_.size()) {
      QorBaseUnknown* item = items_[position_++];
      // The items of a long listing are long out of the cache when their turn comes: the
      // next one is fetched while the caller works with this one.
      if (position_ < items_.size()) __builtin_prefetch(items_[position_]);
      item->AddRef();
      VARIANT& value = out[given++];
      if (QorBaseDispatch* dispatch = DispatchOf(item)) {
        value.vt = VT_DISPATCH;
        value.pdispVal = dispatch;
      } else {
        value.vt = VT_UNKNOWN;
        value.punkVal = item;
      }
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

  HRESULT Skip(ULONG count) override {
    std::size_t left = items_.size() - position_;
    if (count > left) {
      position_ = items_.size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }

  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }

  HRESULT Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* copy = new QorEnumVariantImpl();
    if (!copy) return E_OUTOFMEMORY;
    HRESULT rc = copy->Fill(items_.data(), static_cast<int>(items_.size()), IID_QorBaseUnknown);
    if (rc < 0) {
      copy->Release();
      return rc;
    }
    copy->position_ = position_;
    *out = copy;
    return S_OK;
  }

 private:
  // The item's dispatch side, or null. A dynamic_cast across libraries compares type names
  // level by level: its answer is kept for the class of the last item, as the items of a
  // listing are most often of one class. It holds for every object of that class whose
  // address is the object's own (a class has one such base of a kind).
  QorBaseDispatch* DispatchOf(QorBaseUnknown* item) {
    if (dynamic_cast<void*>(item) != static_cast<void*>(item))
      return dynamic_cast<QorBaseDispatch*>(item);
    const std::type_info* type = &typeid(*item);
    if (type != lastType_) {
      QorBaseDispatch* dispatch = dynamic_cast<QorBaseDispatch*>(item);
      lastIsDispatch_ = dispatch != nullptr;
      lastOffset_ =
          dispatch ? reinterpret_cast<char*>(dispatch) - reinterpret_cast<char*>(item) : 0;
      lastType_ = type;
    }
    if (!lastIsDispatch_) return nullptr;
    return reinterpret_cast<QorBaseDispatch*>(reinterpret_cast<char*>(item) + lastOffset_);
  }

  QorGrowingArray<QorBaseUnknown*> items_;
  std::size_t position_ = 0;
  const std::type_info* lastType_ = nullptr;
  std::ptrdiff_t lastOffset_ = 0;
  bool lastIsDispatch_ = false;
};
}  // namespace

HRESULT QorCreateIEnumVARIANT(QorBaseUnknown** items, int count, const IID& iid,
                              IEnumVARIANT** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (count < 0 || (count > 0 && !items)) return E_INVALIDARG;
  auto* enumerator = new QorEnumVariantImpl();
  if (!enumerator) return E_OUTOFMEMORY;
  HRESULT rc = enumerator->Fill(items, count, iid);
  if (rc < 0) {
    enumerator->Release();
    return rc;
  }
  *out = enumerator;
  return S_OK;
}

HRESULT QorAdoptIEnumVARIANT(QorGrowingArray<QorBaseUnknown*>& items, IEnumVARIANT** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* enumerator = new QorEnumVariantImpl();
  if (!enumerator) return E_OUTOFMEMORY;
  if (!enumerator->Adopt(items)) {
    enumerator->Release();
    return E_POINTER;
  }
  *out = enumerator;
  return S_OK;
}
