#include "QorTieRuntime.h"

#include <cstring>
#include <map>
#include <new>
#include <unordered_map>

#include "QorBaseDispatch.h"
#include "QorBaseUnknown.h"

namespace {
struct IidLess {
  bool operator()(const IID& a, const IID& b) const { return std::memcmp(&a, &b, sizeof(IID)) < 0; }
};

struct TieRecord {
  QorBaseUnknown* component;  // the component the client reached (the link key)
  IID iid;
  QorBaseUnknown* second;     // held with a reference when ownsSecond
  bool ownsSecond;
  bool linked;
};

// Live ties and, for the linkable ones, the tie of each (component, interface).
struct TieTables {
  std::unordered_map<QorBaseUnknown*, TieRecord> ties;
  std::map<QorBaseUnknown*, std::map<IID, QorBaseUnknown*, IidLess>> links;
};

TieTables& Tables() {
  static auto* tables = new TieTables();
  return *tables;
}
}  // namespace

QorBaseUnknown* Tie_Link(QorBaseUnknown* component, QorBaseUnknown* second, const IID& iid) {
  QorBaseUnknown* key = second ? second : component;
  auto& links = Tables().links;
  auto found = links.find(key);
  if (found == links.end()) return nullptr;
  auto tie = found->second.find(iid);
  if (tie == found->second.end()) return nullptr;
  tie->second->AddRef();
  return tie->second;
}

QorBaseUnknown* Tie_Construct(QorBaseUnknown* tie, QorMetaClass* tieMeta, QorBaseUnknown** implPointer,
                              int /*reserved*/, QorBaseUnknown* component, const IID& /*classId*/,
                              int implementationKind, QorBaseUnknown* /*cache*/,
                              QorCreateItselfFunction createItself, QorBaseUnknown* second,
                              QorBaseUnknown** secondPointer) {
  if (!tie || !tieMeta || !implPointer || !component) return nullptr;
  *implPointer = nullptr;
  if (secondPointer) *secondPointer = nullptr;
  QorBaseUnknown* key = second ? second : component;
  bool extension = implementationKind == DataExtension;
  QorBaseUnknown* impl = nullptr;
  if (extension) {
    // Each tie of an extension reaches an object of its own, made by the class.
    impl = createItself ? createItself() : nullptr;
    if (!impl) return nullptr;
  } else {
    impl = component;
    impl->AddRef();
  }
  bool linked = tieMeta->GetTypeOfClass() == TIEchain;
  try {
    auto& tables = Tables();
    tables.ties.emplace(tie, TieRecord{key, tieMeta->GetClassId(), key, extension, linked});
    if (linked) tables.links[key][tieMeta->GetClassId()] = tie;
  } catch (const std::bad_alloc&) {
    Tables().ties.erase(tie);
    impl->Release();
    return nullptr;
  }
  // An extension keeps the component it extends alive as long as the tie lives.
  if (extension) key->AddRef();
  *implPointer = impl;
  if (secondPointer) *secondPointer = key;
  tie->SetImpl(impl);
  return impl;
}

HRESULT Tie_Query(QorBaseUnknown* tie, QorBaseUnknown* impl, QorBaseUnknown* second,
                  QorMetaClass* tieMeta, QorTieQueryFlags flags, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  bool own = tieMeta && tieMeta->GetClassId() == iid;
  if (own || iid == IID_QorBaseUnknown ||
      (flags == QorTieQueryDispatch && iid == IID_QorBaseDispatch)) {
    tie->AddRef();
    *out = tie;
    return S_OK;
  }
  QorBaseUnknown* target = second ? second : impl;
  if (!target) return E_NOINTERFACE;
  return target->QueryInterface(iid, out);
}

ULONG Tie_AddRef(QorBaseUnknown* /*impl*/, int /*tieKind*/, long* count) {
  return static_cast<ULONG>(++*count);
}

ULONG Tie_Release(int* destroy, QorBaseUnknown** /*implPointer*/, QorBaseUnknown* /*second*/,
                  int /*tieKind*/, long* count) {
  long remaining = --*count;
  if (remaining == 0 && destroy) *destroy = 1;
  return static_cast<ULONG>(remaining < 0 ? 0 : remaining);
}

void Tie_Destruct(QorBaseUnknown* tie, QorBaseUnknown** implPointer, int /*tieKind*/, long /*count*/) {
  auto& tables = Tables();
  QorBaseUnknown* second = nullptr;
  auto record = tables.ties.find(tie);
  if (record != tables.ties.end()) {
    if (record->second.linked) {
      auto links = tables.links.find(record->second.component);
      if (links != tables.links.end()) {
        auto link = links->second.find(record->second.iid);
        if (link != links->second.end() && link->second == tie) links->second.erase(link);
        if (links->second.empty()) tables.links.erase(links);
      }
    }
    if (record->second.ownsSecond) second = record->second.second;
    tables.ties.erase(record);
  }
  if (implPointer && *implPointer) {
    QorBaseUnknown* impl = *implPointer;
    *implPointer = nullptr;
    tie->SetImpl(nullptr);
    impl->Release();
  }
  if (second) second->Release();
}

long QorLiveTieCount() { return static_cast<long>(Tables().ties.size()); }
