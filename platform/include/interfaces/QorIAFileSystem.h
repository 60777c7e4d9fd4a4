// The automation interface QorIAFileSystem.
#pragma once

#include "QorIABase.h"

QOR_PLATFORM_API extern const IID IID_QorIAFileSystem;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIAFileSystem(OP, n) \
  OP((n) + 1, Method, GetFolder, (const BSTR& a1, QorIAFolder*& a2), (a1, a2))                     \
  OP((n) + 2, Method, CopyFolder, (const BSTR& a1, const BSTR& a2), (a1, a2))                       \
  OP((n) + 3, Method, CreateFolder, (const BSTR& a1, QorIAFolder*& a2), (a1, a2))                  \
  OP((n) + 4, Method, DeleteFolder, (const BSTR& a1), (a1))                                         \
  OP((n) + 5, Method, FolderExists, (const BSTR& a1, VARIANT_BOOL& a2), (a1, a2))                  \
  OP((n) + 6, Method, GetFile, (const BSTR& a1, QorIAFile*& a2), (a1, a2))                         \
  OP((n) + 7, Method, CopyFileW, (const BSTR& a1, const BSTR& a2, VARIANT_BOOL a3), (a1, a2, a3))  \
  OP((n) + 8, Method, CreateFileW, (const BSTR& a1, VARIANT_BOOL a2, QorIAFile*& a3), (a1, a2, a3)) \
  OP((n) + 9, Method, DeleteFileW, (const BSTR& a1), (a1))                                          \
  OP((n) + 10, Method, FileExists, (const BSTR& a1, VARIANT_BOOL& a2), (a1, a2))                   \
  OP((n) + 11, PropGet, get_TemporaryDirectory, (QorIAFolder * &a1), (a1))                          \
  OP((n) + 12, PropGet, get_PathSeparator, (BSTR & a1), (a1))                                       \
  OP((n) + 13, PropGet, get_FileSeparator, (BSTR & a1), (a1))                                       \
  OP((n) + 14, Method, ConcatenatePaths, (const BSTR& a1, const BSTR& a2, BSTR& a3), (a1, a2, a3))

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIAFileSystem(OP) QOR_OBJECT_BASE_OPERATIONS(OP, 14) QOR_OWN_OPERATIONS_QorIAFileSystem(OP, 0)

class QOR_PLATFORM_API QorIAFileSystem : public QorIABase {
  QOR_DECLARE_INTERFACE(QorIAFileSystem)
  QOR_OWN_OPERATIONS_QorIAFileSystem(QOR_PURE_OPERATION, 0)
};
