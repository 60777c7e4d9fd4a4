#include "QorBaseUnknown.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "QorAllocator.h"
#include "QorFillDictionary.h"
#include "QorMetaClass.h"

// {00000000-0000-0000-C000-000000000046}, the conventional identity identifier.
const IID IID_QorBaseUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {
HRESULT CallFactory(QorTieFactory factory, QorBaseUnknown* component, void** out) {
  QorBaseUnknown* tie = factory(component, component);
  if (!tie) return E_OUTOFMEMORY;
  *out = tie;
  return S_OK;
}

// The factory that answers `iid` for the class `meta`, by the dictionary's order: the
// class's own entries first, walking up its base classes, then the data extensions of
// components of its class name (or a base's). Null when none does.
QorTieFactory FindFactory(QorMetaClass* meta, const IID& iid) {
  const int size = QorDictionarySize();
  for (QorMetaClass* m = meta; m; m = m->GetBaseMetaObject()) {
    for (int i = 0; i < size; ++i) {
      const QorDictionaryEntry* entry = QorDictionaryEntryAt(i);
      if (entry->lateType || entry->implementation != m) continue;
      if (entry->interfaceMeta->GetClassId() == iid) return entry->factory;
    }
  }
  for (QorMetaClass* m = meta; m; m = m->GetBaseMetaObject()) {
    for (int i = 0; i < size; ++i) {
      const QorDictionaryEntry* entry = QorDictionaryEntryAt(i);
      if (!entry->lateType || std::strcmp(entry->lateType, m->GetClassName()) != 0) continue;
      if (entry->interfaceMeta->GetClassId() == iid) return entry->factory;
    }
  }
  return nullptr;
}

// The answers found lately, by class and interface, for the dictionary's generation they
// were found at: objects of one class are asked the same few interfaces again and again.
// One thread at a time, as reference counts are.
struct FoundFactory {
  unsigned long generation = 0;
  QorMetaClass* meta = nullptr;
  IID iid{};
  QorTieFactory factory = nullptr;
};
FoundFactory foundFactories[16];

FoundFactory& FoundSlot(QorMetaClass* meta, const IID& iid) {
  const auto mixed = (reinterpret_cast<std::uintptr_t>(meta) >> 4) ^ iid.Data1 ^ iid.Data2;
  return foundFactories[mixed % std::size(foundFactories)];
}
}  // namespace

QorBaseUnknown::QorBaseUnknown(const QorBaseUnknown& /*other*/) : refCount_(1) {}

QorBaseUnknown& QorBaseUnknown::operator=(const QorBaseUnknown& /*other*/) { return *this; }

QorBaseUnknown::~QorBaseUnknown() { QorSysWeakRef::ObjectGone(weak_); }

HRESULT QorBaseUnknown::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_QorBaseUnknown) {
    AddRef();
    *out = this;
    return S_OK;
  }
  QorMetaClass* meta = GetMetaObject();
  const unsigned long generation = QorDictionaryGeneration();
  FoundFactory& slot = FoundSlot(meta, iid);
  if (slot.generation == generation && slot.meta == meta && slot.iid == iid)
    return CallFactory(slot.factory, this, out);
  QorTieFactory factory = FindFactory(meta, iid);
  if (!factory) return E_NOINTERFACE;
  slot = {generation, meta, iid, factory};
  return CallFactory(factory, this, out);
}

ULONG QorBaseUnknown::AddRef() { return static_cast<ULONG>(++refCount_); }

ULONG QorBaseUnknown::Release() {
  long remaining = --refCount_;
  if (remaining == 0) {
    // Weak references fail from here on, also while the destructors run.
    QorSysWeakRef::ObjectDying(weak_);
    delete this;
  }
  return static_cast<ULONG>(remaining < 0 ? 0 : remaining);
}

// A plain component is not dispatch-capable: it offers no type information and no
// late-bound calls; the ties of automation interfaces do.
HRESULT QorBaseUnknown::GetTypeInfoCount(unsigned* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}
HRESULT QorBaseUnknown::GetTypeInfo(unsigned, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT QorBaseUnknown::GetIDsOfNames(const IID&, OLECHAR**, unsigned, LCID, DISPID*) {
  return E_NOTIMPL;
}
HRESULT QorBaseUnknown::Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                               unsigned*) {
  return E_NOTIMPL;
}

QorBaseUnknown* QorBaseUnknown::QueryInterface(const char* interfaceName) const {
  QorMetaClass* meta = QorFindMetaObject(interfaceName);
  if (!meta || meta->GetTypeOfClass() != Interface) return nullptr;
  void* out = nullptr;
  if (const_cast<QorBaseUnknown*>(this)->QueryInterface(meta->GetClassId(), &out) < 0)
    return nullptr;
  return static_cast<QorBaseUnknown*>(out);
}

QOR_DEFINE_META_ACCESSORS(QorBaseUnknown, Implementation, nullptr, "QorNull", "QorPlatform")

const char* QorBaseUnknown::ClassName() { return "QorBaseUnknown"; }

const char* QorBaseUnknown::IsA() const {
  QorMetaClass* meta = GetMetaObject();
  return meta ? meta->GetClassName() : ClassName();
}

int QorBaseUnknown::IsAKindOf(const char* className) const {
  QorMetaClass* meta = GetMetaObject();
  return meta ? meta->IsAKindOf(className) : 0;
}

QorBaseUnknown* QorBaseUnknown::GetImpl(int) const {
  return impl_ ? impl_ : const_cast<QorBaseUnknown*>(this);
}

void QorBaseUnknown::SetImpl(QorBaseUnknown* impl) { impl_ = impl; }

int QorBaseUnknown::IsNull() const { return GetImpl(0) == nullptr; }

int QorBaseUnknown::IsEqual(const QorBaseUnknown* other) const {
  return other && other->GetImpl(0) == GetImpl(0);
}

void QorBaseUnknown::ChangeComponentState(int newState) { state_ = newState; }

QorSysWeakRef* QorBaseUnknown::GetComponentWeakRef() { return QorSysWeakRef::Share(this, weak_); }

void* QorBaseUnknown::operator new(std::size_t size) noexcept { return QorAllocateSized(size); }
void QorBaseUnknown::operator delete(void* block, std::size_t size) noexcept {
  QorDeallocateSized(block, size);
}
