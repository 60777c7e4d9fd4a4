// The automation interface QorIASettingControllers.
#pragma once

#include "QorIACollection.h"

QOR_PLATFORM_API extern const IID IID_QorIASettingControllers;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIASettingControllers(OP, n)                            \
  OP((n) + 1, Method, Item, (const BSTR& name, QorIASettingController*& controller), \
     (name, controller))

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIASettingControllers(OP) \
  QOR_COLLECTION_OPERATIONS(OP, QorIASettingControllers)

class QOR_PLATFORM_API QorIASettingControllers : public QorIACollection {
  QOR_DECLARE_INTERFACE(QorIASettingControllers)
  QOR_OWN_OPERATIONS_QorIASettingControllers(QOR_PURE_OPERATION, 0)
};
