// The automation interface QorIAFiles.
#pragma once

#include "QorIACollection.h"

QOR_PLATFORM_API extern const IID IID_QorIAFiles;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIAFiles(OP, n) \
  OP((n) + 1, Method, Item, (std::int32_t index, QorIAFile * &file), (index, file))

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIAFiles(OP) QOR_COLLECTION_OPERATIONS(OP, QorIAFiles)

class QOR_PLATFORM_API QorIAFiles : public QorIACollection {
  QOR_DECLARE_INTERFACE(QorIAFiles)
  QOR_OWN_OPERATIONS_QorIAFiles(QOR_PURE_OPERATION, 0)
};
