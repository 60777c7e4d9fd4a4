// What a script pays to list a folder and read each file's name and size, to look up a deep
// path, and in memory per cached object, each beside what a programmer would write instead:
// the readdir + stat loop (the baseline), std::filesystem, Python's os.scandir, two stat
// calls. Contender and baseline run interleaved on the same tree in every round; the figure
// that counts is the "ratio" counter (median contender / median baseline), since the machine
// is shared and only ratios from one run compare.
//
// Sizes: 1k, 10k and 100k files; ZANDREL_BENCH_SIZES=full adds a million, =smoke keeps 1k
// with two rounds (the test command's run).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <lua.hpp>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QorAllocator.h"
#include "QorBSTR.h"
#include "QorBenchmarkSupport.h"
#include "QorEnumVariant.h"
#include "QorIAFile.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFiles.h"
#include "QorIAFolder.h"
#include "QorLuaAutomation.h"
#include "QorLuaState.h"
#include "QorSystemDirectories.h"
#include "QorUnicodeString.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double Seconds(F&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `measure` in a child process and gives back the figures it returned (none when the
// child failed). The module is only ever used in children: every one starts with nothing
// cached, as a fresh process does, whatever ran before.
std::vector<double> InChild(const std::function<std::vector<double>()>& measure) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const std::vector<double> figures = measure();
    const std::size_t bytes = figures.size() * sizeof(double);
    const bool sent = write(channel[1], figures.data(), bytes) == static_cast<ssize_t>(bytes);
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  std::vector<double> figures;
  double figure = 0;
  while (child > 0 && read(channel[0], &figure, sizeof figure) == sizeof figure)
    figures.push_back(figure);
  close(channel[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) figures.clear();
  return figures;
}

// The page faults of the calling process so far: its fresh pages, mostly.
double PageFaults() {
  struct rusage usage;
  return getrusage(RUSAGE_SELF, &usage) == 0 ? static_cast<double>(usage.ru_minflt) : 0;
}

// The page faults of the last SecondsInChild's work (not timed); negative when none ran.
double lastChildFaults = -1;
// The time of the peer that the last contender timed beside itself; negative for none.
double lastPeerSeconds = -1;

// What `work` costs in a fresh process after `prepare` (untimed); negative when it failed.
double SecondsInChild(const std::function<void()>& prepare, const std::function<bool()>& work) {
  const std::vector<double> figures = InChild([&]() -> std::vector<double> {
    prepare();
    bool ok = false;
    const double faults = PageFaults();
    const double seconds = Seconds([&] { ok = work(); });
    if (!ok) return {};
    return {seconds, PageFaults() - faults};
  });
  lastChildFaults = figures.size() == 2 ? figures[1] : -1;
  return figures.size() == 2 ? figures[0] : -1;
}

void WriteFile(const std::string& path, std::size_t bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string content(bytes, 'x');
  if (write(fd, content.data(), content.size()) < 0) std::perror("write");
  close(fd);
}

// A folder of `count` small files (of 1 to 64 bytes), made once per size for the whole run.
const std::string& FlatTree(int count) {
  static std::map<int, std::unique_ptr<Scratch>> trees;
  auto& tree = trees[count];
  if (!tree) {
    tree = std::make_unique<Scratch>();
    char name[32];
    for (int i = 0; i < count; ++i) {
      std::snprintf(name, sizeof name, "/file%07d.txt", i);
      WriteFile(tree->Path() + name, 1 + i % 64);
    }
    // A large tree's data and inodes written out now: the system's own writeback of it keeps
    // several cores busy for seconds, beside the first passes timed.
    const int fd =
        count >= 10000 ? open(tree->Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (fd >= 0) {
      if (syncfs(fd) != 0) std::perror("syncfs");
      close(fd);
    }
  }
  return tree->Path();
}

QorIAFileSystem* NewFileSystem() {
  QorIAFileSystem* fs = nullptr;
  QorIAFileSystemImpl::CreateFileSystem(fs);
  return fs;
}

// ---- The peers ----------------------------------------------------------------------------

// The baseline: readdir, then stat of each entry's path for its type and size, and, `withTime`,
// its modification time (which the same stat answers).
long ReaddirStatSum(const std::string& folder, bool withTime) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return -1;
  std::string path = folder + "/";
  const std::size_t base = path.size();
  long sum = 0;
  while (const dirent* entry = readdir(listing)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    path.resize(base);
    path += entry->d_name;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
    sum += static_cast<long>(std::strlen(entry->d_name)) + status.st_size;
    if (withTime) sum += static_cast<long>(status.st_mtim.tv_sec % 1000);
  }
  closedir(listing);
  return sum;
}

long ReaddirStat(const std::string& folder) { return ReaddirStatSum(folder, false); }
long ReaddirStatFacts(const std::string& folder) { return ReaddirStatSum(folder, true); }

long StdFilesystem(const std::string& folder) {
  long sum = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_directory(error)) continue;
    sum += static_cast<long>(entry.path().filename().native().size()) +
           static_cast<long>(entry.file_size(error));
  }
  return sum;
}

// The standard output of `argv` run as a child process, with `environment` added to this
// process's environment; empty when it failed or printed nothing.
std::string ChildOutput(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment = {}) {
  int channel[2];
  if (pipe(channel) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    dup2(channel[1], 1);
    close(channel[0]);
    close(channel[1]);
    for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    execvp(words[0], words.data());
    _exit(127);
  }
  close(channel[1]);
  // Read to the end: closing the pipe early would fail the script's print with a broken pipe.
  std::string answer;
  char buffer[256];
  for (ssize_t got; child > 0 && (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0)
      answer.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR)
      break;
  }
  close(channel[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return answer;
}

// The figures of the last line of `output`; none when there are fewer than `count`.
std::vector<double> LastLineFigures(const std::string& output, std::size_t count) {
  const std::size_t end = output.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const std::size_t line = output.rfind('\n', end);
  std::istringstream words(output.substr(line == std::string::npos ? 0 : line + 1));
  std::vector<double> figures;
  for (double figure; figures.size() < count && words >> figure;) figures.push_back(figure);
  if (figures.size() < count) figures.clear();
  return figures;
}

// The seconds that a Python `script` run on `folder` prints last; negative when it fails or
// there is no python3.
double PythonSeconds(const char* script, const std::string& folder) {
  const std::vector<double> figures =
      LastLineFigures(ChildOutput({"python3", "-c", script, folder}), 1);
  return figures.empty() ? -1 : figures[0];
}

// One pass of os.scandir in a Python process of its own, timed by Python itself; negative
// when there is no python3.
double PythonScandirSeconds(const std::string& folder) {
  static const char* script =
      "import os, sys, time\n"
      "start = time.perf_counter()\n"
      "total = 0\n"
      "with os.scandir(sys.argv[1]) as entries:\n"
      "    for entry in entries:\n"
      "        if not entry.is_dir():\n"
      "            total += len(entry.name) + entry.stat().st_size\n"
      "print(time.perf_counter() - start)\n";
  return PythonSeconds(script, folder);
}

// ---- The module -----------------------------------------------------------------------------

// What a listing reads of each file: its Name and Size, the sum of the name's length and the
// size.
long NameAndSize(QorIAFile* file) {
  BSTR name = nullptr;
  std::int32_t size = 0;
  long sum = 0;
  if (file->get_Name(name) >= 0) sum += static_cast<long>(QorStringLength(name));
  if (file->get_Size(size) >= 0) sum += size;
  QorFreeString(name);
  return sum;
}

// Its Name, Length and DateLastModified, each a call of its own that reads the disk.
long NameLengthAndTime(QorIAFile* file) {
  BSTR name = nullptr;
  std::int64_t length = 0;
  double modified = 0;
  long sum = 0;
  if (file->get_Name(name) >= 0) sum += static_cast<long>(QorStringLength(name));
  if (file->get_Length(length) >= 0) sum += static_cast<long>(length);
  if (file->get_DateLastModified(modified) >= 0) sum += static_cast<long>(modified) % 1000;
  QorFreeString(name);
  return sum;
}

// Enumerates the folder's files (`search`: every file below it, through FindFiles) through the
// interfaces, reading each one as `read` does; `each` is told how many files were read so far
// after every one.
long ModuleListing(QorIAFileSystem* fs, const std::string& folderPath,
                   void (*each)(long read) = nullptr, bool search = false,
                   long (*read)(QorIAFile*) = NameAndSize) {
  BSTR text = Text(folderPath);
  BSTR pattern = search ? Text("*") : nullptr;
  QorIAFolder* folder = nullptr;
  QorIAFiles* files = nullptr;
  QorBaseUnknown* unknown = nullptr;
  long sum = -1;
  if (fs->GetFolder(text, folder) >= 0 &&
      (search ? folder->FindFiles(pattern, VARIANT_TRUE, files) : folder->get_Files(files)) >= 0 &&
      files->get__NewEnum(unknown) >= 0) {
    sum = 0;
    long done = 0;
    auto* enumerator = static_cast<IEnumVARIANT*>(unknown);
    VARIANT item;
    ULONG fetched = 0;
    while (enumerator->Next(1, &item, &fetched) == S_OK) {
      QorIAFile* file = nullptr;
      if (item.punkVal->QueryInterface(IID_QorIAFile, reinterpret_cast<void**>(&file)) >= 0) {
        sum += read(file);
        file->Release();
      }
      QorVariantClear(item);
      if (each) each(++done);
    }
  }
  Drop(unknown);
  Drop(files);
  Drop(folder);
  QorFreeString(pattern);
  QorFreeString(text);
  return sum;
}

// A Lua state of the script host's kind, with the global FileSystem.
class Script {
 public:
  explicit Script(const char* source, lua_CFunction sample = nullptr) : L_(QorLuaNewState()) {
    luaL_openlibs(L_);
    QorLuaOpenAutomation(L_);
    if (sample) lua_register(L_, "sample", sample);
    QorLuaPushObject(L_, NewFileSystem());
    lua_setglobal(L_, "FileSystem");
    if (luaL_loadstring(L_, source) != LUA_OK) std::fprintf(stderr, "%s\n", lua_tostring(L_, -1));
    chunk_ = luaL_ref(L_, LUA_REGISTRYINDEX);
  }
  ~Script() { lua_close(L_); }
  void Collect() { lua_gc(L_, LUA_GCCOLLECT); }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // Runs the chunk with `folder` as its argument; its number result (-1 on error).
  long Run(const std::string& folder) {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, chunk_);
    lua_pushstring(L_, folder.c_str());
    if (lua_pcall(L_, 1, 1, 0) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(L_, -1));
      lua_pop(L_, 1);
      return -1;
    }
    const long result = static_cast<long>(lua_tointeger(L_, -1));
    lua_pop(L_, 1);
    return result;
  }

 private:
  lua_State* L_;
  int chunk_ = LUA_NOREF;
};

const char* kEachScript =
    "local total = 0\n"
    "for file in each(FileSystem:GetFolder(...).Files) do\n"
    "  total = total + #file.Name + file.Size\n"
    "end\n"
    "return total\n";
const char* kCountScript = "return #FileSystem:GetFolder(...).Files\n";
const char* kFactsScript =
    "local total = 0\n"
    "for file in each(FileSystem:GetFolder(...).Files) do\n"
    "  total = total + #file.Name + file.Length + math.floor(file.DateLastModified) % 1000\n"
    "end\n"
    "return total\n";

// ---- Listing benchmarks ---------------------------------------------------------------------

struct Sizes {
  std::vector<int> counts;
  // Rounds of a listing: a fresh process's pass over a large tree moves a lot from process
  // to process, and a median of few rounds still moves the ratio between runs.
  int Rounds(int count) const {
    if (smoke) return 2;
    return count <= 1000 ? 15 : count <= 10000 ? 11 : count <= 100000 ? 11 : 3;
  }
  bool smoke = false;
};

const Sizes& ChosenSizes() {
  static const Sizes sizes = [] {
    Sizes chosen;
    const char* choice = std::getenv("ZANDREL_BENCH_SIZES");
    const std::string which = choice ? choice : "";
    chosen.smoke = which == "smoke";
    chosen.counts = chosen.smoke ? std::vector<int>{1000} : std::vector<int>{1000, 10000, 100000};
    if (which == "full") chosen.counts.push_back(1000000);
    return chosen;
  }();
  return sizes;
}

// A contender that fails fails the smoke run, which exists to show that they all still run.
void Fail(benchmark::State& state, const char* why) {
  if (ChosenSizes().smoke) {
    std::fprintf(stderr, "zandrel-benchmarks: %s\n", why);
    std::exit(1);
  }
  state.SkipWithError(why);
}

// One contender's time for one pass over `folder`; negative when it failed.
using Contender = std::function<double(const std::string& folder)>;

// Every round times one baseline pass, then one contender pass; each figure is a median.
// An `optional` contender (the Python peer, when there is no python3) may be missing.
void RunListing(benchmark::State& state, const Contender& contender, bool optional,
                long (*peer)(const std::string& folder) = ReaddirStat) {
  const int count = static_cast<int>(state.range(0));
  const std::string& folder = FlatTree(count);
  peer(folder);  // warms the page cache
  std::vector<double> baseline, measured, faults, toPeer;
  for (auto _ : state) {
    baseline.push_back(Seconds([&] { benchmark::DoNotOptimize(peer(folder)); }));
    lastChildFaults = -1;
    lastPeerSeconds = -1;
    const double seconds = contender(folder);
    if (lastChildFaults >= 0) faults.push_back(lastChildFaults);
    if (lastPeerSeconds > 0 && seconds >= 0) toPeer.push_back(seconds / lastPeerSeconds);
    if (seconds < 0) {
      if (optional)
        state.SkipWithError("not available");
      else
        Fail(state, "a listing contender failed");
      return;
    }
    measured.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  const double base = Median(baseline);
  const double mine = Median(measured);
  state.counters["ratio"] = base > 0 ? mine / base : 0;
  state.counters["ns_per_file"] = mine / count * 1e9;
  state.counters["baseline_ns_per_file"] = base / count * 1e9;
  // A contender in a process of its own: the fresh memory its pass took, in page faults.
  if (!faults.empty()) state.counters["faults_per_file"] = Median(faults) / count;
  // A contender timed beside its own peer in one process (Python's module beside os.scandir).
  if (!toPeer.empty()) state.counters["ratio_to_scandir"] = Median(toPeer);
  state.SetItemsProcessed(state.iterations() * count);
}

double StdFilesystemPass(const std::string& folder) {
  const long expected = ReaddirStat(folder);
  long got = 0;
  const double seconds = Seconds([&] { got = StdFilesystem(folder); });
  return got == expected ? seconds : -1;
}

// A pass through the C++ interfaces in a fresh process; `repeat` makes it the second pass.
double ModulePass(const std::string& folder, bool repeat) {
  const long expected = ReaddirStat(folder);
  QorIAFileSystem* fs = nullptr;
  return SecondsInChild(
      [&] {
        fs = NewFileSystem();
        if (repeat) ModuleListing(fs, folder);
      },
      [&] { return ModuleListing(fs, folder) == expected; });
}

// The listing of names, lengths and times through the C++ interfaces in a fresh process.
double ModuleFactsPass(const std::string& folder, bool repeat) {
  const long expected = ReaddirStatFacts(folder);
  QorIAFileSystem* fs = nullptr;
  return SecondsInChild(
      [&] {
        fs = NewFileSystem();
        if (repeat) ModuleListing(fs, folder, nullptr, false, NameLengthAndTime);
      },
      [&] { return ModuleListing(fs, folder, nullptr, false, NameLengthAndTime) == expected; });
}

double ModuleFactsFirstPass(const std::string& folder) { return ModuleFactsPass(folder, false); }
double ModuleFactsRepeatPass(const std::string& folder) { return ModuleFactsPass(folder, true); }

double ModuleFirstPass(const std::string& folder) { return ModulePass(folder, false); }
double ModuleRepeatPass(const std::string& folder) { return ModulePass(folder, true); }

// A script run through the script host's automation in a fresh process.
double ScriptPass(const std::string& folder, const char* source, long expected, bool repeat) {
  std::unique_ptr<Script> script;
  return SecondsInChild(
      [&] {
        script = std::make_unique<Script>(source);
        if (repeat) script->Run(folder);
      },
      [&] { return script->Run(folder) == expected; });
}

double LuaEachFirstPass(const std::string& folder) {
  return ScriptPass(folder, kEachScript, ReaddirStat(folder), false);
}
double LuaEachRepeatPass(const std::string& folder) {
  return ScriptPass(folder, kEachScript, ReaddirStat(folder), true);
}
double LuaFactsRepeatPass(const std::string& folder) {
  return ScriptPass(folder, kFactsScript, ReaddirStatFacts(folder), true);
}

long FileCount(const std::string& folder) {
  long count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (!entry.is_directory()) ++count;
  return count;
}

double LuaCountPass(const std::string& folder) {
  return ScriptPass(folder, kCountScript, FileCount(folder), false);
}

// A start of the interpreter may fail on a loaded machine (a launcher's lock, say): tried
// again before the peer counts as missing.
double PythonPass(const std::string& folder) {
  double seconds = -1;
  for (int attempt = 0; attempt < 3 && seconds < 0; ++attempt)
    seconds = PythonScandirSeconds(folder);
  return seconds;
}

#ifdef ZANDREL_PYTHON_EXECUTABLE
// The Python module's pass (`for f in folder.Files: f.Name, f.Size`), a first pass in a fresh
// interpreter, timed by Python beside an os.scandir + entry.stat() pass in the same process
// (lastPeerSeconds); they take turns at going first.
double PythonModulePass(const std::string& folder) {
  static int round = 0;
  const char* order = round++ % 2 ? "scandir-first" : "module-first";
  const std::vector<double> figures = LastLineFigures(
      ChildOutput(
          {ZANDREL_PYTHON_EXECUTABLE, ZANDREL_BENCHMARK_DIR "/python-listing.py", folder, order},
          {"PYTHONPATH=" ZANDREL_PYTHON_DIR}),
      2);
  if (figures.empty()) return -1;
  lastPeerSeconds = figures[1];
  return figures[0];
}

// ---- A property read ---------------------------------------------------------------------

// What one read of a file's Name costs a script, in Lua through the script host and in
// Python through the module, each in a fresh process of its own, in turns.
void BM_PropertyRead(benchmark::State& state) {
  constexpr int kReads = 200000;
  const std::string file = FlatTree(1000) + "/file0000000.txt";
  const std::string reads = std::to_string(kReads);
  const std::string source = "local f = FileSystem:GetFile(...)\nfor i = 1, " + reads +
                             " do local _ = f.Name end\nreturn 1\n";
  std::vector<double> lua, python;
  for (auto _ : state) {
    std::unique_ptr<Script> script;
    const double luaSeconds =
        SecondsInChild([&] { script = std::make_unique<Script>(source.c_str()); },
                       [&] { return script->Run(file) == 1; });
    const std::vector<double> figures = LastLineFigures(
        ChildOutput({ZANDREL_PYTHON_EXECUTABLE, ZANDREL_BENCHMARK_DIR "/python-listing.py", file,
                     "property", reads},
                    {"PYTHONPATH=" ZANDREL_PYTHON_DIR}),
        1);
    if (luaSeconds < 0 || figures.empty()) {
      Fail(state, "a property read failed");
      return;
    }
    lua.push_back(luaSeconds / kReads);
    python.push_back(figures[0] / kReads);
    state.SetIterationTime(figures[0]);
  }
  state.counters["lua_ns"] = Median(lua) * 1e9;
  state.counters["python_ns"] = Median(python) * 1e9;
  state.counters["ratio"] = Median(python) / Median(lua);
}
#endif

// ---- Deep lookups -----------------------------------------------------------------------

constexpr int kDepth = 8;

// The path of a file eight folders below `top`, in chain `chain`.
std::string DeepPath(const std::string& top, int chain) {
  std::string path = top + "/chain" + std::to_string(chain);
  for (int level = 1; level < kDepth; ++level) path += "/level" + std::to_string(level);
  return path + "/leaf.txt";
}

// `chains` separate chains of eight folders, each with one file at the bottom.
const std::string& DeepTree(int chains) {
  static std::map<int, std::unique_ptr<Scratch>> trees;
  auto& tree = trees[chains];
  if (!tree) {
    tree = std::make_unique<Scratch>();
    for (int chain = 0; chain < chains; ++chain) {
      const std::string path = DeepPath(tree->Path(), chain);
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      WriteFile(path, 4);
    }
  }
  return tree->Path();
}

// What the module's lookup is measured against: two stat calls of the path.
void TwoStats(const char* path) {
  struct stat status;
  benchmark::DoNotOptimize(stat(path, &status));
  benchmark::DoNotOptimize(stat(path, &status));
}

bool GetFileOnce(QorIAFileSystem* fs, BSTR path) {
  QorIAFile* file = nullptr;
  const bool found = fs->GetFile(path, file) >= 0;
  Drop(file);
  return found;
}

// A cached file eight folders down, asked for again and again; every round times a block
// of two-stat pairs and a block of lookups.
void BM_GetFileDeepCached(benchmark::State& state) {
  const std::string path = DeepPath(DeepTree(1), 0);
  const int rounds = static_cast<int>(state.max_iterations);
  constexpr int kBlock = 2000;
  const std::vector<double> figures = InChild([&]() -> std::vector<double> {
    QorIAFileSystem* fs = NewFileSystem();
    BSTR text = Text(path);
    if (!GetFileOnce(fs, text)) return {};
    std::vector<double> baseline, measured;
    for (int round = 0; round < rounds; ++round) {
      baseline.push_back(Seconds([&] {
        for (int i = 0; i < kBlock; ++i) TwoStats(path.c_str());
      }));
      measured.push_back(Seconds([&] {
        for (int i = 0; i < kBlock; ++i) GetFileOnce(fs, text);
      }));
    }
    return {Median(baseline) / kBlock, Median(measured) / kBlock};
  });
  for (auto _ : state) state.SetIterationTime(figures.size() == 2 ? figures[1] : 0);
  if (figures.size() != 2) {
    Fail(state, "the lookup failed");
    return;
  }
  state.counters["ratio"] = figures[1] / figures[0];
  state.counters["ns_per_lookup"] = figures[1] * 1e9;
  state.counters["baseline_ns"] = figures[0] * 1e9;
}

// Files eight folders down that nothing is cached for: each lookup makes nine objects.
void BM_GetFileDeepFresh(benchmark::State& state) {
  const int chains = static_cast<int>(state.range(0));
  const std::string& top = DeepTree(chains);
  std::vector<std::string> paths;
  for (int chain = 0; chain < chains; ++chain) paths.push_back(DeepPath(top, chain));
  std::vector<double> baseline, measured;
  for (auto _ : state) {
    baseline.push_back(Seconds([&] {
      for (const std::string& path : paths) TwoStats(path.c_str());
    }));
    QorIAFileSystem* fs = nullptr;
    std::vector<BSTR> texts;
    const double seconds = SecondsInChild(
        [&] {
          fs = NewFileSystem();
          for (const std::string& path : paths) texts.push_back(Text(path));
        },
        [&] {
          for (BSTR text : texts)
            if (!GetFileOnce(fs, text)) return false;
          return true;
        });
    if (seconds < 0) {
      Fail(state, "a lookup failed");
      return;
    }
    measured.push_back(seconds);
    state.SetIterationTime(seconds / chains);
  }
  const double base = Median(baseline);
  state.counters["ratio"] = base > 0 ? Median(measured) / base : 0;
  state.counters["ns_per_lookup"] = Median(measured) / chains * 1e9;
}

// ---- Memory per object ------------------------------------------------------------------

// What the allocators have given out: the system allocator's heap blocks in use and the
// blocks it maps on their own (a large array, such as a big folder cache's, lives there), and
// the pieces the framework's allocator maps for a large pool, whole.
std::size_t AllocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd + QorPoolMappedBytes();
}

// Bytes of memory per cached file object, in a fresh process: with no client holding the
// objects (only their folder's cache holds them), and while each is held through its
// interface, as a script holds what it asked for.
void BM_BytesPerFileObject(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& folder = FlatTree(count);
  const std::vector<double> figures = InChild([&]() -> std::vector<double> {
    QorIAFileSystem* fs = NewFileSystem();
    std::vector<BSTR> texts;
    char name[32];
    for (int i = 0; i < count; ++i) {
      std::snprintf(name, sizeof name, "/file%07d.txt", i);
      texts.push_back(Text(folder + name));
    }
    std::vector<QorIAFile*> holding(count, nullptr);
    BSTR folderText = Text(folder);
    QorIAFolder* above = nullptr;  // the folders above, made before the count starts
    fs->GetFolder(folderText, above);
    const std::size_t start = AllocatedBytes();
    for (BSTR text : texts)
      if (!GetFileOnce(fs, text)) return {};
    const std::size_t cached = AllocatedBytes();
    for (int i = 0; i < count; ++i) fs->GetFile(texts[i], holding[i]);
    const std::size_t holdingAll = AllocatedBytes();
    return {static_cast<double>(cached - start) / count,
            static_cast<double>(holdingAll - start) / count};
  });
  for (auto _ : state) state.SetIterationTime(1e-9);
  if (figures.size() != 2) {
    Fail(state, "the measuring process failed");
    return;
  }
  state.counters["bytes_unheld"] = figures[0];
  state.counters["bytes_held"] = figures[1];
}

// ---- Searching a tree ----------------------------------------------------------------------

// Folders of 100 files, ten to a folder over three levels: 100k files in 1000 folders (one
// level and 1000 files for the smoke run).
const std::string& SearchTree() {
  static std::unique_ptr<Scratch> tree;
  if (!tree) {
    tree = std::make_unique<Scratch>();
    const bool smoke = ChosenSizes().smoke;
    const int fanout = smoke ? 10 : 10;
    const int levels = smoke ? 1 : 3;
    std::vector<std::string> folders{tree->Path()};
    for (int level = 0; level < levels; ++level) {
      std::vector<std::string> below;
      for (const std::string& folder : folders)
        for (int i = 0; i < fanout; ++i) {
          below.push_back(folder + "/d" + std::to_string(i));
          mkdir(below.back().c_str(), 0755);
        }
      folders = std::move(below);
    }
    char name[32];
    for (const std::string& folder : folders)
      for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "/file%03d.txt", i);
        WriteFile(folder + name, 1 + i % 64);
      }
    const int fd = open(tree->Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      if (syncfs(fd) != 0) std::perror("syncfs");
      close(fd);
    }
  }
  return tree->Path();
}

// The names' lengths and the sizes of every file below `tree`, summed.
long TreeSum(const std::string& tree) {
  long sum = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
    if (entry.is_regular_file())
      sum += static_cast<long>(entry.path().filename().native().size() + entry.file_size());
  return sum;
}

// `find DIR -type f -printf FORMAT` in a process of its own, its output thrown away.
double FindSeconds(const std::string& folder, const char* format = "%s\n") {
  double seconds = -1;
  const double elapsed = Seconds([&] {
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0) dup2(null, 1);
      execlp("find", "find", folder.c_str(), "-type", "f", "-printf", format,
             static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0)
      seconds = 0;
  });
  return seconds < 0 ? -1 : elapsed;
}

const char* kPythonWalk =
    "import os, sys, time\n"
    "start = time.perf_counter()\n"
    "total = 0\n"
    "for folder, dirs, files in os.walk(sys.argv[1]):\n"
    "    for name in files:\n"
    "        total += len(name) + os.stat(os.path.join(folder, name)).st_size\n"
    "print(time.perf_counter() - start)\n";

// The names and sizes of every file below `folder` through FindFiles("*", true).
long ModuleSearch(QorIAFileSystem* fs, const std::string& folderPath,
                  void (*each)(long read) = nullptr) {
  return ModuleListing(fs, folderPath, each, true);
}

const char* kSearchScript =
    "local total = 0\n"
    "for file in each(FileSystem:GetFolder(...):FindFiles('*', true)) do\n"
    "  total = total + #file.Name + file.Size\n"
    "end\n"
    "return total\n";
const char* kSampledSearchScript =
    "local total, n = 0, 0\n"
    "for file in each(FileSystem:GetFolder(...):FindFiles('*', true)) do\n"
    "  total = total + #file.Name + file.Size\n"
    "  n = n + 1\n"
    "  if n % 4096 == 0 then sample() end\n"
    "end\n"
    "return total\n";

// Each round runs find, Python and the contender (C++ or Lua, in a fresh process) on the same
// tree; the ratios are of the medians.
void RunSearch(benchmark::State& state, bool lua) {
  const std::string& tree = SearchTree();
  const long expected = TreeSum(tree);
  FindSeconds(tree);  // warms the caches
  std::vector<double> find, python, measured;
  for (auto _ : state) {
    find.push_back(FindSeconds(tree));
    python.push_back(PythonSeconds(kPythonWalk, tree));
    double seconds = -1;
    if (lua) {
      seconds = ScriptPass(tree, kSearchScript, expected, false);
    } else {
      QorIAFileSystem* fs = nullptr;
      seconds = SecondsInChild([&] { fs = NewFileSystem(); },
                               [&] { return ModuleSearch(fs, tree) == expected; });
    }
    if (seconds < 0 || find.back() < 0) {
      Fail(state, "a search failed");
      return;
    }
    measured.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  const double mine = Median(measured);
  state.counters["ratio_find"] = mine / Median(find);
  if (python.back() > 0) state.counters["ratio_python"] = mine / Median(python);
}

// ---- Resident memory of a walk ------------------------------------------------------------

// The process's resident bytes now.
double ResidentBytes() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
  std::fclose(statm);
  return read ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

// The highest resident figure seen by Sample since the walk began.
double peakResident = 0;
void SampleResident() { peakResident = std::max(peakResident, ResidentBytes()); }

// Sampled once every this many files.
constexpr long kSampleEvery = 4096;

int LuaSampleResident(lua_State*) {
  SampleResident();
  return 0;
}

const char* kSampledEachScript =
    "local total, n = 0, 0\n"
    "for file in each(FileSystem:GetFolder(...).Files) do\n"
    "  total = total + #file.Name + file.Size\n"
    "  n = n + 1\n"
    "  if n % 4096 == 0 then sample() end\n"
    "end\n"
    "return total\n";

// Resident memory of a walk of the flat folder (Name and Size of every file) in a fresh
// process: the growth at its highest during the walk, and what is left of it once the walk
// is over (for Lua, after a full collection), both in MiB over the resident size before.
void RunWalkMemory(benchmark::State& state, bool lua, bool search) {
  const std::string& folder = search ? SearchTree() : FlatTree(static_cast<int>(state.range(0)));
  const long expected = search ? TreeSum(folder) : ReaddirStat(folder);
  const std::vector<double> figures = InChild([&]() -> std::vector<double> {
    std::unique_ptr<Script> script;
    QorIAFileSystem* fs = nullptr;
    if (lua)
      script = std::make_unique<Script>(search ? kSampledSearchScript : kSampledEachScript,
                                        &LuaSampleResident);
    else
      fs = NewFileSystem();
    const double start = ResidentBytes();
    peakResident = start;
    long got = -1;
    if (lua)
      got = script->Run(folder);
    else
      got = ModuleListing(
          fs, folder,
          [](long n) {
            if (n % kSampleEvery == 0) SampleResident();
          },
          search);
    SampleResident();
    if (lua) script->Collect();
    const double after = ResidentBytes();
    if (got != expected) return {};
    constexpr double kMiB = 1 << 20;
    return {(peakResident - start) / kMiB, (after - start) / kMiB};
  });
  for (auto _ : state) state.SetIterationTime(1e-9);
  if (figures.size() != 2) {
    Fail(state, "the walking process failed");
    return;
  }
  state.counters["growth_during_mib"] = figures[0];
  state.counters["left_after_mib"] = figures[1];
}

// ---- Searching a deep chain ------------------------------------------------------------------

// A chain of folders "d", each holding a file "f", so deep that its paths pass what the
// system's path calls take: made with descriptor-relative calls, removed by the platform's tree
// delete. On the memory file system where there is one, since every rmdir on a disk mounted
// with discard waits for the device.
class Chain {
 public:
  explicit Chain(int levels) : levels_(levels) {
    std::string parent = std::filesystem::temp_directory_path().string();
    if (access("/dev/shm", W_OK | X_OK) == 0) parent = "/dev/shm";
    std::string pattern = parent + "/zandrel-chain-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    top_ = pattern;
    int fd = open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int made = 0;
    for (; fd >= 0 && made < levels; ++made) {
      const int file = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (file < 0) break;
      close(file);
      const int below =
          mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
      close(fd);
      fd = below;
    }
    if (fd >= 0) close(fd);
    whole_ = made == levels;
  }
  ~Chain() {
    if (!top_.empty()) QorDeleteDirectory(top_.c_str());
  }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  bool Whole() const { return whole_; }
  const std::string& Top() const { return top_; }
  // The sum over the chain's files of the lengths of their names and paths.
  long Sum() const {
    long sum = 0;
    for (int level = 0; level < levels_; ++level)
      sum += 1 + static_cast<long>(top_.size() + 2 * static_cast<std::size_t>(level) + 2);
    return sum;
  }

 private:
  int levels_;
  std::string top_;
  bool whole_ = false;
};

// A file's Name and Path, the sum of their lengths (the status calls fail on paths that long).
long NameAndPath(QorIAFile* file) {
  BSTR name = nullptr;
  BSTR path = nullptr;
  long sum = 0;
  if (file->get_Name(name) >= 0) sum += static_cast<long>(QorStringLength(name));
  if (file->get_Path(path) >= 0) sum += static_cast<long>(QorStringLength(path));
  QorFreeString(name);
  QorFreeString(path);
  return sum;
}

// The names and paths of every file of a chain of `state.range(0)` levels through FindFiles in
// a fresh process, beside `find DIR -type f -printf '%p\n'` on the same chain; the counters are
// the ratio of the medians and the process's resident growth at its highest.
void BM_SearchDeepChain(benchmark::State& state) {
  const Chain chain(static_cast<int>(state.range(0)));
  if (!chain.Whole()) {
    Fail(state, "the chain could not be made");
    return;
  }
  const long expected = chain.Sum();
  FindSeconds(chain.Top(), "%p\n");  // warms the caches
  std::vector<double> find, measured, growth;
  for (auto _ : state) {
    find.push_back(FindSeconds(chain.Top(), "%p\n"));
    const std::vector<double> figures = InChild([&]() -> std::vector<double> {
      QorIAFileSystem* fs = NewFileSystem();
      const double start = ResidentBytes();
      peakResident = start;
      long got = -1;
      const double seconds = Seconds([&] {
        got = ModuleListing(
            fs, chain.Top(),
            [](long n) {
              if (n % 1024 == 0) SampleResident();
            },
            true, NameAndPath);
      });
      SampleResident();
      if (got != expected) return {};
      return {seconds, (peakResident - start) / (1 << 20)};
    });
    if (figures.size() != 2 || find.back() < 0) {
      Fail(state, "a search of the chain failed");
      return;
    }
    measured.push_back(figures[0]);
    growth.push_back(figures[1]);
    state.SetIterationTime(figures[0]);
  }
  state.counters["ratio_find"] = Median(measured) / Median(find);
  state.counters["growth_during_mib"] = Median(growth);
}

// ---- Registration ---------------------------------------------------------------------------

const bool registered = [] {
  const Sizes& sizes = ChosenSizes();
  struct Listing {
    const char* name;
    Contender contender;
    bool optional;
  };
  const Listing listings[] = {
      {"List/std_filesystem", StdFilesystemPass, false},
      {"List/python_scandir", PythonPass, true},
      {"List/module_first_pass", ModuleFirstPass, false},
      {"List/module_repeat_pass", ModuleRepeatPass, false},
      {"List/lua_each_first_pass", LuaEachFirstPass, false},
      {"List/lua_each_repeat_pass", LuaEachRepeatPass, false},
      {"List/lua_count", LuaCountPass, false},
#ifdef ZANDREL_PYTHON_EXECUTABLE
      {"List/python_module_first_pass", PythonModulePass, false},
#endif
  };
  // Name, Length and DateLastModified of each file, against readdir + one stat per file.
  const Listing facts[] = {
      {"Facts/module_first_pass", ModuleFactsFirstPass, false},
      {"Facts/module_repeat_pass", ModuleFactsRepeatPass, false},
      {"Facts/lua_each_repeat_pass", LuaFactsRepeatPass, false},
  };
  for (const Listing& listing : facts) {
    for (int count : sizes.counts) {
      benchmark::RegisterBenchmark(listing.name,
                                   [listing](benchmark::State& state) {
                                     RunListing(state, listing.contender, listing.optional,
                                                ReaddirStatFacts);
                                   })
          ->Arg(count)
          ->Iterations(sizes.Rounds(count))
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const Listing& listing : listings) {
    for (int count : sizes.counts) {
      benchmark::RegisterBenchmark(listing.name,
                                   [listing](benchmark::State& state) {
                                     RunListing(state, listing.contender, listing.optional);
                                   })
          ->Arg(count)
          ->Iterations(sizes.Rounds(count))
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
#ifdef ZANDREL_PYTHON_EXECUTABLE
  benchmark::RegisterBenchmark("Property/read_name", BM_PropertyRead)
      ->Iterations(sizes.smoke ? 2 : 7)
      ->UseManualTime();
#endif
  benchmark::RegisterBenchmark("Lookup/deep_cached", BM_GetFileDeepCached)
      ->Iterations(sizes.smoke ? 2 : 15)
      ->UseManualTime();
  benchmark::RegisterBenchmark("Lookup/deep_fresh", BM_GetFileDeepFresh)
      ->Arg(sizes.smoke ? 100 : 1000)
      ->Iterations(sizes.smoke ? 2 : 9)
      ->UseManualTime();
  for (const bool search : {false, true}) {
    for (const bool lua : {false, true}) {
      const char* name = search ? (lua ? "Memory/search_lua" : "Memory/search_module")
                                : (lua ? "Memory/walk_lua" : "Memory/walk_module");
      benchmark::RegisterBenchmark(
          name, [lua, search](benchmark::State& state) { RunWalkMemory(state, lua, search); })
          ->Arg(search ? 0 : sizes.counts.back())
          ->Iterations(1)
          ->UseManualTime();
    }
  }
  for (const bool lua : {false, true}) {
    benchmark::RegisterBenchmark(lua ? "Search/lua_find_files" : "Search/module_find_files",
                                 [lua](benchmark::State& state) { RunSearch(state, lua); })
        ->Iterations(sizes.smoke ? 2 : 7)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Search/deep_chain", BM_SearchDeepChain)
      ->Arg(sizes.smoke ? 500 : 20000)
      ->Iterations(sizes.smoke ? 2 : 5)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Memory/file_object", BM_BytesPerFileObject)
      ->Arg(sizes.smoke ? 1000 : 100000)
      ->Iterations(1)
      ->UseManualTime();
  return true;
}();

}  // namespace
