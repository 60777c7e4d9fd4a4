// The dictionary: which tie factory answers which interface for which class.
#pragma once

#include "QorTypes.h"

class QorBaseUnknown;
class QorMetaClass;

// A tie factory: the component that will be reached and the component the client asked.
using QorTieFactory = QorBaseUnknown* (*)(QorBaseUnknown* component, QorBaseUnknown* second);

struct QorDictionaryEntry {
  QorMetaClass* implementation;
  QorMetaClass* interfaceMeta;
  QorTieFactory factory;
  // The class name of the components this entry extends (data extensions), else null.
  const char* lateType;
};

// Each static object of this class registers one entry when it is constructed.
class QOR_PLATFORM_API QorFillDictionary {
 public:
  // The entry of a class for an interface. `reserved` must be null and `flags` 1; the late
  // type of a data extension is taken from its meta-class.
  QorFillDictionary(QorMetaClass* implementation, QorMetaClass* interfaceMeta,
                    QorTieFactory factory, const char* reserved, int flags);
  // The entry of a data extension for components whose class name is `lateType`.
  QorFillDictionary(QorMetaClass* implementation, QorMetaClass* interfaceMeta, const char* lateType,
                    QorTieFactory factory);
};

// The dictionary as it stands, for tests and the framework's own lookups.
QOR_PLATFORM_API int QorDictionarySize();
QOR_PLATFORM_API const QorDictionaryEntry* QorDictionaryEntryAt(int index);
// Changes with every change of the dictionary: what was looked up at one generation holds
// while it stays.
QOR_PLATFORM_API unsigned long QorDictionaryGeneration();
// Number of entries made by classes of the module named `moduleName`.
QOR_PLATFORM_API int QorDictionaryCountForModule(const char* moduleName);
// Removes the entries made by classes of the module named `moduleName` (a module that is
// unloaded takes its entries with it).
QOR_PLATFORM_API void QorDictionaryRemoveModule(const char* moduleName);
