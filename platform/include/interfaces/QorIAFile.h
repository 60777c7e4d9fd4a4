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

// Operations added later (see QorInterfaceMacros.h). A new one is one more line above the
// end mark, numbered one past the line before it, the first (n) + 1; none ever joins the own
// list above. The backslashes stay in column 100, so that an added line moves no other.
// clang-format off
#define QOR_LATER_OPERATIONS_QorIAFile(OP, n)                                                      \
  OP((n) + 1, PropGet, get_Length, (std::int64_t & length), (length))                              \
  OP((n) + 2, PropGet, get_DateLastModified, (double & seconds), (seconds))                        \
  OP((n) + 3, PropPut, put_DateLastModified, (double seconds), (seconds))                          \
  OP((n) + 4, PropGet, get_DateLastAccessed, (double & seconds), (seconds))                        \
  OP((n) + 5, PropGet, get_DateCreated, (double & seconds), (seconds))                             \
  OP((n) + 6, PropGet, get_Attributes, (std::int32_t & attributes), (attributes))                  \
  OP((n) + 7, PropPut, put_Attributes, (std::int32_t attributes), (attributes))                    \
  OP((n) + 8, Method, Copy, (const BSTR& destination, VARIANT_BOOL overwrite),                     \
     (destination, overwrite))                                                                     \
  OP((n) + 9, Method, Delete, (), ())                                                              \
  /* end of the list */
// clang-format on

// Every operation in the order of the table of operations (bases first, those added
// later last).
#define QOR_OPERATIONS_QorIAFile(OP) \
  QOR_LEAF_OBJECT_OPERATIONS_WITH_PARENT(OP, QorIAFileComponent, QorIAFile)

class QOR_PLATFORM_API QorIAFile : public QorIAFileComponent {
  QOR_DECLARE_INTERFACE(QorIAFile)
  QOR_LEAF_PURE_OPERATIONS(QorIAFile)
};
