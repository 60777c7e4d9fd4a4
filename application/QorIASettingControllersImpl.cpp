/*
 * Resolves a setting name to a controller, first through the platform's repository lookup, then by
 * instantiating a component under the same name. Counting is independent of that lookup: it walks
 * a chain of class records afresh on each call. Enumeration is refused. Copies and moves just
 * forward to the base, as the class adds no state.
 */
#include "QorIASettingControllersImpl.h"

#include <new>
#include <string>

#include "QorBSTR.h"
#include "QorErrorDescription.h"
#include "QorIASettingController.h"
#include "QorSettingServices.h"
#include "QorUnicodeString.h"

ZANDREL_DEFINE_EXTENSION_MEMBERS(QorIASettingControllersImpl, QorBaseUnknown::MetaObject(),
                                 "QorApplicationFrame")

QorIASettingControllersImpl::QorIASettingControllersImpl() = default;
QorIASettingControllersImpl::QorIASettingControllersImpl(const QorIASettingControllersImpl& other)
    : QorBaseCollection(other) {}
// A named rvalue reference is an lvalue, so this selects the base's copy constructor.
QorIASettingControllersImpl::QorIASettingControllersImpl(QorIASettingControllersImpl&& other)
    : QorBaseCollection(other) {}
QorIASettingControllersImpl& QorIASettingControllersImpl::operator=(
    const QorIASettingControllersImpl& other) {
  QorBaseCollection::operator=(other);
  return *this;
}
QorIASettingControllersImpl& QorIASettingControllersImpl::operator=(
    QorIASettingControllersImpl&& other) {
  QorBaseCollection::operator=(other);
  return *this;
}
QorIASettingControllersImpl::~QorIASettingControllersImpl() = default;

HRESULT QorIASettingControllersImpl::Item(const BSTR& name, QorIASettingController*& controller) {
  controller = nullptr;
  try {
    // A name without a faithful narrow form would reach the services as another name.
    std::string text;
    if (!QorWideToNarrow(name ? name : u"", QorStringLength(name), text) ||
        text.find('\0') != std::string::npos)
      return QorFail(E_FAIL, "a setting name holds neither a NUL nor a lone surrogate");
    // Points into text, so it is valid only while text lives unchanged. Readers stop at the first
    // NUL, so "a\0b" would have been looked up as "a".
    const char* narrow = text.c_str();
    void** out = reinterpret_cast<void**>(&controller);
    QorBaseUnknown* repository = nullptr;
    const HRESULT found = QorSysInstantiateSettingRepository(narrow, repository);
    if (found >= 0) {
      // The platform never reports success without one.
      if (!repository) return QorFail(E_FAIL, "the setting services gave no repository", narrow);
      // The query gives the caller its own reference, so the repository's is released whether or
      // not it succeeds. A repository without the interface ends the lookup here, with no
      // component tried.
      HRESULT rc = repository->QueryInterface(IID_QorIASettingController, out);
      repository->Release();
      return rc;
    }
    // Memory that ran out says nothing about whether the repository exists.
    if (found == E_OUTOFMEMORY) return found;
    return QorInstantiateComponent(narrow, IID_QorIASettingController, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorIASettingControllersImpl::get_Name(BSTR& name) {
  BSTR text = nullptr;
  try {
    text = QorUnicodeString("SettingControllers").ConvertToBSTR();
  } catch (const std::bad_alloc&) {
  }
  // Null covers both a caught bad_alloc and a conversion that returned nothing; name is still
  // untouched.
  if (!text) return E_OUTOFMEMORY;
  name = text;
  return S_OK;
}

std::int32_t QorIASettingControllersImpl::CountClassEntries(const SupportedClass* chain) {
  std::int32_t count = 0;
  // Records without a class entry are passed over: entry, none, entry counts 2, and a null chain
  // counts 0.
  for (const SupportedClass* record = chain; record; record = record->next)
    if (record->classEntry) ++count;
  return count;
}

HRESULT QorIASettingControllersImpl::get_Count(std::int32_t& count) {
  count = CountClassEntries(QorMetaClass::ListOfSupportedClass("QorIASettingController"));
  return S_OK;
}

HRESULT QorIASettingControllersImpl::get__NewEnum(QorBaseUnknown*& /*enumerator*/) {
  return QorFail(E_FAIL, "the setting controllers are reached by name, not listed");
}
