// The base of collection interfaces.
#pragma once

#include "QorInterfaceMacros.h"

// Expands one shared list into the pure virtuals of collections; the offset 0 goes unused here.
QOR_PLATFORM_API extern const IID IID_QorIACollection;

class QOR_PLATFORM_API QorIACollection : public QorBaseDispatch {
  QOR_DECLARE_INTERFACE(QorIACollection)
  QOR_COLLECTION_BASE_OPERATIONS(QOR_PURE_OPERATION, 0)
};
