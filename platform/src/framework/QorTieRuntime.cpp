#include "QorTieRuntime.h"

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "QorBaseDispatch.h"
#include "QorBaseUnknown.h"

namespace {
// The live tie of each (component, interface), for the linkable ties: most components have
// one, held inline; the interface is the tie meta-class's identifier, which lives as long as
// the process.
struct Link {
  const IID* iid;
  QorBaseUnknown* tie;
};
struct ComponentLinks {
  Link first{nullptr, nullptr};
  std::unique_ptr<std::vector<Link>> more;
};

// A tie whose link key is not its implementation object (an extension's): what its
// destruction needs. Rare, so a map of its own keeps the common tie free of any record.
struct KeyRecord {
  QorBaseUnknown* key;
  bool ownsKey;  // the tie holds a reference on the component it extends
};

struct TieTables {
  std::unordered_map<QorBaseUnknown*, ComponentLinks> links;
  std::unordered_map<QorBaseUnknown*, KeyRecord> keys;  // by tie
  long live = 0;
};

// Inlined: every tie made or destroyed asks for them.
[[gnu::always_inline]] inline TieTables& Tables() {
  static auto* tables = new TieTables();
  return *tables;
}

QorBaseUnknown* FindLink(const ComponentLinks& links, const IID& iid) {
  if (links.first.tie && *links.first.iid == iid) return links.first.tie;
  if (links.more)
    for (const Link& link : *links.more)
      if (*link.iid == iid) return link.tie;
  return nullptr;
}

// Forgets the link of `key` in the side map that `matches` accepts; never throws.
template <class Matches>
void RemoveMapLink(QorBaseUnknown* key, Matches matches) {
  auto& all = Tables().links;
  if (all.empty()) return;
  auto found = all.find(key);
  if (found == all.end()) return;
  ComponentLinks& links = found->second;
  if (links.more) {
    auto& more = *links.more;
    more.erase(std::remove_if(more.begin(), more.end(), matches), more.end());
  }
  if (links.first.tie && matches(links.first)) {
    if (links.more && !links.more->empty()) {
      links.first = links.more->back();
      links.more->pop_back();
    } else {
      links.first = {nullptr, nullptr};
    }
  }
  if (links.more && links.more->empty()) links.more.reset();
  if (!links.first.tie) all.erase(found);
}

// Records `tie` as the link of `key` for `iid` in the side map, replacing an earlier one.
// May throw.
void AddMapLink(QorBaseUnknown* key, const IID* iid, QorBaseUnknown* tie) {
  ComponentLinks& links = Tables().links[key];
  if (!links.first.tie || *links.first.iid == *iid) {
    links.first = {iid, tie};
    return;
  }
  if (!links.more) links.more = std::make_unique<std::vector<Link>>();
  for (Link& link : *links.more)
    if (*link.iid == *iid) {
      link.tie = tie;
      return;
    }
  links.more->push_back({iid, tie});
}

// Records `tie` as the link of `key` for `iid`, replacing an earlier one: in the component
// itself when `held` (the tie holds the component, which then outlives the record) and its
// record is free or for the same interface, else in the side map; one place per interface.
// May throw, and then changes nothing.
void AddLink(QorBaseUnknown* key, const IID* iid, QorBaseUnknown* tie, bool held) {
  QorBaseUnknown::TieLink& record = key->TieLinkRecord();
  const bool sameInterface = record.tie && *record.iid == *iid;
  if (held && (!record.tie || sameInterface)) {
    RemoveMapLink(key, [iid](const Link& link) { return *link.iid == *iid; });
    record = {iid, tie};
    return;
  }
  AddMapLink(key, iid, tie);
  if (sameInterface) record = {};
}
}  // namespace

QorBaseUnknown* Tie_Link(QorBaseUnknown* component, QorBaseUnknown* second, const IID& iid) {
  QorBaseUnknown* key = second ? second : component;
  if (!key) return nullptr;
  QorBaseUnknown* tie = nullptr;
  const QorBaseUnknown::TieLink& record = key->TieLinkRecord();
  if (record.tie && *record.iid == iid) {
    tie = record.tie;
  } else {
    auto& links = Tables().links;
    if (links.empty()) return nullptr;
    auto found = links.find(key);
    if (found == links.end()) return nullptr;
    tie = FindLink(found->second, iid);
  }
  if (tie) tie->AddRef();
  return tie;
}

QorBaseUnknown* Tie_Construct(QorBaseUnknown* tie, QorMetaClass* tieMeta,
                              QorBaseUnknown** implPointer, int /*reserved*/,
                              QorBaseUnknown* component, const IID& /*classId*/,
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
  auto& tables = Tables();
  bool recorded = false;
  try {
    if (key != impl) {
      tables.keys.emplace(tie, KeyRecord{key, extension});
      recorded = true;
    }
    if (linked) AddLink(key, &tieMeta->GetClassId(), tie, key == impl);
  } catch (const std::bad_alloc&) {
    if (recorded) tables.keys.erase(tie);
    impl->Release();
    return nullptr;
  }
  ++tables.live;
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

void Tie_Destruct(QorBaseUnknown* tie, QorBaseUnknown** implPointer, int /*tieKind*/,
                  long /*count*/) {
  // Only a tie that Tie_Construct filled has anything to give back.
  if (!implPointer || !*implPointer) return;
  auto& tables = Tables();
  QorBaseUnknown* impl = *implPointer;
  QorBaseUnknown* key = impl;
  QorBaseUnknown* second = nullptr;
  if (!tables.keys.empty()) {
    auto record = tables.keys.find(tie);
    if (record != tables.keys.end()) {
      key = record->second.key;
      if (record->second.ownsKey) second = key;
      tables.keys.erase(record);
    }
  }
  // Only a tie that holds its key was recorded in it (the key may be gone otherwise).
  if (key == impl && key->TieLinkRecord().tie == tie)
    key->TieLinkRecord() = {};
  else
    RemoveMapLink(key, [tie](const Link& link) { return link.tie == tie; });
  --tables.live;
  *implPointer = nullptr;
  tie->SetImpl(nullptr);
  impl->Release();
  if (second) second->Release();
}

long QorLiveTieCount() { return Tables().live; }
