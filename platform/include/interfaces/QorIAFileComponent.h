// The automation interface QorIAFileComponent.
#pragma once

#include "QorIABase.h"

QOR_PLATFORM_API extern const IID IID_QorIAFileComponent;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIAFileComponent(OP, n)                        \
  OP((n) + 1, PropGet, get_Path, (BSTR & path), (path))                     \
  OP((n) + 2, PropGet, get_ParentFolder, (QorIAFolder * &folder), (folder)) \
  OP((n) + 3, Method, Move, (QorIAFolder * destination), (destination))

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIAFileComponent(OP) QOR_OBJECT_OPERATIONS(OP, QorIAFileComponent)

class QOR_PLATFORM_API QorIAFileComponent : public QorIABase {
  QOR_DECLARE_INTERFACE(QorIAFileComponent)
  QOR_OWN_OPERATIONS_QorIAFileComponent(QOR_PURE_OPERATION, 0)
};
