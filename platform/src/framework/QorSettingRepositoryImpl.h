// A setting repository: the values of one key file, read when the repository is made and
// again on Rollback; what SetValue changes stays with this object until Commit stores it.
// It answers QorIASettingController and is a setting-controller class of the framework.
#pragma once

#include "../QorSettingFile.h"
#include "QorBaseObject.h"
#include "QorIASettingController.h"
#include "QorTie.h"

class QorSettingRepositoryImpl : public QorBaseObject {
 public:
  // The repository `name` with one reference for the caller; `repository` is untouched on
  // failure: E_INVALIDARG for a name that is not one plain component, E_OUTOFMEMORY, or the
  // code of a missing configuration folder. A file that cannot be read does not fail here:
  // every operation but Rollback reports it.
  static HRESULT Open(const char* name, QorBaseUnknown*& repository);

  // The value set here and not yet committed, else the stored one. E_INVALIDARG for a key
  // that cannot be stored, E_ELEMENT_NOT_FOUND for a key without a value; `value` is set
  // only on success.
  HRESULT GetValue(const BSTR& key, BSTR& value);
  // E_INVALIDARG for such a key or a value that is not text (a NUL or a lone surrogate).
  HRESULT SetValue(const BSTR& key, const BSTR& value);
  // Writes the values set here over the file as it is now (other keys, groups and comments
  // stay), then sees the whole stored state. The values stay pending when it fails.
  HRESULT Commit();
  // Forgets what was not committed and reads the file again.
  HRESULT Rollback();

  // The name is the file's: E_ACCESSDENIED, the name stays.
  HRESULT put_Name(const BSTR& name) override;
  HRESULT SetName(const QorUnicodeString& name) override;

  QorMetaClass* GetMetaObject() const override;
  static QorMetaClass* meta_object;
  static QorMetaClass* MetaObject();
  // Repositories are made by Open only.
  static QorBaseUnknown* CreateItself();

 private:
  HRESULT Reread();
  // The state of the file when it could not be read, told again with its description.
  HRESULT Unreadable() const;

  QorSettingFile file_;
  QorSettingFile::Values stored_;
  QorSettingFile::Values pending_;
  HRESULT readResult_ = S_OK;
  std::string readDescription_;
};

QOR_DECLARE_TIE(QOR_PLATFORM_API, FoundAgainHooked, QorIASettingController,
                QorSettingRepositoryImpl)
