// The automation interface QorIAFolders.
#pragma once

#include "QorIACollection.h"

QOR_PLATFORM_API extern const IID IID_QorIAFolders;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIAFolders(OP, n) \
  OP((n) + 1, Method, Item, (std::int32_t index, QorIAFolder * &folder), (index, folder))

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIAFolders(OP) QOR_COLLECTION_OPERATIONS(OP, QorIAFolders)

class QOR_PLATFORM_API QorIAFolders : public QorIACollection {
  QOR_DECLARE_INTERFACE(QorIAFolders)
  QOR_OWN_OPERATIONS_QorIAFolders(QOR_PURE_OPERATION, 0)
};
