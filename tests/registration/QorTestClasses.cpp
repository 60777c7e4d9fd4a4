#include "QorTestClasses.h"

#include "QorFillDictionary.h"

QOR_DEFINE_INTERFACE(QorITestGadget, QorIABase::MetaObject(), 0x7e570001, 0x1111, 0x2222, 1, 2, 3,
                     4, 5, 6, 7, 8)
QOR_DEFINE_INTERFACE(QorITestJournal, nullptr, 0x7e570002, 0x1111, 0x2222, 1, 2, 3, 4, 5, 6, 7, 9)

int QorTestLog::alive = 0;
VARIANT_BOOL QorTestLog::lastToggle = 0;
int QorTestLog::notes = 0;

ZANDREL_DEFINE_CLASS_MEMBERS(QorTestLinkedImpl, QorBaseUnknown::MetaObject())
ZANDREL_DEFINE_CLASS_MEMBERS(QorTestFreshImpl, QorBaseUnknown::MetaObject())
ZANDREL_DEFINE_CLASS_MEMBERS(QorTestPlainImpl, QorBaseUnknown::MetaObject())
ZANDREL_DEFINE_EXTENSION_MEMBERS(QorTestExtensionImpl, QorBaseUnknown::MetaObject(),
                                 "QorTestComponent")

QorMetaClass* QorTestComponent::MetaObject() {
  // Made on first use. A null result is not final, because the next call tries again.
  static QorMetaClass* meta = nullptr;
  if (!meta)
    meta = fct_RetrieveMetaObject("QorTestComponent", Component, QorBaseUnknown::MetaObject(),
                                  "QorNull", "QorTests", sizeof(QorTestComponent));
  return meta;
}

QOR_DEFINE_TIE(QorITestGadget, QorTestLinkedImpl)
QOR_DEFINE_TIE(QorITestGadget, QorTestFreshImpl)
QOR_DEFINE_TIE(QorITestGadget, QorTestPlainImpl)
QOR_DEFINE_TIE(QorITestGadget, QorTestExtensionImpl)

QOR_DEFINE_TIE(QorITestJournal, QorTestLinkedImpl)

namespace {
// Static storage keeps the entries in place while the tests run.
QorFillDictionary entries[] = {QOR_TIE_ENTRY(QorITestGadget, QorTestLinkedImpl),
                               QOR_TIE_ENTRY(QorITestJournal, QorTestLinkedImpl),
                               QOR_TIE_ENTRY(QorITestGadget, QorTestFreshImpl),
                               QOR_TIE_ENTRY(QorITestGadget, QorTestPlainImpl),
                               QOR_TIE_ENTRY(QorITestGadget, QorTestExtensionImpl)};
}  // namespace
