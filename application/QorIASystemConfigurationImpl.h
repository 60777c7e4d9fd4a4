// The system configuration object: the operating system's name and the application's
// version, release and service-pack level, each produced when asked for.
#pragma once

#include <cstdint>

#include "QorBaseObject.h"
#include "ZandrelClassMembers.h"
#include "ZandrelExport.h"

class ZANDREL_API QorIASystemConfigurationImpl : public QorBaseObject {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorIASystemConfigurationImpl)

 public:
  QorIASystemConfigurationImpl();
  QorIASystemConfigurationImpl(const QorIASystemConfigurationImpl& other);
  QorIASystemConfigurationImpl& operator=(QorIASystemConfigurationImpl& other);
  ~QorIASystemConfigurationImpl() override;

  // A new string for the caller; E_OUTOFMEMORY (output untouched) when it cannot be made.
  virtual HRESULT get_OperatingSystem(BSTR& name);
  virtual HRESULT get_Version(std::int32_t& version);
  virtual HRESULT get_Release(std::int32_t& release);
  // 0 when the level information cannot be read.
  virtual HRESULT get_ServicePack(std::int32_t& level);
};
