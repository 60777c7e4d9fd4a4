// What a script pays for taking items one by one and reading a text file line by line
// (listings, lookups and memory per object: QorFolderBenchmarks.cpp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "QorBSTR.h"
#include "QorBenchmarkSupport.h"
#include "QorEnumVariant.h"
#include "QorIAFile.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFiles.h"
#include "QorIAFolder.h"
#include "QorIATextStream.h"
#include "QorUnicodeString.h"

namespace {

// Drops the result code of GetFolder. The caller owns the returned reference and has to release
// it.
QorIAFolder* FolderOf(QorIAFileSystem* fs, const std::string& path) {
  BSTR text = Text(path);
  QorIAFolder* folder = nullptr;
  fs->GetFolder(text, folder);
  QorFreeString(text);
  return folder;
}

// Names run from file0.txt to file(count - 1).txt, each holding its own number. The temporary
// stream closes at the end of its statement, so every file is on disk before the folder is listed.
void MakeFiles(const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) std::ofstream(folder + "/file" + std::to_string(i) + ".txt") << i;
}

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
    // Indices start at 1, so the last valid one is `count` itself.
    for (int i = 1; i <= count; ++i) {
      QorIAFile* file = nullptr;
      files->Item(i, file);
      // Released inside the timed loop, so the measured time includes giving up each item.
      Drop(file);
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  Drop(files);
  Drop(folder);
  Drop(fs);
}
// By the quadratic cost, 100 files mean 100 * 101 / 2 = 5,050 entries passed in an iteration and
// 1000 files mean 500,500, about a hundred times as many.
BENCHMARK(BM_ItemByItem)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ReadLines(benchmark::State& state) {
  Scratch scratch;
  const std::string path = scratch.Path() + "/lines.txt";
  {
    // The inner block closes the stream, which flushes its buffered lines before the first read.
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
    // A stream is used up once read to its end, so each iteration opens a new one and its time
    // includes the opening.
    QorIATextStream* stream = nullptr;
    file->OpenAsTextStream(mode, stream);
    long lines = ReadEveryLine(stream);
    benchmark::DoNotOptimize(lines);
    Drop(stream);
  }
  // The 10000 must match the number of lines written above, or the reported rate is wrong.
  state.SetItemsProcessed(state.iterations() * 10000);
  Drop(file);
  QorFreeString(mode);
  QorFreeString(text);
  Drop(fs);
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
