// The class members that every implementation class of the module carries for the
// framework: its meta-class and what is answered from it.
#pragma once

#include "QorBaseUnknown.h"
#include "QorMetaClass.h"
#include "QorTypes.h"

// The module that the meta-classes name (test programs that declare classes of their own
// name another one).
#ifndef ZANDREL_MODULE_NAME
#define ZANDREL_MODULE_NAME "Zandrel"
#endif

// In the class body.
#define ZANDREL_DECLARE_CLASS_MEMBERS(Class)                       \
 public:                                                           \
  static QorMetaClass* meta_object;                                \
  static QorMetaClass* MetaObject();                               \
  QorMetaClass* GetMetaObject() const override;                    \
  static const IID& ClassId();                                     \
  static const char* ClassName();                                  \
  const char* IsA() const override;                                \
  int IsAKindOf(const char* className) const override;             \
  static QorBaseUnknown* CreateItself();

#define ZANDREL_DEFINE_META_MEMBERS(Class, kind, baseMeta, lateType)              \
  QOR_DEFINE_META_ACCESSORS(Class, kind, baseMeta, lateType, ZANDREL_MODULE_NAME) \
  const IID& Class::ClassId() {                                                   \
    QorMetaClass* meta = MetaObject();                                            \
    return meta ? meta->GetClassId() : IID_NULL;                                  \
  }                                                                               \
  const char* Class::ClassName() { return #Class; }                               \
  const char* Class::IsA() const { return ClassName(); }                          \
  int Class::IsAKindOf(const char* className) const {                             \
    QorMetaClass* meta = MetaObject();                                            \
    return meta ? meta->IsAKindOf(className) : 0;                                 \
  }

// In the class's source file: a class whose objects the module makes itself.
#define ZANDREL_DEFINE_CLASS_MEMBERS(Class, baseMeta)                       \
  ZANDREL_DEFINE_META_MEMBERS(Class, Implementation, baseMeta, "QorNull")  \
  QorBaseUnknown* Class::CreateItself() { return nullptr; }

// A data extension of the components whose class name is `lateType`.
#define ZANDREL_DEFINE_EXTENSION_MEMBERS(Class, baseMeta, lateType)         \
  ZANDREL_DEFINE_META_MEMBERS(Class, DataExtension, baseMeta, lateType)    \
  QorBaseUnknown* Class::CreateItself() { return new Class(); }
