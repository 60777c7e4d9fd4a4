// How an interface is declared. Each interface lists its operations once, in a macro
//   OP(method number, kind, name, (parameters), (argument names))
// that the interface declaration, the ties and the late-bound dispatch all expand. The
// parameters are named after what they are (`path`, `destination`, `overwrite`, `mode`): the
// descriptions carry the argument names to the interface reference and to help(). Lists
// take the number of operations numbered before them, so that a parent's or a base's
// operations are numbered on from the interface's own.
//
// Modules compiled against an earlier header call an interface by its vtable slots, and the
// call journal knows operations by their method numbers, so no published operation may move.
// An operation added later therefore never joins an own list (that would renumber the
// inherited operations, or move the slots of a derived interface): it goes at the end of the
// "added later" list of a leaf interface, QOR_LATER_OPERATIONS_<Interface>(OP, n), numbered
// n + 1, n + 2, ... in the order the operations were added. Those operations follow every
// published one in the numbering, in the table of operations (and so in the member
// identifiers) and in the vtable.
#pragma once

#include <initializer_list>

#include "QorBaseDispatch.h"
#include "QorMetaClass.h"
#include "QorTypes.h"

// Kinds of operations for late-bound calls.
enum class QorOperationKind { Method, PropGet, PropPut };

// The argument names of a list as a trailing argument list: (a1, a2) gives ", a1, a2".
#define QOR_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

#define QOR_PURE_OPERATION(number, kind, name, params, args) virtual HRESULT name params = 0;

// The static class members of an interface: its meta-class, identifier and name.
#define QOR_DECLARE_INTERFACE(Interface) \
 public:                                 \
  static QorMetaClass* MetaObject();     \
  static const IID& ClassId();           \
  static const char* ClassName();        \
  QorMetaClass* GetMetaObject() const override { return MetaObject(); }

// Defines what QOR_DECLARE_INTERFACE declares, with the interface's identifier.
#define QOR_DEFINE_INTERFACE(Interface, baseMeta, d1, d2, d3, ...)                            \
  const IID IID_##Interface = {d1, d2, d3, {__VA_ARGS__}};                                    \
  QorMetaClass* Interface::MetaObject() {                                                     \
    static QorMetaClass* meta = nullptr;                                                      \
    if (!meta) meta = fct_RetrieveInterfaceMetaObject(IID_##Interface, #Interface, baseMeta); \
    return meta;                                                                              \
  }                                                                                           \
  const IID& Interface::ClassId() { return IID_##Interface; }                                 \
  const char* Interface::ClassName() { return #Interface; }

// Base operations of object interfaces.
#define QOR_OBJECT_BASE_OPERATIONS(OP, n)                                                 \
  OP((n) + 1, PropGet, get_Application, (QorIAApplication * &application), (application)) \
  OP((n) + 2, PropGet, get_Parent, (QorBaseDispatch * &parent), (parent))                 \
  OP((n) + 3, PropGet, get_Name, (BSTR & name), (name))                                   \
  OP((n) + 4, PropPut, put_Name, (const BSTR& name), (name))                              \
  OP((n) + 5, Method, GetItem, (const BSTR& name, QorBaseDispatch*& item), (name, item))
#define QOR_OBJECT_BASE_COUNT 5

// Base operations of collection interfaces.
#define QOR_COLLECTION_BASE_OPERATIONS(OP, n)                                             \
  OP((n) + 1, PropGet, get_Application, (QorIAApplication * &application), (application)) \
  OP((n) + 2, PropGet, get_Parent, (QorBaseDispatch * &parent), (parent))                 \
  OP((n) + 3, Method, GetItem, (const BSTR& name, QorBaseDispatch*& item), (name, item))  \
  OP((n) + 4, PropGet, get_Name, (BSTR & name), (name))                                   \
  OP((n) + 5, PropGet, get_Count, (std::int32_t & count), (count))                        \
  OP((n) + 6, PropGet, get__NewEnum, (QorBaseUnknown * &enumerator), (enumerator))
#define QOR_COLLECTION_BASE_COUNT 6

// Every operation of an interface in the order of the table of operations (bases first),
// numbered own first: the interface's own list, then its parent's, then the base operations,
// each numbered on from the lists after it, so that no offset is written by hand.
#define QOR_COUNT_OPERATION(number, kind, name, params, args) +1
#define QOR_OWN_COUNT(Interface) (0 QOR_OWN_OPERATIONS_##Interface(QOR_COUNT_OPERATION, 0))
#define QOR_OPERATIONS_OVER(OP, BASE, Own) \
  BASE(OP, QOR_OWN_COUNT(Own)) QOR_OWN_OPERATIONS_##Own(OP, 0)
#define QOR_OPERATIONS_OVER_PARENT(OP, BASE, Parent, Own) \
  BASE(OP, QOR_OWN_COUNT(Parent) + QOR_OWN_COUNT(Own))    \
  QOR_OWN_OPERATIONS_##Parent(OP, QOR_OWN_COUNT(Own)) QOR_OWN_OPERATIONS_##Own(OP, 0)
#define QOR_OBJECT_OPERATIONS(OP, Own) QOR_OPERATIONS_OVER(OP, QOR_OBJECT_BASE_OPERATIONS, Own)
#define QOR_COLLECTION_OPERATIONS(OP, Own) \
  QOR_OPERATIONS_OVER(OP, QOR_COLLECTION_BASE_OPERATIONS, Own)
#define QOR_OBJECT_OPERATIONS_WITH_PARENT(OP, Parent, Own) \
  QOR_OPERATIONS_OVER_PARENT(OP, QOR_OBJECT_BASE_OPERATIONS, Parent, Own)

// A leaf interface: every operation above, then its operations added later, numbered on from
// all of them.
#define QOR_LEAF_OBJECT_OPERATIONS(OP, Own) \
  QOR_OBJECT_OPERATIONS(OP, Own)            \
  QOR_LATER_OPERATIONS_##Own(OP, QOR_OBJECT_BASE_COUNT + QOR_OWN_COUNT(Own))
#define QOR_LEAF_COLLECTION_OPERATIONS(OP, Own) \
  QOR_COLLECTION_OPERATIONS(OP, Own)            \
  QOR_LATER_OPERATIONS_##Own(OP, QOR_COLLECTION_BASE_COUNT + QOR_OWN_COUNT(Own))
#define QOR_LEAF_OBJECT_OPERATIONS_WITH_PARENT(OP, Parent, Own) \
  QOR_OBJECT_OPERATIONS_WITH_PARENT(OP, Parent, Own)            \
  QOR_LATER_OPERATIONS_##Own(OP, QOR_OBJECT_BASE_COUNT + QOR_OWN_COUNT(Parent) + QOR_OWN_COUNT(Own))

// True when `numbers` are 1 to N, each once, in any order.
constexpr bool QorNumbersRunOneToN(std::initializer_list<int> numbers) {
  const int count = static_cast<int>(numbers.size());
  for (int expected = 1; expected <= count; ++expected) {
    int seen = 0;
    for (int number : numbers) seen += number == expected ? 1 : 0;
    if (seen != 1) return false;
  }
  return true;
}
#define QOR_OPERATION_NUMBER(number, kind, name, params, args) number,
// Refuses to compile when an interface's method numbers leave a gap or repeat one.
#define QOR_CHECK_METHOD_NUMBERS(Interface)                                              \
  static_assert(QorNumbersRunOneToN({QOR_OPERATIONS_##Interface(QOR_OPERATION_NUMBER)}), \
                "the method numbers of " #Interface " run from 1 without gaps or repeats")

// True when `numbers` are 0, 1, 2, ... in this order.
constexpr bool QorNumbersCountFromZero(std::initializer_list<int> numbers) {
  int expected = 0;
  for (int number : numbers)
    if (number != expected++) return false;
  return true;
}
#define QOR_FOLLOWING_NUMBER(number, kind, name, params, args) , number

// The pure operations of a leaf interface's class: its own, then those added later, which so
// take the last slots of the vtable. Refuses to compile when the later ones are not numbered
// one after the other in the order of their list.
#define QOR_LEAF_PURE_OPERATIONS(Interface)                                                    \
  static_assert(                                                                               \
      QorNumbersCountFromZero({0 QOR_LATER_OPERATIONS_##Interface(QOR_FOLLOWING_NUMBER, 0)}),  \
      "the operations added later to " #Interface " are numbered in the order of their list"); \
  QOR_OWN_OPERATIONS_##Interface(QOR_PURE_OPERATION, 0)                                        \
      QOR_LATER_OPERATIONS_##Interface(QOR_PURE_OPERATION, 0)

class QorIAApplication;
class QorIAFile;
class QorIAFileComponent;
class QorIAFiles;
class QorIAFileSystem;
class QorIAFolder;
class QorIAFolders;
class QorIARootApp;
class QorIASettingController;
class QorIASettingControllers;
class QorIASystemConfiguration;
class QorIATextStream;
