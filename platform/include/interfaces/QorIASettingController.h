// The automation interface QorIASettingController.
#pragma once

#include "QorIABase.h"

QOR_PLATFORM_API extern const IID IID_QorIASettingController;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIASettingController(OP, n)

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIASettingController(OP) QOR_OBJECT_OPERATIONS(OP, QorIASettingController)

class QOR_PLATFORM_API QorIASettingController : public QorIABase {
  QOR_DECLARE_INTERFACE(QorIASettingController)
  QOR_OWN_OPERATIONS_QorIASettingController(QOR_PURE_OPERATION, 0)
};
