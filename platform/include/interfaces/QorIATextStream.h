// The automation interface QorIATextStream.
#pragma once

#include "QorIABase.h"

QOR_PLATFORM_API extern const IID IID_QorIATextStream;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIATextStream(OP, n)                             \
  OP((n) + 1, PropGet, get_AtEndOfLine, (VARIANT_BOOL & atEnd), (atEnd))      \
  OP((n) + 2, PropGet, get_AtEndOfStream, (VARIANT_BOOL & atEnd), (atEnd))    \
  OP((n) + 3, Method, Close, (), ())                                          \
  OP((n) + 4, Method, Read, (std::int32_t count, BSTR & text), (count, text)) \
  OP((n) + 5, Method, ReadLine, (BSTR & line), (line))                        \
  OP((n) + 6, Method, Write, (const BSTR& text), (text))

// Operations added later (see QorInterfaceMacros.h). A new one is one more line above the
// end mark, numbered one past the line before it, the first (n) + 1; none ever joins the own
// list above. The backslashes stay in column 100, so that an added line moves no other.
// clang-format off
#define QOR_LATER_OPERATIONS_QorIATextStream(OP, n)                                                \
  OP((n) + 1, Method, ReadAll, (BSTR & text), (text))                                              \
  OP((n) + 2, Method, WriteLine, (const BSTR& text), (text))                                       \
  OP((n) + 3, Method, WriteBlankLines, (std::int32_t count), (count))                              \
  OP((n) + 4, Method, SkipLine, (), ())                                                            \
  OP((n) + 5, Method, Skip, (std::int32_t count), (count))                                         \
  OP((n) + 6, PropGet, get_Line, (std::int32_t & line), (line))                                    \
  OP((n) + 7, PropGet, get_Column, (std::int32_t & column), (column))                              \
  /* end of the list */
// clang-format on

// Every operation in the order of the table of operations (bases first, those added
// later last).
#define QOR_OPERATIONS_QorIATextStream(OP) QOR_LEAF_OBJECT_OPERATIONS(OP, QorIATextStream)

class QOR_PLATFORM_API QorIATextStream : public QorIABase {
  QOR_DECLARE_INTERFACE(QorIATextStream)
  QOR_LEAF_PURE_OPERATIONS(QorIATextStream)
};
