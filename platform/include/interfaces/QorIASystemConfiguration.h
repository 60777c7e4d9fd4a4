// The automation interface QorIASystemConfiguration.
#pragma once

#include "QorIABase.h"

QOR_PLATFORM_API extern const IID IID_QorIASystemConfiguration;

// Own operations, numbered from n + 1.
#define QOR_OWN_OPERATIONS_QorIASystemConfiguration(OP, n)               \
  OP((n) + 1, PropGet, get_OperatingSystem, (BSTR & name), (name))       \
  OP((n) + 2, PropGet, get_Version, (std::int32_t & version), (version)) \
  OP((n) + 3, PropGet, get_Release, (std::int32_t & release), (release)) \
  OP((n) + 4, PropGet, get_ServicePack, (std::int32_t & level), (level))

// Every operation in the order of the table of operations (bases first).
#define QOR_OPERATIONS_QorIASystemConfiguration(OP) \
  QOR_OBJECT_OPERATIONS(OP, QorIASystemConfiguration)

class QOR_PLATFORM_API QorIASystemConfiguration : public QorIABase {
  QOR_DECLARE_INTERFACE(QorIASystemConfiguration)
  QOR_OWN_OPERATIONS_QorIASystemConfiguration(QOR_PURE_OPERATION, 0)
};
