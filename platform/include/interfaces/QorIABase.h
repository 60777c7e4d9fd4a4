// The base of object interfaces.
#pragma once

#include "QorInterfaceMacros.h"

QOR_PLATFORM_API extern const IID IID_QorIABase;

class QOR_PLATFORM_API QorIABase : public QorBaseDispatch {
  QOR_DECLARE_INTERFACE(QorIABase)
  QOR_OBJECT_BASE_OPERATIONS(QOR_PURE_OPERATION, 0)
};
