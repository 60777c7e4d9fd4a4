/*
 * Collects which implementation class offers which interface through which tie factory.
 * Constructing a QorFillDictionary object appends an entry to one process-wide list, which the
 * query functions read by index or by module name. Adding an entry or removing a module raises a
 * generation number, by which a remembered lookup can be recognised as stale.
 */
#include "QorFillDictionary.h"

#include <cstring>
#include <new>
#include <vector>

#include "QorMetaClass.h"

namespace {
std::vector<QorDictionaryEntry>& Entries() {
  // Made on first use, so static objects of other source files can register in whatever order they
  // are constructed.
  static auto* entries = new std::vector<QorDictionaryEntry>();
  return *entries;
}

// Starts at 1 so that a lookup remembered at 0 never holds.
unsigned long generation = 1;

void Register(const QorDictionaryEntry& entry) {
  // The module functions below dereference the implementation unchecked and rely on this.
  if (!entry.implementation || !entry.interfaceMeta || !entry.factory) return;
  try {
    Entries().push_back(entry);
    ++generation;
  } catch (const std::bad_alloc&) {
    // Loading goes on; the interface is simply not offered.
  }
}
}  // namespace

QorFillDictionary::QorFillDictionary(QorMetaClass* implementation, QorMetaClass* interfaceMeta,
                                     QorTieFactory factory, const char* /*reserved*/,
                                     int /*flags*/) {
  // Only a data extension brings its late type along here; for other kinds it stays null.
  const char* lateType = nullptr;
  if (implementation && implementation->GetTypeOfClass() == DataExtension)
    lateType = implementation->GetLateType();
  Register({implementation, interfaceMeta, factory, lateType});
}

QorFillDictionary::QorFillDictionary(QorMetaClass* implementation, QorMetaClass* interfaceMeta,
                                     const char* lateType, QorTieFactory factory) {
  Register({implementation, interfaceMeta, factory, lateType});
}

int QorDictionarySize() { return static_cast<int>(Entries().size()); }

const QorDictionaryEntry* QorDictionaryEntryAt(int index) {
  auto& entries = Entries();
  if (index < 0 || index >= static_cast<int>(entries.size())) return nullptr;
  // Points into the vector: adding or removing entries may invalidate it.
  return &entries[index];
}

int QorDictionaryCountForModule(const char* moduleName) {
  int count = 0;
  for (const auto& entry : Entries())
    if (moduleName && std::strcmp(entry.implementation->GetModuleName(), moduleName) == 0) ++count;
  return count;
}

void QorDictionaryRemoveModule(const char* moduleName) {
  auto& entries = Entries();
  std::erase_if(entries, [&](const QorDictionaryEntry& entry) {
    return moduleName && std::strcmp(entry.implementation->GetModuleName(), moduleName) == 0;
  });
  ++generation;
}

unsigned long QorDictionaryGeneration() { return generation; }
