/*
 * Serves the settings of one file from two maps: stored_ mirrors the file as last read or written,
 * and pending_ lays uncommitted changes over it. Open locates the file and fills stored_ through
 * Reread, SetValue touches pending_ alone, and Commit passes pending_ to the file and takes the
 * resulting state back. A failed read is remembered in readResult_ and blocks reading, setting and
 * committing until a Rollback reads the file successfully.
 */
#include "QorSettingRepositoryImpl.h"

#include <new>
#include <string>

#include "../QorPathArgument.h"
#include "QorAutoRelease.h"
#include "QorErrorDescription.h"
#include "QorFillDictionary.h"

namespace {

// The narrow form of an automation string, by the rule that paths follow: E_INVALIDARG for a
// NUL or a text without a narrow form. An escaped byte that is not UTF-8 (U+DC80..U+DCFF)
// has one; CheckKey and CheckValue refuse it.
HRESULT ToNarrow(const BSTR& text, std::string& out) {
  QorUnicodeString wide;
  HRESULT rc = wide.BuildFromBSTR(text);
  return rc < 0 ? rc : QorPathToNarrow(wide, out);
}

HRESULT KeyOf(const BSTR& text, std::string& key) {
  HRESULT rc = ToNarrow(text, key);
  return rc < 0 ? rc : QorSettingFile::CheckKey(key);
}

}  // namespace

HRESULT QorSettingRepositoryImpl::Open(const char* name, QorBaseUnknown*& repository) {
  try {
    QorSettingFile file;
    HRESULT rc = file.Locate(name);
    if (rc < 0) return rc;
    // Releases the new object on each early return; detach below passes its reference to the
    // caller instead.
    QorAutoRelease<QorSettingRepositoryImpl> made(new QorSettingRepositoryImpl());
    if (!made) return E_OUTOFMEMORY;
    made->file_ = std::move(file);
    // The qualified call is needed because this class's own SetName refuses with E_ACCESSDENIED.
    rc = made->QorBaseObject::SetName(QorUnicodeString(name));
    if (rc >= 0) rc = made->Reread();
    // A file that cannot be read is the repository's state, told by its operations.
    if (rc == E_OUTOFMEMORY) return rc;
    repository = made.detach();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorSettingRepositoryImpl::Reread() {
  QorSettingFile::Values values;
  readResult_ = file_.Read(values);
  readDescription_.clear();
  if (readResult_ < 0) {
    // Copied now because the thread's description is replaced or cleared by later calls;
    // Unreadable sets it again from this copy each time it reports the failure.
    if (const char* description = QorGetErrorDescription(readResult_))
      readDescription_ = description;
    // Values of an earlier successful read must not outlive a failed one.
    stored_.clear();
    return readResult_;
  }
  stored_ = std::move(values);
  return S_OK;
}

HRESULT QorSettingRepositoryImpl::Unreadable() const {
  QorSetErrorDescription(readResult_, readDescription_.c_str());
  return readResult_;
}

HRESULT QorSettingRepositoryImpl::GetValue(const BSTR& key, BSTR& value) {
  try {
    std::string name;
    HRESULT rc = KeyOf(key, name);
    if (rc < 0) return rc;
    // Tested after the key, so a malformed key is reported as such even when the file is
    // unreadable.
    if (readResult_ < 0) return Unreadable();
    // Pending values hide stored ones: with 1 stored and 2 set, this gives 2 at once, and 1 again
    // after a Rollback if the file is unchanged.
    auto found = pending_.find(name);
    if (found == pending_.end()) {
      found = stored_.find(name);
      if (found == stored_.end()) return E_ELEMENT_NOT_FOUND;
    }
    BSTR text = QorUnicodeString(found->second.c_str()).ConvertToBSTR();
    if (!text) return E_OUTOFMEMORY;
    value = text;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorSettingRepositoryImpl::SetValue(const BSTR& key, const BSTR& value) {
  try {
    std::string name, text;
    HRESULT rc = KeyOf(key, name);
    if (rc >= 0) rc = ToNarrow(value, text);
    if (rc >= 0) rc = QorSettingFile::CheckValue(text);
    if (rc < 0) return rc;
    if (readResult_ < 0) return Unreadable();
    // Reached only when key and value have passed their checks, so Commit need not repeat them.
    // Setting a key twice keeps the later value.
    pending_[name] = std::move(text);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorSettingRepositoryImpl::Commit() {
  if (readResult_ < 0) return Unreadable();
  try {
    // The new state is gathered in a local map, so a failed write leaves both stored_ and pending_
    // as they were. With nothing pending, Write is still called and stored_ is still replaced.
    QorSettingFile::Values stored;
    HRESULT rc = file_.Write(pending_, stored);
    if (rc < 0) return rc;
    stored_ = std::move(stored);
    pending_.clear();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorSettingRepositoryImpl::Rollback() {
  try {
    // Dropped before the file is read, so the changes are gone even if Reread then fails.
    pending_.clear();
    return Reread();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorSettingRepositoryImpl::put_Name(const BSTR& /*name*/) { return E_ACCESSDENIED; }
HRESULT QorSettingRepositoryImpl::SetName(const QorUnicodeString& /*name*/) {
  return E_ACCESSDENIED;
}

QOR_DEFINE_META_ACCESSORS(QorSettingRepositoryImpl, Implementation, QorBaseObject::MetaObject(),
                          "QorNull", "QorPlatform")

QorBaseUnknown* QorSettingRepositoryImpl::CreateItself() { return nullptr; }

QOR_DEFINE_TIE(QorIASettingController, QorSettingRepositoryImpl)

namespace {
// This entry makes the repository class one of the setting-controller classes.
QorFillDictionary repositoryEntry = QOR_TIE_ENTRY(QorIASettingController, QorSettingRepositoryImpl);
}  // namespace
