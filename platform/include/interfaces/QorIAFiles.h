// The automation interface QorIAFiles.
#pragma once

#include "QorIACollection.h"

QOR_PLATFORM_API extern const IID IID_QorIAFiles;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIAFiles(OP, n) \
  OP((n) + 1, Method, Item, (std::int32_t index, QorIAFile * &file), (index, file))

// Operations added later (see QorInterfaceMacros.h). A new one is one more line above the
// end mark, numbered one past the line before it, the first (n) + 1; none ever joins the own
// list above. The backslashes stay in column 100, so that an added line moves no other.
// clang-format off
#define QOR_LATER_OPERATIONS_QorIAFiles(OP, n)                                                     \
  OP((n) + 1, PropGet, get_SkippedFolders, (std::int32_t & count), (count))                        \
  /* end of the list */
// clang-format on

// Every operation in the order of the table of operations (bases first, those added later
// last).
#define QOR_OPERATIONS_QorIAFiles(OP) QOR_LEAF_COLLECTION_OPERATIONS(OP, QorIAFiles)

class QOR_PLATFORM_API QorIAFiles : public QorIACollection {
  QOR_DECLARE_INTERFACE(QorIAFiles)
  QOR_LEAF_PURE_OPERATIONS(QorIAFiles)
};
