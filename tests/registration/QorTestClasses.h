// Test-only interfaces, implementation classes and ties, one for each tie variant.
#pragma once

#include "QorBaseObject.h"
#include "QorIABase.h"
#include "QorTie.h"
#include "ZandrelClassMembers.h"

extern const IID IID_QorITestGadget;
extern const IID IID_QorITestJournal;

#define QOR_OWN_OPERATIONS_QorITestGadget(OP, n)                                        \
  OP((n) + 1, Method, Toggle, (VARIANT_BOOL a1, std::int32_t & a2, QorBaseUnknown * a3), \
     (a1, a2, a3))                                                                       \
  OP((n) + 2, PropGet, get_Value, (std::int32_t & a1), (a1))                             \
  OP((n) + 3, Method, Fail, (), ())
#define QOR_OPERATIONS_QorITestGadget(OP) \
  QOR_OBJECT_BASE_OPERATIONS(OP, 3) QOR_OWN_OPERATIONS_QorITestGadget(OP, 0)

class QorITestGadget : public QorIABase {
  QOR_DECLARE_INTERFACE(QorITestGadget)
  QOR_OWN_OPERATIONS_QorITestGadget(QOR_PURE_OPERATION, 0)
};

// A plain (not dispatch-capable) interface, as the journal interface is.
class QorITestJournal : public QorBaseUnknown {
 public:
  static QorMetaClass* MetaObject();
  static const IID& ClassId();
  static const char* ClassName();
  virtual int Note(int value) = 0;
};

// What the implementation objects saw.
struct QorTestLog {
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
  HRESULT Fail() { return E_FAIL; }
  int Note(int value) {
    ++QorTestLog::notes;
    return value + 1;
  }
};

// Variant 1: linked dispatch tie with hooks.
class QorTestLinkedImpl : public QorTestGadgetBase {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorTestLinkedImpl)
};
// Variant 2: new dispatch tie on every request, with hooks.
class QorTestFreshImpl : public QorTestGadgetBase {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorTestFreshImpl)
};
// Variant 3: new dispatch tie on every request, no hooks.
class QorTestPlainImpl : public QorTestGadgetBase {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorTestPlainImpl)
};
// A data extension of the components of class "QorTestComponent".
class QorTestExtensionImpl : public QorTestGadgetBase {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorTestExtensionImpl)
};

class QorTestComponent : public QorBaseUnknown {
 public:
  QorTestComponent() { ++QorTestLog::alive; }
  ~QorTestComponent() override { --QorTestLog::alive; }
  QorMetaClass* GetMetaObject() const override { return MetaObject(); }
  static QorMetaClass* MetaObject();
};

QOR_DECLARE_TIE(, 1, QorITestGadget, QorTestLinkedImpl, QOR_TIE_HOOKED_OPERATION)
QOR_DECLARE_TIE(, 2, QorITestGadget, QorTestFreshImpl, QOR_TIE_HOOKED_OPERATION)
QOR_DECLARE_TIE(, 3, QorITestGadget, QorTestPlainImpl, QOR_TIE_PLAIN_OPERATION)
QOR_DECLARE_TIE(, 2, QorITestGadget, QorTestExtensionImpl, QOR_TIE_HOOKED_OPERATION)

// Variant 4: a linked plain tie without hooks.
class TIEQorITestJournalQorTestLinkedImpl final
    : public QorTieBase<QorITestJournal, QorTestLinkedImpl, TIEQorITestJournalQorTestLinkedImpl, 4> {
 public:
  static QorMetaClass* MetaObject();
  static QorMetaClass* tieMetaObject;
  static QorBaseUnknown* constructionCache;
  int Note(int value) override { return static_cast<QorTestLinkedImpl*>(impl_)->Note(value); }
};
