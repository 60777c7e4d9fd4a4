#include "QorIAFileImpl.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "QorBSTR.h"
#include "QorErrorDescription.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFolderImpl.h"
#include "QorIATextStreamImpl.h"
#include "QorOutOfMemoryGuard.h"
#include "QorRegistry.h"
#include "QorSystem.h"

ZANDREL_DEFINE_CLASS_MEMBERS(QorIAFileImpl, QorIAFileComponentImpl::MetaObject())

namespace {
// The default value of the key `keyName` under HKEY_CLASSES_ROOT; false when there is none.
bool ReadDefaultValue(const QorUnicodeString& keyName, QorUnicodeString& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.ConvertToUCChar(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  bool found = false;
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<std::uint8_t> data(size);
    if (RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
      // Up to the terminating zero, and no further than the data read.
      const auto* text = reinterpret_cast<const OLECHAR*>(data.data());
      const std::size_t available = std::min<std::size_t>(size, data.size()) / sizeof(OLECHAR);
      std::size_t length = 0;
      while (length < available && text[length] != 0) ++length;
      found = value.BuildFromWChar(text, static_cast<int>(length)) >= 0;
    }
  }
  RegCloseKey(key);
  return found;
}
}  // namespace

QorIAFileImpl::QorIAFileImpl(QorBaseUnknown* parentFolder, std::u16string_view fileName)
    : QorIAFileComponentImpl(parentFolder, fileName) {}

HRESULT QorIAFileImpl::get_Size(std::int32_t& out) {
  return AtStatusPlace([&](const QorUnicodeString& directory, std::string_view directoryNarrow,
                           std::u16string_view item) {
    QorStat status;
    HRESULT rc = QorFileStatIn(directory, directoryNarrow, item, status, 1);
    if (rc < 0) return rc;
    if ((status.st_mode & QOR_S_IFMT) == QOR_S_IFDIR) return FolderHasNoSize();
    if (status.st_size64 > std::numeric_limits<std::int32_t>::max()) {
      QorUnicodeString path;
      GetFullPath(path);
      return QorFail(E_ARITHMETIC_OVERFLOW,
                     "the size does not fit the 32-bit Size; Length gives it whole", path);
    }
    out = status.st_size;
    return rc;
  });
}

HRESULT QorIAFileImpl::get_Length(std::int64_t& out) {
  QorItemStatus status;
  HRESULT rc = ReadStatus(QOR_STATUS_SIZE, 0, status);
  if (rc < 0) return rc;
  if ((status.mode & QOR_S_IFMT) == QOR_S_IFDIR) return FolderHasNoSize();
  out = status.size;
  return S_OK;
}

HRESULT QorIAFileImpl::FolderHasNoSize() const {
  // Another process may have put a folder where the file was.
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    GetFullPath(path);
    return QorFail(E_DIRECTORY, "the path names a folder now, and a folder has no size", path);
  });
}

HRESULT QorIAFileImpl::get_Type(BSTR& out) {
  return OnFullPath([&](const QorUnicodeString& path) {
    QorUnicodeString type;
    const int dot = path.SearchSubString(".", 0, 2);
    if (dot >= 0) {
      const QorUnicodeString extension = path.SubString(dot, path.GetLengthInChar() - dot);
      QorUnicodeString className;
      if (ReadDefaultValue(extension, className)) ReadDefaultValue(className, type);
    }
    if (type.GetLengthInChar() == 0) type = "Unknown";
    BSTR text = type.ConvertToBSTR();
    if (!text) return E_OUTOFMEMORY;
    out = text;
    return S_OK;
  });
}

const char* QorIAFileImpl::OpenModeOf(const BSTR& modeText) {
  const std::u16string_view mode(modeText ? modeText : u"", QorStringLength(modeText));
  if (mode == u"ForReading") return "r";
  if (mode == u"ForWriting") return "w";
  if (mode == u"ForAppending") return "a";
  QorFail(E_FAIL,
          "the mode is one of \"ForReading\", \"ForWriting\" or \"ForAppending\", spelled so",
          modeText);
  return nullptr;
}

HRESULT QorIAFileImpl::OpenAsTextStream(const BSTR& modeText, QorIATextStream*& out) {
  out = nullptr;
  if (deleted) return DeletedFailure();
  const char* openMode = OpenModeOf(modeText);
  if (!openMode) return E_FAIL;
  return OpenTextStream(openMode, QorIATextStreamImpl::Encoding::Utf8, out);
}

HRESULT QorIAFileImpl::OpenTextStream(const char* openMode, QorIATextStreamImpl::Encoding encoding,
                                      QorIATextStream*& out) {
  out = nullptr;
  return OnFullPath([&](const QorUnicodeString& path) {
    std::vector<OLECHAR> widePath(path.GetLengthInChar() + 1);
    path.ConvertToWChar(widePath.data());
    // The stream and its interface come first: once the file is open (and, for writing,
    // emptied), nothing may fail any more but reading or writing its byte-order mark.
    auto* stream = new QorIATextStreamImpl(0, this);
    if (!stream) return E_OUTOFMEMORY;
    QorIATextStream* made = nullptr;
    HRESULT rc = stream->QueryInterface(IID_QorIATextStream, reinterpret_cast<void**>(&made));
    stream->Release();
    if (rc < 0) return rc;
    QorFileHandle handle = 0;
    rc = QorFOpen(widePath.data(), openMode, handle);
    if (rc < 0) {
      made->Release();
      return rc;
    }
    stream->TakeHandle(handle);
    rc = stream->StartText(encoding, openMode[0] == 'r');
    if (rc < 0) {
      made->Release();
      return rc;
    }
    out = made;
    return S_OK;
  });
}

HRESULT QorIAFileImpl::MarkDeleted() {
  if (deleted) return DeletedFailure();
  SetDeletedMark();
  return LeaveParentCache(QorItemKind::File);
}

HRESULT QorIAFileImpl::Copy(const BSTR& destination, VARIANT_BOOL overwrite) {
  return OnRootWithOwnPath([&](QorIAFileSystemImpl& root, const BSTR& path) {
    return root.CopyFileW(path, destination, overwrite);
  });
}

HRESULT QorIAFileImpl::Delete() {
  return OnRootWithOwnPath(
      [](QorIAFileSystemImpl& root, const BSTR& path) { return root.DeleteFileW(path); });
}
