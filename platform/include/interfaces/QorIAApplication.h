// The automation interface QorIAApplication.
#pragma once

#include "QorIABase.h"

QOR_PLATFORM_API extern const IID IID_QorIAApplication;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIAApplication(OP, n)

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIAApplication(OP) QOR_OBJECT_OPERATIONS(OP, QorIAApplication)

class QOR_PLATFORM_API QorIAApplication : public QorIABase {
  QOR_DECLARE_INTERFACE(QorIAApplication)
  QOR_OWN_OPERATIONS_QorIAApplication(QOR_PURE_OPERATION, 0)
};
