// A setting repository's file holding any bytes, as a person may leave it. Either every read
// reports it damaged and a commit leaves it byte for byte as it was; or a commit of one more
// value stores that value and changes no value that could be read before.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "QorBSTR.h"
#include "QorFileContents.h"
#include "QorFuzzSupport.h"
#include "QorIASettingController.h"
#include "QorSettingServices.h"

namespace {

std::string folder;  // $XDG_CONFIG_HOME/zandrel
constexpr const char* kName = "Fuzzed";
const std::string kKey = "fuzz key";
const std::string kValue = "v\xc3\xa4lue \n with # and = [x]";

QorIASettingController* Open() {
  QorBaseUnknown* repository = nullptr;
  QOR_FUZZ_CHECK(QorSysInstantiateSettingRepository(kName, repository) == S_OK);
  void* controller = nullptr;
  QOR_FUZZ_CHECK(repository->QueryInterface(IID_QorIASettingController, &controller) == S_OK);
  repository->Release();
  return static_cast<QorIASettingController*>(controller);
}

struct Read {
  HRESULT rc;
  std::string value;
  bool operator==(const Read&) const = default;
};

Read Get(QorIASettingController* controller, const std::string& key) {
  BSTR text = QorFuzzText(key);
  BSTR value = nullptr;
  Read read{controller->GetValue(text, value), ""};
  QorFreeString(text);
  if (read.rc >= 0) {
    QOR_FUZZ_CHECK(QorWideToNarrow(value, QorStringLength(value), read.value));
    QorFreeString(value);
  }
  return read;
}

// The keys that the input's first lines seem to set, spaces around them dropped, and one
// that it may not.
std::vector<std::string> Probes(const std::string& bytes) {
  std::vector<std::string> keys = {"k"};
  std::size_t start = 0;
  for (int line = 0; line < 16 && start < bytes.size(); ++line) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::size_t equals = bytes.find('=', start);
    if (equals < end) {
      std::string key = bytes.substr(start, equals - start);
      while (!key.empty() && key.back() == ' ') key.pop_back();
      while (!key.empty() && key.front() == ' ') key.erase(0, 1);
      if (key.find('\0') == std::string::npos && key != kKey) keys.push_back(key);
    }
    start = end + 1;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& home = QorFuzzDirectory("settings");
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  folder = home + "/zandrel";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  QOR_FUZZ_CHECK(QorReplaceFileContents(folder.c_str(), kName, bytes) == S_OK);
  const std::vector<std::string> probes = Probes(bytes);

  QorIASettingController* writer = Open();
  std::vector<Read> before;
  bool damaged = false;
  for (const std::string& key : probes) {
    before.push_back(Get(writer, key));
    const HRESULT rc = before.back().rc;
    QOR_FUZZ_CHECK(rc == S_OK || rc == E_ELEMENT_NOT_FOUND || rc == E_FILE_CORRUPT ||
                   rc == E_INVALIDARG);
    damaged = damaged || rc == E_FILE_CORRUPT;
  }
  const HRESULT own = Get(writer, kKey).rc;  // the input may set it too
  QOR_FUZZ_CHECK(damaged ? own == E_FILE_CORRUPT : own == S_OK || own == E_ELEMENT_NOT_FOUND);

  BSTR key = QorFuzzText(kKey);
  BSTR value = QorFuzzText(kValue);
  const HRESULT set = writer->SetValue(key, value);
  const HRESULT commit = writer->Commit();
  QorFreeString(key);
  QorFreeString(value);
  writer->Release();
  if (damaged) {
    QOR_FUZZ_CHECK(set == E_FILE_CORRUPT && commit == E_FILE_CORRUPT);
    std::string after;
    QOR_FUZZ_CHECK(QorReadFileContents((folder + "/" + kName).c_str(), after) == S_OK);
    QOR_FUZZ_CHECK(after == bytes);
    return 0;
  }
  QOR_FUZZ_CHECK(set == S_OK && commit == S_OK);

  QorIASettingController* reader = Open();
  for (std::size_t i = 0; i < probes.size(); ++i)
    QOR_FUZZ_CHECK(Get(reader, probes[i]) == before[i]);
  QOR_FUZZ_CHECK(Get(reader, kKey) == (Read{S_OK, kValue}));
  reader->Release();
  return 0;
}
