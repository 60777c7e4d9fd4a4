// The automation interface QorIAFolder.
#pragma once

#include "QorIAFileComponent.h"

QOR_PLATFORM_API extern const IID IID_QorIAFolder;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIAFolder(OP, n)                     \
  OP((n) + 1, PropGet, get_Files, (QorIAFiles * &files), (files)) \
  OP((n) + 2, PropGet, get_SubFolders, (QorIAFolders * &folders), (folders))

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIAFolder(OP) \
  QOR_OBJECT_OPERATIONS_WITH_PARENT(OP, QorIAFileComponent, QorIAFolder)

class QOR_PLATFORM_API QorIAFolder : public QorIAFileComponent {
  QOR_DECLARE_INTERFACE(QorIAFolder)
  QOR_OWN_OPERATIONS_QorIAFolder(QOR_PURE_OPERATION, 0)
};
