// The automation interface QorIARootApp.
#pragma once

#include "QorIABase.h"

QOR_PLATFORM_API extern const IID IID_QorIARootApp;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIARootApp(OP, n)                                           \
  OP((n) + 1, PropGet, get_SettingControllers, (QorIASettingControllers * &controllers), \
     (controllers))

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIARootApp(OP) QOR_OBJECT_OPERATIONS(OP, QorIARootApp)

class QOR_PLATFORM_API QorIARootApp : public QorIABase {
  QOR_DECLARE_INTERFACE(QorIARootApp)
  QOR_OWN_OPERATIONS_QorIARootApp(QOR_PURE_OPERATION, 0)
};
