// Test-only interfaces, implementation classes and ties, one for each tie variant.
#pragma once

#include "QorBaseObject.h"
#include "QorIABase.h"
#include "QorTie.h"
#include "ZandrelClassMembers.h"

extern const IID IID_QorITestGadget;
extern const IID IID_QorITestJournal;

#define QOR_OWN_OPERATIONS_QorITestGadget(OP, n)                                         \
  OP((n) + 1, Method, Toggle, (VARIANT_BOOL a1, std::int32_t & a2, QorBaseUnknown * a3), \
     (a1, a2, a3))                                                                       \
  OP((n) + 2, PropGet, get_Value, (std::int32_t & a1), (a1))                             \
  OP((n) + 3, Method, Fail, (), ())
#define QOR_OPERATIONS_QorITestGadget(OP) QOR_OBJECT_OPERATIONS(OP, QorITestGadget)

class QorITestGadget : public QorIABase {
  QOR_DECLARE_INTERFACE(QorITestGadget)
  QOR_OWN_OPERATIONS_QorITestGadget(QOR_PURE_OPERATION, 0)
};

// A plain (not dispatch-capable) interface, as the journal interface is.
#define QOR_OPERATIONS_QorITestJournal(OP) OP(1, Method, Note, (int value), (value))
class QorITestJournal : public QorBaseUnknown {
 public:
  static QorMetaClass* MetaObject();
  static const IID& ClassId();
  static const char* ClassName();
  virtual int Note(int value) = 0;
};

// What the implementation objects saw.
struct QorTestLog {
  // Counts implementation objects and QorTestComponent objects, but not ties, which
  // QorLiveTieCount covers.
  static int alive;
  static VARIANT_BOOL lastToggle;
  static int notes;
};

class QorTestGadgetBase : public QorBaseObject {
 public:
  QorTestGadgetBase() { ++QorTestLog::alive; }
  ~QorTestGadgetBase() override { --QorTestLog::alive; }
  HRESULT Toggle(VARIANT_BOOL on, std::int32_t& seen, QorBaseUnknown* /*subject*/) {
    QorTestLog::lastToggle = on;
    seen = on;
    return S_OK;
  }
  HRESULT get_Value(std::int32_t& value) const {
    value = 42;
    return S_OK;
  }
  HRESULT Fail() { return QorFail(E_FAIL, "made to fail", "gadget"); }
  int Note(int value) {
    ++QorTestLog::notes;
    return value + 1;
  }
};

// Found again and hooked.
class QorTestLinkedImpl : public QorTestGadgetBase {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorTestLinkedImpl)
};
// New on every request and hooked.
class QorTestFreshImpl : public QorTestGadgetBase {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorTestFreshImpl)
};
// New on every request, without hooks.
class QorTestPlainImpl : public QorTestGadgetBase {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorTestPlainImpl)
};
// A data extension of the components of class "QorTestComponent".
class QorTestExtensionImpl : public QorTestGadgetBase {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorTestExtensionImpl)
};

// Has no interface entry under its own class. A gadget asked of it comes from
// QorTestExtensionImpl, which is registered for this class name.
class QorTestComponent : public QorBaseUnknown {
 public:
  QorTestComponent() { ++QorTestLog::alive; }
  ~QorTestComponent() override { --QorTestLog::alive; }
  QorMetaClass* GetMetaObject() const override { return MetaObject(); }
  static QorMetaClass* MetaObject();
};

// The second argument picks the variant: the two FoundAgain kinds link the tie to its component
// for reuse, the New kinds make one per request.
QOR_DECLARE_TIE(, FoundAgainHooked, QorITestGadget, QorTestLinkedImpl)
QOR_DECLARE_TIE(, NewHooked, QorITestGadget, QorTestFreshImpl)
QOR_DECLARE_TIE(, NewUnhooked, QorITestGadget, QorTestPlainImpl)
QOR_DECLARE_TIE(, NewHooked, QorITestGadget, QorTestExtensionImpl)
QOR_DECLARE_TIE(, PlainFoundAgain, QorITestJournal, QorTestLinkedImpl)
