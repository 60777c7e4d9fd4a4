// A tour of the file-system object model, as another module of the application uses it:
// the root from the exported factory, a folder, its files and sub-folders, the first lines
// of a text file through a text stream, and what a path that does not exist gives.
//
//   zandrel-tour [folder]     (without a folder: the sample tree of the repository)
//
// Built outside the repository (against an installed module), it needs the folder.
//
// Exits with 0 when every step went as expected, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorEnumVariant.h"
#include "QorIAFile.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFiles.h"
#include "QorIAFolder.h"
#include "QorIAFolders.h"
#include "QorIATextStream.h"
#include "QorUnicodeString.h"

namespace {

constexpr int kLinesShown = 3;

// An automation string for a call, freed on scope exit.
class Text {
 public:
  explicit Text(const std::string& utf8) : bstr_(QorUnicodeString(utf8.c_str()).ConvertToBSTR()) {}
  ~Text() { QorFreeString(bstr_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  const BSTR& get() const { return bstr_; }

 private:
  BSTR bstr_;
};

// Takes a string that an operation handed out.
std::string Take(BSTR text) {
  QorUnicodeString value;
  value.BuildFromBSTR(text);
  QorFreeString(text);
  return value.CastToCharPtr();
}

bool Failed(const std::string& what, HRESULT rc) {
  if (rc >= 0) return false;
  std::printf("error: %s failed: 0x%08X (%s)\n", what.c_str(), static_cast<unsigned>(rc),
              QorResultMessage(rc));
  return true;
}

// `text` padded with spaces to `width` characters (not bytes: names may be UTF-8).
std::string Padded(const std::string& text, std::size_t width) {
  std::size_t characters = 0;
  for (unsigned char byte : text) characters += (byte & 0xC0) != 0x80;
  return text + std::string(characters < width ? width - characters : 0, ' ');
}

bool IsText(const std::string& name, const std::string& type) {
  const bool txt = name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
  return txt || type.find("text") != std::string::npos;
}

// Every item of a collection, through its enumerator, each asked for `iid`.
template <class Item, class Collection>
HRESULT Enumerate(Collection* collection, const IID& iid, std::vector<Item*>& items) {
  QorAutoRelease<QorBaseUnknown> unknown;
  HRESULT rc = collection->get__NewEnum(unknown.out());
  if (rc < 0) return rc;
  QorAutoRelease<IEnumVARIANT> enumerator;
  rc = unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator.out()));
  if (rc < 0) return rc;
  for (;;) {
    VARIANT value;
    ULONG fetched = 0;
    rc = enumerator->Next(1, &value, &fetched);
    if (rc < 0) return rc;
    if (fetched == 0) return S_OK;
    QorBaseUnknown* held = value.vt == VT_DISPATCH ? value.pdispVal : value.punkVal;
    Item* item = nullptr;
    HRESULT asked = held->QueryInterface(iid, reinterpret_cast<void**>(&item));
    held->Release();
    if (asked < 0) return asked;
    items.push_back(item);
  }
}

struct FileLine {
  std::string name;
  std::string size;
  std::string type;
  QorIAFile* file;
};

std::string Describe(HRESULT rc) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(rc));
  return std::string("unavailable: ") + code + " (" + QorResultMessage(rc) + ")";
}

bool ShowFirstLines(QorIAFile* file, const std::string& name) {
  QorAutoRelease<QorIATextStream> stream;
  Text mode("ForReading");
  if (Failed("OpenAsTextStream", file->OpenAsTextStream(mode.get(), stream.out()))) return false;
  std::printf("\nFirst lines of %s, through a text stream:\n", name.c_str());
  for (int shown = 0; shown < kLinesShown; ++shown) {
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    stream->get_AtEndOfStream(atEnd);
    if (atEnd) break;
    BSTR line = nullptr;
    if (Failed("ReadLine", stream->ReadLine(line))) return false;
    std::printf("  %d | %s\n", shown + 1, Take(line).c_str());
  }
  return !Failed("Close", stream->Close());
}

bool Tour(const std::string& path) {
  QorAutoRelease<QorIAFileSystem> fileSystem;
  if (Failed("CreateFileSystem", QorIAFileSystemImpl::CreateFileSystem(fileSystem.out())))
    return false;

  QorAutoRelease<QorIAFolder> folder;
  Text folderPath(path);
  if (Failed("GetFolder(\"" + path + "\")", fileSystem->GetFolder(folderPath.get(), folder.out())))
    return false;
  BSTR shownPath = nullptr;
  if (Failed("get_Path", folder->get_Path(shownPath))) return false;
  std::printf("Folder %s\n", Take(shownPath).c_str());

  QorAutoRelease<QorIAFiles> files;
  if (Failed("get_Files", folder->get_Files(files.out()))) return false;
  std::vector<QorIAFile*> fileItems;
  HRESULT rc = Enumerate<QorIAFile>(files.get(), IID_QorIAFile, fileItems);
  std::vector<FileLine> lines;
  for (QorIAFile* file : fileItems) {
    FileLine line{"", "", "", file};
    BSTR text = nullptr;
    if (file->get_Name(text) >= 0) line.name = Take(text);
    std::int32_t size = 0;
    HRESULT sized = file->get_Size(size);
    line.size = sized >= 0 ? std::to_string(size) + " bytes" : Describe(sized);
    text = nullptr;
    HRESULT typed = file->get_Type(text);
    line.type = typed >= 0 ? Take(text) : Describe(typed);
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end(),
            [](const FileLine& a, const FileLine& b) { return a.name < b.name; });
  bool ok = !Failed("listing the files", rc);
  if (ok) {
    std::printf("\nFiles (%zu):\n", lines.size());
    for (const FileLine& line : lines)
      std::printf("  %s %14s  %s\n", Padded(line.name, 24).c_str(), line.size.c_str(),
                  line.type.c_str());
  }

  QorAutoRelease<QorIAFolders> subFolders;
  std::vector<QorIAFolder*> folderItems;
  if (ok) ok = !Failed("get_SubFolders", folder->get_SubFolders(subFolders.out()));
  if (ok)
    ok = !Failed("listing the sub-folders",
                 Enumerate<QorIAFolder>(subFolders.get(), IID_QorIAFolder, folderItems));
  if (ok) {
    std::vector<std::string> names;
    for (QorIAFolder* sub : folderItems) {
      BSTR text = nullptr;
      if (sub->get_Name(text) >= 0) names.push_back(Take(text));
    }
    std::sort(names.begin(), names.end());
    std::printf("\nSub-folders (%zu):\n", names.size());
    for (const std::string& name : names) std::printf("  %s\n", name.c_str());
  }

  // The first text file by name (the sample tree's is the one with non-ASCII text).
  if (ok) {
    auto text = std::find_if(lines.begin(), lines.end(),
                             [](const FileLine& line) { return IsText(line.name, line.type); });
    if (text != lines.end())
      ok = ShowFirstLines(text->file, text->name);
    else
      std::printf("\nNo text file in this folder to read through a text stream.\n");
  }
  for (QorIAFile* file : fileItems) file->Release();
  for (QorIAFolder* sub : folderItems) sub->Release();
  if (!ok) return false;

  // A path that does not exist: the root refuses it with a result code.
  const std::string stem = path + (path.back() == '/' ? "" : "/") + "no-such-folder";
  std::string missing = stem;
  for (int n = 2;; ++n) {
    VARIANT_BOOL exists = VARIANT_FALSE;
    Text candidate(missing);
    if (fileSystem->FolderExists(candidate.get(), exists) >= 0 && !exists) break;
    missing = stem + "-" + std::to_string(n);
  }
  QorAutoRelease<QorIAFolder> none;
  Text missingPath(missing);
  rc = fileSystem->GetFolder(missingPath.get(), none.out());
  std::printf("\nA folder that does not exist, %s:\n", missing.c_str());
  if (rc >= 0) {
    std::printf("error: GetFolder succeeded on it\n");
    return false;
  }
  std::printf("  GetFolder refused it: 0x%08X (%s)\n", static_cast<unsigned>(rc),
              QorResultMessage(rc));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef ZANDREL_SAMPLES_DIR
  const char* const samples = ZANDREL_SAMPLES_DIR;
  const char* const usage = "usage: %s [folder]\n";
#else
  const char* const samples = nullptr;
  const char* const usage = "usage: %s folder\n";
#endif
  if (argc > 2 || (argc < 2 && samples == nullptr)) {
    std::fprintf(stderr, usage, argv[0]);
    return 2;
  }
  std::string path = argc == 2 ? argv[1] : samples;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (!error) path = absolute.lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return Tour(path) ? 0 : 1;
}
