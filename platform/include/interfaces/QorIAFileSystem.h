// The automation interface QorIAFileSystem.
#pragma once

#include "QorIABase.h"

QOR_PLATFORM_API extern const IID IID_QorIAFileSystem;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIAFileSystem(OP, n)                                                \
  OP((n) + 1, Method, GetFolder, (const BSTR& path, QorIAFolder*& folder), (path, folder))       \
  OP((n) + 2, Method, CopyFolder, (const BSTR& source, const BSTR& destination),                 \
     (source, destination))                                                                      \
  OP((n) + 3, Method, CreateFolder, (const BSTR& path, QorIAFolder*& folder), (path, folder))    \
  OP((n) + 4, Method, DeleteFolder, (const BSTR& path), (path))                                  \
  OP((n) + 5, Method, FolderExists, (const BSTR& path, VARIANT_BOOL& exists), (path, exists))    \
  OP((n) + 6, Method, GetFile, (const BSTR& path, QorIAFile*& file), (path, file))               \
  OP((n) + 7, Method, CopyFileW,                                                                 \
     (const BSTR& source, const BSTR& destination, VARIANT_BOOL overwrite),                      \
     (source, destination, overwrite))                                                           \
  OP((n) + 8, Method, CreateFileW, (const BSTR& path, VARIANT_BOOL overwrite, QorIAFile*& file), \
     (path, overwrite, file))                                                                    \
  OP((n) + 9, Method, DeleteFileW, (const BSTR& path), (path))                                   \
  OP((n) + 10, Method, FileExists, (const BSTR& path, VARIANT_BOOL& exists), (path, exists))     \
  OP((n) + 11, PropGet, get_TemporaryDirectory, (QorIAFolder * &folder), (folder))               \
  OP((n) + 12, PropGet, get_PathSeparator, (BSTR & separator), (separator))                      \
  OP((n) + 13, PropGet, get_FileSeparator, (BSTR & separator), (separator))                      \
  OP((n) + 14, Method, ConcatenatePaths, (const BSTR& first, const BSTR& second, BSTR& path),    \
     (first, second, path))

// Operations added later (see QorInterfaceMacros.h). A new one is one more line above the
// end mark, numbered one past the line before it, the first (n) + 1; none ever joins the own
// list above. The backslashes stay in column 100, so that an added line moves no other.
// clang-format off
#define QOR_LATER_OPERATIONS_QorIAFileSystem(OP, n)                                                \
  OP((n) + 1, Method, OpenTextFile,                                                                \
     (const BSTR& path, const BSTR& mode, VARIANT_BOOL create, QorIATextStream*& stream),          \
     (path, mode, create, stream))                                                                 \
  OP((n) + 2, Method, CreateTextFile,                                                              \
     (const BSTR& path, VARIANT_BOOL overwrite, QorIATextStream*& stream),                         \
     (path, overwrite, stream))                                                                    \
  OP((n) + 3, Method, OpenTextFileWithEncoding,                                                    \
     (const BSTR& path, const BSTR& mode, VARIANT_BOOL create, const BSTR& encoding,               \
      QorIATextStream*& stream),                                                                   \
     (path, mode, create, encoding, stream))                                                       \
  OP((n) + 4, Method, CreateTextFileWithEncoding,                                                  \
     (const BSTR& path, VARIANT_BOOL overwrite, const BSTR& encoding,                              \
      QorIATextStream*& stream),                                                                   \
     (path, overwrite, encoding, stream))                                                          \
  OP((n) + 5, Method, GetFileName, (const BSTR& path, BSTR& name), (path, name))                   \
  OP((n) + 6, Method, GetBaseName, (const BSTR& path, BSTR& name), (path, name))                   \
  OP((n) + 7, Method, GetExtensionName, (const BSTR& path, BSTR& extension), (path, extension))    \
  OP((n) + 8, Method, GetParentFolderName, (const BSTR& path, BSTR& parent), (path, parent))       \
  OP((n) + 9, Method, GetAbsolutePathName, (const BSTR& path, BSTR& absolute), (path, absolute))   \
  OP((n) + 10, Method, BuildPath, (const BSTR& path, const BSTR& name, BSTR& joined),              \
     (path, name, joined))                                                                         \
  OP((n) + 11, Method, GetTempName, (BSTR & name), (name))                                         \
  OP((n) + 12, Method, MoveFile, (const BSTR& source, const BSTR& destination),                     \
     (source, destination))                                                                        \
  OP((n) + 13, Method, MoveFolder, (const BSTR& source, const BSTR& destination),                   \
     (source, destination))                                                                        \
  OP((n) + 14, Method, CreateFolders, (const BSTR& path, QorIAFolder*& folder), (path, folder))     \
  OP((n) + 15, Method, AvailableSpace, (const BSTR& path, std::int64_t& bytes), (path, bytes))      \
  OP((n) + 16, Method, TotalSpace, (const BSTR& path, std::int64_t& bytes), (path, bytes))          \
  /* end of the list */
// clang-format on

// Every operation in the order of the table of operations (bases first, those added
// later last).
#define QOR_OPERATIONS_QorIAFileSystem(OP) QOR_LEAF_OBJECT_OPERATIONS(OP, QorIAFileSystem)

class QOR_PLATFORM_API QorIAFileSystem : public QorIABase {
  QOR_DECLARE_INTERFACE(QorIAFileSystem)
  QOR_LEAF_PURE_OPERATIONS(QorIAFileSystem)
};
