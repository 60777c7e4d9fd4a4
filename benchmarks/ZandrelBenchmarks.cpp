// What a script pays for the common requests: enumerating a folder, taking items one by one,
// resolving a deep path, reading a text file line by line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "QorBSTR.h"
#include "QorEnumVariant.h"
#include "QorIAFile.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFiles.h"
#include "QorIAFolder.h"
#include "QorIATextStream.h"
#include "QorUnicodeString.h"

namespace {

// A directory of its own under the temporary directory, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = std::filesystem::temp_directory_path() / "zandrel-bench-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

BSTR Text(const std::string& narrow) { return QorUnicodeString(narrow.c_str()).ConvertToBSTR(); }

template <class T>
void Drop(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

QorIAFolder* FolderOf(QorIAFileSystem* fs, const std::string& path) {
  BSTR text = Text(path);
  QorIAFolder* folder = nullptr;
  fs->GetFolder(text, folder);
  QorFreeString(text);
  return folder;
}

void MakeFiles(const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) std::ofstream(folder + "/file" + std::to_string(i) + ".txt") << i;
}

// One listing for the whole collection.
void BM_EnumerateFiles(benchmark::State& state) {
  Scratch scratch;
  MakeFiles(scratch.Path(), static_cast<int>(state.range(0)));
  QorIAFileSystem* fs = nullptr;
  QorIAFileSystemImpl::CreateFileSystem(fs);
  QorIAFolder* folder = FolderOf(fs, scratch.Path());
  for (auto _ : state) {
    QorIAFiles* files = nullptr;
    QorBaseUnknown* unknown = nullptr;
    folder->get_Files(files);
    files->get__NewEnum(unknown);
    auto* enumerator = static_cast<IEnumVARIANT*>(unknown);
    VARIANT item;
    ULONG fetched = 0;
    long seen = 0;
    while (enumerator->Next(1, &item, &fetched) == S_OK) {
      QorVariantClear(item);
      ++seen;
    }
    benchmark::DoNotOptimize(seen);
    Drop(unknown);
    Drop(files);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Drop(folder);
  Drop(fs);
}
BENCHMARK(BM_EnumerateFiles)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Item(i) lists the directory up to the i-th entry each time: quadratic in the count.
void BM_ItemByItem(benchmark::State& state) {
  Scratch scratch;
  const int count = static_cast<int>(state.range(0));
  MakeFiles(scratch.Path(), count);
  QorIAFileSystem* fs = nullptr;
  QorIAFileSystemImpl::CreateFileSystem(fs);
  QorIAFolder* folder = FolderOf(fs, scratch.Path());
  QorIAFiles* files = nullptr;
  folder->get_Files(files);
  for (auto _ : state) {
    for (int i = 1; i <= count; ++i) {
      QorIAFile* file = nullptr;
      files->Item(i, file);
      Drop(file);
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  Drop(files);
  Drop(folder);
  Drop(fs);
}
BENCHMARK(BM_ItemByItem)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A cached file eight folders down: one hash lookup per component.
void BM_GetFileDeepPath(benchmark::State& state) {
  Scratch scratch;
  std::string path = scratch.Path();
  for (int i = 0; i < 8; ++i) path += "/level" + std::to_string(i);
  std::filesystem::create_directories(path);
  path += "/leaf.txt";
  std::ofstream(path) << "leaf";
  QorIAFileSystem* fs = nullptr;
  QorIAFileSystemImpl::CreateFileSystem(fs);
  BSTR text = Text(path);
  for (auto _ : state) {
    QorIAFile* file = nullptr;
    fs->GetFile(text, file);
    Drop(file);
  }
  QorFreeString(text);
  Drop(fs);
}
BENCHMARK(BM_GetFileDeepPath);

void BM_ReadLines(benchmark::State& state) {
  Scratch scratch;
  const std::string path = scratch.Path() + "/lines.txt";
  {
    std::ofstream out(path);
    for (int i = 0; i < 10000; ++i)
      out << "line " << i << " of a text file read through a stream\n";
  }
  QorIAFileSystem* fs = nullptr;
  QorIAFileSystemImpl::CreateFileSystem(fs);
  BSTR text = Text(path);
  BSTR mode = QorAllocStringZ(u"ForReading");
  QorIAFile* file = nullptr;
  fs->GetFile(text, file);
  for (auto _ : state) {
    QorIATextStream* stream = nullptr;
    file->OpenAsTextStream(mode, stream);
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    long lines = 0;
    while (stream->get_AtEndOfStream(atEnd) >= 0 && !atEnd) {
      BSTR line = nullptr;
      if (stream->ReadLine(line) < 0) break;
      QorFreeString(line);
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
    Drop(stream);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  Drop(file);
  QorFreeString(mode);
  QorFreeString(text);
  Drop(fs);
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
