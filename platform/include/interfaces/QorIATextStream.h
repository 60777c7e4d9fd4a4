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

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIATextStream(OP) QOR_OBJECT_OPERATIONS(OP, QorIATextStream)

class QOR_PLATFORM_API QorIATextStream : public QorIABase {
  QOR_DECLARE_INTERFACE(QorIATextStream)
  QOR_OWN_OPERATIONS_QorIATextStream(QOR_PURE_OPERATION, 0)
};
