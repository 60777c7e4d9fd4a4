// The automation interface QorIASettingController.
#pragma once

#include "QorIABase.h"

QOR_PLATFORM_API extern const IID IID_QorIASettingController;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIASettingController(OP, n)                            \
  OP((n) + 1, Method, GetValue, (const BSTR& key, BSTR& value), (key, value))       \
  OP((n) + 2, Method, SetValue, (const BSTR& key, const BSTR& value), (key, value)) \
  OP((n) + 3, Method, Commit, (), ())                                               \
  OP((n) + 4, Method, Rollback, (), ())

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIASettingController(OP) QOR_OBJECT_OPERATIONS(OP, QorIASettingController)

class QOR_PLATFORM_API QorIASettingController : public QorIABase {
  QOR_DECLARE_INTERFACE(QorIASettingController)
  QOR_OWN_OPERATIONS_QorIASettingController(QOR_PURE_OPERATION, 0)
};
