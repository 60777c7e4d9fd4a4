/*
 * Gives classes and interfaces a describing object that is found by name, and answers which
 * ancestors a class has and which classes implement an interface. The retrieve functions make a
 * meta-class on the first request for a name and return the same one afterwards. The base pointers
 * passed at that moment form the chain that IsAKindOf walks. ListOfSupportedClass works from the
 * entries of the QorFillDictionary list instead and matches interfaces by name.
 */
#include "QorMetaClass.h"

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "QorAllocator.h"
#include "QorFillDictionary.h"

namespace {
// Every meta-class by name. Meta-classes live as long as the process.
std::map<std::string, QorMetaClass*>& Registry() {
  static auto* registry = new std::map<std::string, QorMetaClass*>();
  return *registry;
}

template <class... A>
QorMetaClass* Retrieve(const char* name, A&&... arguments) {
  if (!name) return nullptr;
  try {
    auto& registry = Registry();
    auto found = registry.find(name);
    // The name alone decides: for a known name the other arguments are ignored, even when they
    // differ from those of the first request.
    if (found != registry.end()) return found->second;
    auto* meta = new QorMetaClass(std::forward<A>(arguments)...);
    // The class's own operator new is noexcept, so a failed allocation arrives here as null and
    // not as bad_alloc.
    if (!meta) return nullptr;
    registry.emplace(name, meta);
    return meta;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
}  // namespace

// The id depends on nothing but the bytes of the name, so equal names give equal ids in every
// library and every run; a null name counts as an empty one.
IID QorClassIdFromName(const char* className) {
  // Two FNV-1a passes with different seeds fill the sixteen bytes.
  std::uint64_t h1 = 1469598103934665603ull, h2 = 0x84222325cbf29ce4ull;
  for (const char* p = className ? className : ""; *p; ++p) {
    h1 = (h1 ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    h2 = (h2 ^ static_cast<unsigned char>(*p)) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
  }
  IID id{};
  // The first hash is cut from the top down: 0x1122334455667788 gives Data1 0x11223344, Data2
  // 0x5566 and Data3 0x7788. The second goes into Data4 lowest byte first.
  id.Data1 = static_cast<std::uint32_t>(h1 >> 32);
  id.Data2 = static_cast<std::uint16_t>(h1 >> 16);
  id.Data3 = static_cast<std::uint16_t>(h1);
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<std::uint8_t>(h2 >> (8 * i));
  return id;
}

QorMetaClass::QorMetaClass(const char* className, ENUMTypeOfClass kind, QorMetaClass* base,
                           const char* lateType, const char* moduleName, std::size_t instanceSize)
    : classId_(QorClassIdFromName(className)),
      className_(className),
      kind_(kind),
      base_(base),
      lateType_(lateType ? lateType : "QorNull"),
      moduleName_(moduleName ? moduleName : ""),
      instanceSize_(instanceSize) {}

QorMetaClass::QorMetaClass(const IID& iid, const char* interfaceName, QorMetaClass* baseInterface)
    : classId_(iid), className_(interfaceName), kind_(Interface), base_(baseInterface) {}

// The interface serves as the base, so IsAKindOf climbs through the interface's ancestors; the
// implementation is recorded but not walked.
QorMetaClass::QorMetaClass(const IID& iid, const char* interfaceName, QorMetaClass* interfaceMeta,
                           QorMetaClass* implementationMeta, ENUMTypeOfClass kind)
    : classId_(iid),
      className_(interfaceName),
      kind_(kind),
      base_(interfaceMeta),
      interfaceMeta_(interfaceMeta),
      implementationMeta_(implementationMeta) {}

int QorMetaClass::IsAKindOf(const char* name) const {
  if (!name) return 0;
  // Starts with the class itself, which therefore counts as a kind of itself. Names are compared,
  // not addresses.
  for (const QorMetaClass* meta = this; meta; meta = meta->base_)
    if (meta->className_ && std::strcmp(meta->className_, name) == 0) return 1;
  return 0;
}

void* QorMetaClass::operator new(std::size_t size) noexcept { return QorAllocate(size); }
void QorMetaClass::operator delete(void* block) noexcept { QorDeallocate(block); }

QorMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind, QorMetaClass* base,
                                     const char* lateType, const char* moduleName,
                                     std::size_t instanceSize) {
  return Retrieve(className, className, kind, base, lateType, moduleName, instanceSize);
}

QorMetaClass* fct_RetrieveInterfaceMetaObject(const IID& iid, const char* name,
                                              QorMetaClass* baseInterface) {
  return Retrieve(name, iid, name, baseInterface);
}

// Looks up without creating: a name that no retrieve call has registered yet gives null.
QorMetaClass* QorFindMetaObject(const char* className) {
  if (!className) return nullptr;
  auto& registry = Registry();
  auto found = registry.find(className);
  return found == registry.end() ? nullptr : found->second;
}

// Builds the list of distinct implementing classes in dictionary order, then returns the kept
// chain if it still matches. Entries for classes A, B and A again give the chain A, B. Null means
// no implementer, no name or no memory.
const SupportedClass* QorMetaClass::ListOfSupportedClass(const char* interfaceName) {
  if (!interfaceName) return nullptr;
  // Chains are kept for the life of the process, old ones included: a caller may still walk
  // an old chain after the dictionary has changed and a new one was made.
  using Chain = std::vector<SupportedClass>;
  static auto* chains = new std::map<std::string, std::vector<Chain*>>();
  try {
    Chain classes;
    int size = QorDictionarySize();
    for (int i = 0; i < size; ++i) {
      const QorDictionaryEntry* entry = QorDictionaryEntryAt(i);
      if (!entry->interfaceMeta || !entry->implementation) continue;
      if (std::strcmp(entry->interfaceMeta->GetClassName(), interfaceName) != 0) continue;
      bool seen = false;
      for (const auto& record : classes) seen = seen || record.classEntry == entry->implementation;
      if (!seen) classes.push_back({entry->implementation, nullptr});
    }
    if (classes.empty()) return nullptr;
    auto& kept = (*chains)[interfaceName];
    auto sameClasses = [&](const Chain& chain) {
      if (chain.size() != classes.size()) return false;
      for (std::size_t i = 0; i < chain.size(); ++i)
        if (chain[i].classEntry != classes[i].classEntry) return false;
      return true;
    };
    // Only the newest chain is compared. While the implementers stay the same, callers get the
    // same pointer and nothing is added; if they go from A to A, B and back to A, a third chain is
    // made.
    if (kept.empty() || !sameClasses(*kept.back())) {
      // Making room before the chain is allocated means the push_back below cannot throw and lose
      // it.
      kept.reserve(kept.size() + 1);
      auto* chain = new Chain(std::move(classes));
      // Links are set once the vector has its final place and size, since they point at its own
      // elements. The last one keeps the null it was given above.
      for (std::size_t i = 0; i + 1 < chain->size(); ++i) (*chain)[i].next = &(*chain)[i + 1];
      kept.push_back(chain);
    }
    return kept.back()->data();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
