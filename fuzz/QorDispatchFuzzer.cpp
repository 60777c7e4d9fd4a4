// Late-bound calls on the module's objects with whatever a script engine might send: names,
// member ids, flags, argument counts and variant types. No crash and no leak (the sanitizers),
// the arguments are left as they were, and every answer is a result code of the platform's
// set. The objects stand on a fresh tree in a directory of the target's own for every input;
// the calls run with that directory as the working directory and the texts they pass hold no
// separator, so a call reaches nothing outside it. (The working directory is given back after
// each input; a crash's input is written where -artifact_prefix says, or into that directory.)
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KyvAppRoot.h"
#include "QorBSTR.h"
#include "QorFuzzSupport.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFiles.h"
#include "QorIAFolders.h"
#include "QorIARootApp.h"
#include "QorIASettingControllers.h"
#include "QorIASystemConfiguration.h"
#include "QorIASystemConfigurationImpl.h"
#include "QorIATextStream.h"
#include "QorInterfaceDescription.h"
#include "QorResult.h"
#include "QorSystem.h"
#include "QorUnicodeString.h"
#include "QorVariant.h"

namespace {

std::string sandbox;  // the target's directory, the calls' working directory; the tree is w
int startingDirectory = -1;

void Write(const std::string& path, const char* text) {
  FILE* file = std::fopen(path.c_str(), "w");
  QOR_FUZZ_CHECK(file != nullptr);
  std::fputs(text, file);
  std::fclose(file);
}

// A fresh tree for the next input.
void FreshTree() {
  QOR_FUZZ_CHECK(::mkdir("w", 0700) == 0 && ::mkdir("w/sub", 0700) == 0);
  Write("w/f.txt", "first line\nsecond line\n");
  Write("w/sub/g.txt", "g");
}

std::vector<std::string> Entries() {
  DIR* listing = ::opendir(sandbox.c_str());
  QOR_FUZZ_CHECK(listing != nullptr);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  return names;
}

// One object of each interface, each held once.
class Objects {
 public:
  Objects() {
    const std::string w = sandbox + "/w";
    QorIAFileSystem* fs = nullptr;
    QOR_FUZZ_CHECK(QorIAFileSystemImpl::CreateFileSystem(fs) == S_OK);
    Keep("QorIAFileSystem", fs);
    QorIAFolder* folder = nullptr;
    QorIAFile* file = nullptr;
    BSTR path = QorFuzzText(w);
    QOR_FUZZ_CHECK(fs->GetFolder(path, folder) == S_OK);
    QorFreeString(path);
    path = QorFuzzText(w + "/f.txt");
    QOR_FUZZ_CHECK(fs->GetFile(path, file) == S_OK);
    QorFreeString(path);
    Keep("QorIAFolder", folder);
    Keep("QorIAFile", file);
    void* component = nullptr;
    QOR_FUZZ_CHECK(folder->QueryInterface(IID_QorIAFileComponent, &component) == S_OK);
    Keep("QorIAFileComponent", static_cast<QorBaseUnknown*>(component));
    QorIAFiles* files = nullptr;
    QOR_FUZZ_CHECK(folder->get_Files(files) == S_OK);
    Keep("QorIAFiles", files);
    QorIAFolders* folders = nullptr;
    QOR_FUZZ_CHECK(folder->get_SubFolders(folders) == S_OK);
    Keep("QorIAFolders", folders);
    for (const char* mode : {"ForReading", "ForAppending"}) {
      QorIATextStream* stream = nullptr;
      BSTR text = QorFuzzText(mode);
      QOR_FUZZ_CHECK(file->OpenAsTextStream(text, stream) == S_OK);
      QorFreeString(text);
      Keep("QorIATextStream", stream);
    }
    auto* configurationImpl = new QorIASystemConfigurationImpl();
    void* configuration = nullptr;
    QOR_FUZZ_CHECK(
        configurationImpl->QueryInterface(IID_QorIASystemConfiguration, &configuration) == S_OK);
    configurationImpl->Release();
    Keep("QorIASystemConfiguration", static_cast<QorBaseUnknown*>(configuration));
    void* rootApp = nullptr;
    QOR_FUZZ_CHECK(_KyvAppRoot->QueryInterface(IID_QorIARootApp, &rootApp) == S_OK);
    Keep("QorIARootApp", static_cast<QorBaseUnknown*>(rootApp));
    QorIASettingControllers* controllers = nullptr;
    QOR_FUZZ_CHECK(static_cast<QorIARootApp*>(rootApp)->get_SettingControllers(controllers) ==
                   S_OK);
    Keep("QorIASettingControllers", controllers);
  }
  // Whatever the calls left goes, through the object model, so that the tree's caches do not
  // grow from input to input.
  ~Objects() {
    for (std::size_t i = 1; i < objects_.size(); ++i) objects_[i].second->Release();
    auto* fs = static_cast<QorIAFileSystem*>(objects_[0].second);
    // A call may have made a folder read-only (Attributes), which a user other than root
    // could not empty: every folder is writable again first.
    ::nftw(
        sandbox.c_str(),
        [](const char* path, const struct stat* status, int type, FTW*) {
          if (type == FTW_D) ::chmod(path, status->st_mode | S_IRWXU);
          return 0;
        },
        16, FTW_PHYS);
    for (const std::string& name : Entries()) {
      const std::string path = sandbox + "/" + name;
      BSTR text = QorFuzzText(path);
      VARIANT_BOOL folder = VARIANT_FALSE;
      fs->FolderExists(text, folder);
      const HRESULT rc = folder ? fs->DeleteFolder(text) : fs->DeleteFileW(text);
      QorFreeString(text);
      // A link or some other entry that the model does not delete.
      if (rc < 0)
        QOR_FUZZ_CHECK(::unlink(path.c_str()) == 0 || QorDeleteDirectory(path.c_str()) == 0);
    }
    fs->Release();
  }
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;

  std::size_t Size() const { return objects_.size(); }
  QorBaseUnknown* At(std::size_t i) const { return objects_[i].second; }
  const char* InterfaceOf(std::size_t i) const { return objects_[i].first; }

 private:
  void Keep(const char* interfaceName, QorBaseUnknown* object) {
    QOR_FUZZ_CHECK(object != nullptr);
    objects_.emplace_back(interfaceName, object);
  }
  std::vector<std::pair<const char*, QorBaseUnknown*>> objects_;
};

bool IsKnownResult(HRESULT rc) {
  return rc == S_OK || std::strcmp(QorResultMessage(rc), "unknown error") != 0;
}

// A text that names nothing outside the tree: no separator, and never "." or "..".
std::string Confined(std::string text) {
  for (char& c : text) {
    if (c == '/' || c == '\\') c = '_';
  }
  if (!text.empty() && text.find_first_not_of('.') == std::string::npos) text.insert(0, "n");
  return text;
}

// The variants of one call, and what they held before it.
class Arguments {
 public:
  Arguments(FuzzedDataProvider& input, const Objects& objects) {
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 5);
    values_.resize(count);
    for (VARIANT& value : values_) Fill(value, input, objects);
    before_ = values_;
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (values_[i].vt == VT_BSTR)
        texts_.emplace_back(values_[i].bstrVal, QorStringLength(values_[i].bstrVal));
      else
        texts_.emplace_back();
    }
  }
  ~Arguments() {
    for (VARIANT& value : values_) QorVariantClear(value);
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  VARIANT* Data() { return values_.data(); }
  unsigned Count() const { return static_cast<unsigned>(values_.size()); }

  void CheckUnchanged() const {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      QOR_FUZZ_CHECK(values_[i].vt == before_[i].vt);
      QOR_FUZZ_CHECK(std::memcmp(&values_[i], &before_[i], sizeof(VARIANT)) == 0);
      if (values_[i].vt == VT_BSTR) {
        const std::u16string now(values_[i].bstrVal, QorStringLength(values_[i].bstrVal));
        QOR_FUZZ_CHECK(now == texts_[i]);
      }
    }
  }

 private:
  static void Fill(VARIANT& value, FuzzedDataProvider& input, const Objects& objects) {
    static constexpr VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_I2,       VT_I4,      VT_R8, VT_BSTR,
                                         VT_ERROR, VT_BOOL, VT_DISPATCH, VT_UNKNOWN, VT_I8};
    const std::size_t pick = input.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes));
    value.vt = pick < std::size(kTypes) ? kTypes[pick] : input.ConsumeIntegral<VARTYPE>();
    switch (value.vt) {
      case VT_I2:
        value.iVal = input.ConsumeIntegral<std::int16_t>();
        break;
      case VT_R8:
        value.dblVal = input.ConsumeFloatingPoint<double>();
        break;
      case VT_I8:
        value.llVal = input.ConsumeIntegral<std::int64_t>();
        break;
      case VT_BOOL:
        value.boolVal = input.ConsumeIntegral<VARIANT_BOOL>();
        break;
      case VT_BSTR: {
        const std::string text = Confined(input.ConsumeRandomLengthString(64));
        const std::u16string wide = QorNarrowToWide(text.data(), text.size());
        value.bstrVal = QorAllocString(wide.data(), static_cast<std::uint32_t>(wide.size()));
        QOR_FUZZ_CHECK(value.bstrVal != nullptr);
        break;
      }
      case VT_DISPATCH:
      case VT_UNKNOWN: {
        // One of the objects, or none.
        const std::size_t which = input.ConsumeIntegralInRange<std::size_t>(0, objects.Size());
        QorBaseUnknown* object = which < objects.Size() ? objects.At(which) : nullptr;
        if (object) object->AddRef();
        value.punkVal = object;
        break;
      }
      case VT_EMPTY:
      case VT_NULL:
        break;
      default:
        // VT_I4, VT_ERROR and types no call knows: a plain number.
        value.lVal = input.ConsumeIntegral<std::int32_t>();
        break;
    }
  }

  std::vector<VARIANT> values_;
  std::vector<VARIANT> before_;
  std::vector<std::u16string> texts_;
};

// The member to call: one of the interface's own names, a name of the input's, or any id.
DISPID ChooseMember(FuzzedDataProvider& input, QorBaseUnknown* object, const char* interfaceName) {
  const QorInterfaceDescription* description = QorFindInterfaceDescription(interfaceName);
  QOR_FUZZ_CHECK(description != nullptr);
  std::vector<std::u16string> names;
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      const auto& op =
          description
              ->operations[input.ConsumeIntegralInRange<int>(0, description->operationCount - 1)];
      const std::string name = op.memberName;
      names.push_back(QorNarrowToWide(name.data(), name.size()));
      break;
    }
    case 1: {
      const int count = input.ConsumeIntegralInRange(1, 3);
      for (int i = 0; i < count; ++i) {
        const std::string name = input.ConsumeRandomLengthString(32);
        names.push_back(QorNarrowToWide(name.data(), name.size()));
      }
      break;
    }
    default:
      return input.ConsumeIntegral<DISPID>();
  }
  std::vector<OLECHAR*> pointers;
  for (std::u16string& name : names) pointers.push_back(name.data());
  std::vector<DISPID> ids(names.size(), 12345);
  const HRESULT rc = object->GetIDsOfNames(IID_NULL, pointers.data(),
                                           static_cast<unsigned>(pointers.size()), 0, ids.data());
  QOR_FUZZ_CHECK(rc == S_OK || rc == DISP_E_UNKNOWNNAME);
  QOR_FUZZ_CHECK((rc == S_OK) == (ids[0] != DISPID_UNKNOWN && ids.size() == 1));
  for (std::size_t i = 1; i < ids.size(); ++i) QOR_FUZZ_CHECK(ids[i] == DISPID_UNKNOWN);
  return ids[0];
}

void Call(FuzzedDataProvider& input, const Objects& objects) {
  const std::size_t which = input.ConsumeIntegralInRange<std::size_t>(0, objects.Size() - 1);
  QorBaseUnknown* object = objects.At(which);
  const DISPID member = ChooseMember(input, object, objects.InterfaceOf(which));
  static constexpr WORD kFlags[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET,
                                    DISPATCH_METHOD | DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT};
  const std::size_t pick = input.ConsumeIntegralInRange<std::size_t>(0, std::size(kFlags));
  const WORD flags = pick < std::size(kFlags) ? kFlags[pick] : input.ConsumeIntegral<WORD>();
  Arguments arguments(input, objects);
  DISPID named = input.ConsumeBool() ? DISPID_PROPERTYPUT : input.ConsumeIntegral<DISPID>();
  DISPPARAMS params;
  params.rgvarg = arguments.Data();
  params.cArgs = arguments.Count();
  params.cNamedArgs = input.ConsumeIntegralInRange(0u, 1u);
  params.rgdispidNamedArgs = params.cNamedArgs ? &named : nullptr;
  const bool wantsResult = input.ConsumeBool();
  VARIANT result;
  result.vt = VT_ERROR;
  result.scode = 0x0badf00d;
  unsigned argumentError = 0xdeadbeef;
  const HRESULT rc = object->Invoke(member, IID_NULL, 0, flags, &params,
                                    wantsResult ? &result : nullptr, nullptr, &argumentError);
  QOR_FUZZ_CHECK(IsKnownResult(rc));
  arguments.CheckUnchanged();
  QOR_FUZZ_CHECK(argumentError == 0xdeadbeef || argumentError < params.cArgs);
  if (wantsResult) {
    QOR_FUZZ_CHECK(rc >= 0 || result.vt == VT_EMPTY);
    QorVariantClear(result);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sandbox = QorFuzzDirectory("dispatch");
  startingDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  QOR_FUZZ_CHECK(startingDirectory >= 0);
  // The setting controllers hang off the application root, made once.
  _KyvAppRoot = new KyvAppRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  QOR_FUZZ_CHECK(::chdir(sandbox.c_str()) == 0);
  FreshTree();
  {
    Objects objects;
    const int calls = input.ConsumeIntegralInRange(1, 8);
    for (int i = 0; i < calls && input.remaining_bytes() > 0; ++i) Call(input, objects);
  }
  QOR_FUZZ_CHECK(::fchdir(startingDirectory) == 0);
  return 0;
}
