// The automation interface QorIAFile.
#pragma once

#include "QorIAFileComponent.h"

QOR_PLATFORM_API extern const IID IID_QorIAFile;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIAFile(OP, n)                                           \
  OP((n) + 1, PropGet, get_Size, (std::int32_t & size), (size))                       \
  OP((n) + 2, PropGet, get_Type, (BSTR & type), (type))                               \
  OP((n) + 3, Method, OpenAsTextStream, (const BSTR& mode, QorIATextStream*& stream), \
     (mode, stream))

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIAFile(OP) \
  QOR_OBJECT_OPERATIONS_WITH_PARENT(OP, QorIAFileComponent, QorIAFile)

class QOR_PLATFORM_API QorIAFile : public QorIAFileComponent {
  QOR_DECLARE_INTERFACE(QorIAFile)
  QOR_OWN_OPERATIONS_QorIAFile(QOR_PURE_OPERATION, 0)
};
