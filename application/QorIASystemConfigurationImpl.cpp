/*
 * Reports facts about the installation through getters that share no state. Version and release
 * are compiled-in constants, while the operating system's name and the service-pack level are
 * fetched anew on each call. Only the name can fail.
 */
#include "QorIASystemConfigurationImpl.h"

#include <cstddef>
#include <new>

#include "QorScriptEnvironment.h"
#include "QorSystem.h"

namespace {
// Constants of the build.
constexpr std::int32_t kVersion = 6;
constexpr std::int32_t kRelease = 423;
// The service-pack number is the record's third 32-bit word.
static_assert(offsetof(QorIALevelInfo, servicePack) == 8);
}  // namespace

ZANDREL_DEFINE_CLASS_MEMBERS(QorIASystemConfigurationImpl, QorBaseUnknown::MetaObject())

QorIASystemConfigurationImpl::QorIASystemConfigurationImpl() = default;
QorIASystemConfigurationImpl::QorIASystemConfigurationImpl(
    const QorIASystemConfigurationImpl& other)
    : QorBaseObject(other) {}
QorIASystemConfigurationImpl& QorIASystemConfigurationImpl::operator=(
    QorIASystemConfigurationImpl& other) {
  QorBaseObject::operator=(other);
  return *this;
}
QorIASystemConfigurationImpl::~QorIASystemConfigurationImpl() = default;

HRESULT QorIASystemConfigurationImpl::get_OperatingSystem(BSTR& name) {
  // A thrown bad_alloc leaves this null, so it ends in the same E_OUTOFMEMORY as a null conversion
  // result.
  BSTR text = nullptr;
  try {
    text = QorScriptEnvironment::GetOs().ConvertToBSTR();
  } catch (const std::bad_alloc&) {
  }
  if (!text) return E_OUTOFMEMORY;
  name = text;
  return S_OK;
}

HRESULT QorIASystemConfigurationImpl::get_Version(std::int32_t& version) {
  version = kVersion;
  return S_OK;
}

HRESULT QorIASystemConfigurationImpl::get_Release(std::int32_t& release) {
  release = kRelease;
  return S_OK;
}

HRESULT QorIASystemConfigurationImpl::get_ServicePack(std::int32_t& level) {
  // Set before the read because a failed read still returns S_OK: a caller cannot tell it from a
  // real level 0. `info` starts uninitialised, so it is used only after a zero result.
  level = 0;
  QorIALevelInfo info;
  if (QorGetQorIALevelInfo(info) == 0) level = info.servicePack;
  return S_OK;
}
