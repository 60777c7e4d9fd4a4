// Meta-classes: what the framework knows of a class (identifier, name, kind, base, late
// type, module, instance size) and of the tie classes built on interfaces.
#pragma once

#include <cstddef>

#include "QorTypes.h"

enum ENUMTypeOfClass {
  Undefined = 0,
  Implementation = 1,   // objects the module makes itself and hands out
  DataExtension = 2,    // made by the framework for components of its late type
  CodeExtension = 3,
  Interface = 4,
  Component = 5,
  TIE = 6,              // a tie made anew on every request
  TIEchain = 7,         // a tie found again (Tie_Link) while it lives
};

class QorMetaClass;

// One record of the chain that ListOfSupportedClass returns.
struct SupportedClass {
  QorMetaClass* classEntry;      // the implementation class (may be null in foreign chains)
  const SupportedClass* next;    // null on the last record
};

class QOR_PLATFORM_API QorMetaClass {
 public:
  // A class's meta-class (see fct_RetrieveMetaObject).
  QorMetaClass(const char* className, ENUMTypeOfClass kind, QorMetaClass* base, const char* lateType,
               const char* moduleName, std::size_t instanceSize);
  // An interface's meta-class.
  QorMetaClass(const IID& iid, const char* interfaceName, QorMetaClass* baseInterface);
  // A tie class's meta-class.
  QorMetaClass(const IID& iid, const char* interfaceName, QorMetaClass* interfaceMeta,
               QorMetaClass* implementationMeta, ENUMTypeOfClass kind);

  const IID& GetClassId() const { return classId_; }
  const char* GetClassName() const { return className_; }
  ENUMTypeOfClass GetTypeOfClass() const { return kind_; }
  QorMetaClass* GetBaseMetaObject() const { return base_; }
  const char* GetLateType() const { return lateType_; }
  const char* GetModuleName() const { return moduleName_; }
  std::size_t GetInstanceSize() const { return instanceSize_; }
  // Tie meta-classes: the interface and the implementation class they join.
  QorMetaClass* GetInterfaceMetaObject() const { return interfaceMeta_; }
  QorMetaClass* GetImplementationMetaObject() const { return implementationMeta_; }

  // Non-zero when `name` is this class's name or that of a class on its base chain
  // (for a tie: its interface and that interface's bases).
  int IsAKindOf(const char* name) const;

  // Every class with a dictionary entry for the interface named `interfaceName`, as a
  // read-only chain owned by the framework; null when there is none.
  static const SupportedClass* ListOfSupportedClass(const char* interfaceName);

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

 private:
  IID classId_;
  const char* className_;
  ENUMTypeOfClass kind_;
  QorMetaClass* base_ = nullptr;
  const char* lateType_ = "QorNull";
  const char* moduleName_ = "";
  std::size_t instanceSize_ = 0;
  QorMetaClass* interfaceMeta_ = nullptr;
  QorMetaClass* implementationMeta_ = nullptr;
};

// The meta-class of a class, made on the first call for that name and found again by
// later calls; null when memory runs out (the next call tries again). The strings must
// live as long as the process (literals).
QOR_PLATFORM_API QorMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind,
                                                      QorMetaClass* base, const char* lateType,
                                                      const char* moduleName,
                                                      std::size_t instanceSize);
// Defines `Class::meta_object` (null until first needed) and `Class::MetaObject()`, which
// fills it on first call with fct_RetrieveMetaObject and the class's row parameters and keeps
// it for the life of the process; while memory runs out it stays null and is tried again.
// The class declares both, static and public.
#define QOR_DEFINE_META_OBJECT(Class, kind, baseMeta, lateType, moduleName)                    \
  QorMetaClass* Class::meta_object = nullptr;                                                  \
  QorMetaClass* Class::MetaObject() {                                                          \
    if (!meta_object)                                                                          \
      meta_object =                                                                            \
          fct_RetrieveMetaObject(#Class, kind, baseMeta, lateType, moduleName, sizeof(Class)); \
    return meta_object;                                                                        \
  }
// The same, with the virtual GetMetaObject answering it.
#define QOR_DEFINE_META_ACCESSORS(Class, kind, baseMeta, lateType, moduleName) \
  QOR_DEFINE_META_OBJECT(Class, kind, baseMeta, lateType, moduleName)          \
  QorMetaClass* Class::GetMetaObject() const { return MetaObject(); }

// The meta-class of an interface, made once per name.
QOR_PLATFORM_API QorMetaClass* fct_RetrieveInterfaceMetaObject(const IID& iid, const char* name,
                                                               QorMetaClass* baseInterface);
// The meta-class registered under a class name, or null.
QOR_PLATFORM_API QorMetaClass* QorFindMetaObject(const char* className);
// A class identifier derived from a class name (stable across runs).
QOR_PLATFORM_API IID QorClassIdFromName(const char* className);
