// The registry of file types: one level of keys below HKEY_CLASSES_ROOT, each with at most a
// default value. Keys a test planted come first, then names a test hid, then the system's
// file-type database. Key names match without regard to ASCII case, as registry names do;
// the database applies its own rules to the names it is given.
#include "QorRegistry.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "QorFileTypeDatabase.h"
#include "QorResult.h"
#include "QorUnicodeString.h"

struct QorRegistryKey {
  bool classesRoot = false;
  std::optional<std::u16string> defaultValue;
};

namespace {

QorRegistryKey classesRootKey{true, std::nullopt};

// Access rights that would change the registry, which is read only here.
constexpr REGSAM kWriteAccess = 0x0002 | 0x0004 | 0x0020;  // set value, create sub-key, link

struct Registry {
  std::mutex mutex;
  std::unordered_set<QorRegistryKey*> openKeys;
  std::map<std::string, std::optional<std::string>> planted;  // by lower-case name
  std::set<std::string> hidden;
};

Registry& State() {
  static Registry registry;
  return registry;
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A backslash would name a deeper key, and there are none. An extension key names the tail of
// a file name: one holding a '/' was cut across a folder name and names no file type. (Type
// names such as "text/plain" hold a slash of their own.)
bool IsKeyName(const std::string& name) {
  if (name.find('\\') != std::string::npos) {
    return false;
  }
  return name.empty() || name[0] != '.' || name.find('/') == std::string::npos;
}

bool IsKnownKey(Registry& registry, HKEY key) {
  return key == HKEY_CLASSES_ROOT || registry.openKeys.count(key) != 0;
}

// The default value of the key `name` below HKEY_CLASSES_ROOT; false when there is no such key.
bool FindKey(Registry& registry, const std::string& name, std::optional<std::string>& value) {
  const std::string lower = LowerCase(name);
  if (const auto planted = registry.planted.find(lower); planted != registry.planted.end()) {
    value = planted->second;
    return true;
  }
  if (registry.hidden.count(lower) != 0) {
    return false;
  }
  std::string described;
  if (!QorFileTypeDatabaseLookup(name, described)) {
    return false;
  }
  value = std::move(described);
  return true;
}

LONG OpenKey(Registry& registry, HKEY key, LPCWSTR subKey, HKEY* result) {
  auto opened = std::make_unique<QorRegistryKey>();
  if (subKey == nullptr || subKey[0] == 0) {
    // As in the registry: a new handle to the same key.
    *opened = *key;
  } else {
    QorUnicodeString wide;
    if (!key->classesRoot || QorFailed(wide.BuildFromWChar(subKey)) || !wide.IsNarrowable()) {
      return ERROR_FILE_NOT_FOUND;
    }
    const std::string name = wide.CastToCharPtr();
    std::optional<std::string> value;
    if (!IsKeyName(name) || !FindKey(registry, name, value)) {
      return ERROR_FILE_NOT_FOUND;
    }
    if (value) {
      opened->defaultValue = QorNarrowToWide(value->data(), value->size());
    }
  }
  registry.openKeys.insert(opened.get());
  *result = opened.release();
  return ERROR_SUCCESS;
}

}  // namespace

HKEY const HKEY_CLASSES_ROOT = &classesRootKey;

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM access, HKEY* result) {
  if (result == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  *result = nullptr;
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!IsKnownKey(registry, key)) {
    return ERROR_INVALID_HANDLE;
  }
  if ((access & kWriteAccess) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  try {
    return OpenKey(registry, key, subKey, result);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!IsKnownKey(registry, key)) {
    return ERROR_INVALID_HANDLE;
  }
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  // Keys hold a default value only.
  if ((valueName != nullptr && valueName[0] != 0) || !key->defaultValue) {
    return ERROR_FILE_NOT_FOUND;
  }
  const std::u16string& value = *key->defaultValue;
  const DWORD needed = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
  if (type != nullptr) {
    *type = REG_SZ;
  }
  if (dataSize == nullptr) {
    return ERROR_SUCCESS;
  }
  const DWORD room = *dataSize;
  *dataSize = needed;
  if (data == nullptr) {
    return ERROR_SUCCESS;
  }
  if (room < needed) {
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, value.c_str(), needed);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) {
    return ERROR_SUCCESS;
  }
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.openKeys.erase(key) == 0) {
    return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

void QorRegistryPlantKey(const char* keyName, const char* defaultValue) {
  if (keyName == nullptr) {
    return;
  }
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.planted[LowerCase(keyName)] =
      defaultValue == nullptr ? std::nullopt : std::optional<std::string>(defaultValue);
}

void QorRegistryHideKey(const char* keyName) {
  if (keyName == nullptr) {
    return;
  }
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const std::string lower = LowerCase(keyName);
  registry.planted.erase(lower);
  registry.hidden.insert(lower);
}

void QorRegistryClearPlanted() {
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.planted.clear();
  registry.hidden.clear();
}
