// A folder's Size (the total of the files below it) beside what a user would run instead:
// `du -sb --apparent-size` and Python's os.walk with os.stat of every file. Every round times
// each of the three on the same tree, one after the other; the counters are ratios of the
// medians (module / peer), since only ratios from one run compare on a shared machine.
//
// Sizes: trees of 1k, 10k and 100k files (100 files a folder, folders ten to a level);
// ZANDREL_BENCH_SIZES=smoke keeps 1k with two rounds (the test command's run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QorBSTR.h"
#include "QorBenchmarkSupport.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Smoke() {
  const char* choice = std::getenv("ZANDREL_BENCH_SIZES");
  return choice && std::string(choice) == "smoke";
}

// `count` files of 1 to 4096 bytes, 100 to a folder, the folders ten to a parent.
const std::string& SizeTree(int count) {
  static std::map<int, std::unique_ptr<Scratch>> trees;
  auto& tree = trees[count];
  if (!tree) {
    tree = std::make_unique<Scratch>();
    for (int i = 0; i < count; ++i) {
      const int folder = i / 100;
      const std::string directory =
          tree->Path() + "/d" + std::to_string(folder / 10) + "/e" + std::to_string(folder % 10);
      if (i % 100 == 0) std::filesystem::create_directories(directory);
      const std::string path = directory + "/f" + std::to_string(i);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const std::string bytes(static_cast<std::size_t>(1 + (i * 37) % 4096), 'x');
      if (fd >= 0) {
        if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
        ::close(fd);
      }
    }
    ::sync();  // written out before the passes, so that writeback does not run beside them
  }
  return tree->Path();
}

// Runs `argv` with its standard output read whole into `output`; false when it failed.
bool RunCapturing(const std::vector<const char*>& argv, std::string& output) {
  int channel[2];
  if (::pipe(channel) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(channel[1], 1);
    ::close(channel[0]);
    ::close(channel[1]);
    std::vector<char*> words;
    for (const char* word : argv) words.push_back(const_cast<char*>(word));
    words.push_back(nullptr);
    ::execvp(words[0], words.data());
    ::_exit(127);
  }
  ::close(channel[1]);
  output.clear();
  char buffer[4096];
  for (ssize_t got; child > 0 && (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0)
      output.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR)
      break;
  }
  ::close(channel[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// du as a user runs it: the process's whole run.
double DuSeconds(const std::string& folder) {
  std::string output;
  const auto start = Clock::now();
  const bool ran = RunCapturing({"du", "-sb", "--apparent-size", folder.c_str()}, output);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ran ? seconds : -1;
}

// Python's walk, timed by Python itself (the interpreter's start left out); the total it
// found goes to `total`.
double PythonWalkSeconds(const std::string& folder, long long& total) {
  static const char* script =
      "import os, stat, sys, time\n"
      "start = time.perf_counter()\n"
      "total = 0\n"
      "for top, dirs, files in os.walk(sys.argv[1]):\n"
      "    for name in files:\n"
      "        s = os.stat(os.path.join(top, name), follow_symlinks=False)\n"
      "        if stat.S_ISREG(s.st_mode):\n"
      "            total += s.st_size\n"
      "print(total, time.perf_counter() - start)\n";
  std::string output;
  if (!RunCapturing({"python3", "-c", script, folder.c_str()}, output)) return -1;
  double seconds = -1;
  if (std::sscanf(output.c_str(), "%lld %lf", &total, &seconds) != 2) return -1;
  return seconds;
}

double ModuleSeconds(QorIAFileSystem* fs, const std::string& folder, long long& total) {
  BSTR text = Text(folder);
  QorIAFolder* object = nullptr;
  double seconds = -1;
  if (fs->GetFolder(text, object) >= 0) {
    std::int64_t size = -1;
    const auto start = Clock::now();
    const HRESULT rc = object->get_Size(size);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc < 0) seconds = -1;
    total = size;
  }
  Drop(object);
  QorFreeString(text);
  return seconds;
}

void BM_FolderSize(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& folder = SizeTree(count);
  QorIAFileSystem* fs = nullptr;
  QorIAFileSystemImpl::CreateFileSystem(fs);
  DuSeconds(folder);  // warms the caches
  std::vector<double> module, du, python;
  long long mine = -1, theirs = -1;
  for (auto _ : state) {
    const double own = ModuleSeconds(fs, folder, mine);
    const double peer = DuSeconds(folder);
    const double walk = PythonWalkSeconds(folder, theirs);
    if (own < 0 || peer < 0 || (walk >= 0 && mine != theirs)) {
      if (Smoke()) {
        std::fprintf(stderr, "zandrel-benchmarks: a folder size contender failed\n");
        std::exit(1);
      }
      state.SkipWithError("a contender failed or the totals differ");
      break;
    }
    module.push_back(own);
    du.push_back(peer);
    if (walk >= 0) python.push_back(walk);
    state.SetIterationTime(own);
  }
  Drop(fs);
  if (module.empty()) return;
  state.counters["ratio_du"] = Median(module) / Median(du);
  if (!python.empty()) state.counters["ratio_python"] = Median(module) / Median(python);
  state.counters["ns_per_file"] = Median(module) / count * 1e9;
  state.SetItemsProcessed(state.iterations() * count);
}

const bool registered = [] {
  const bool smoke = Smoke();
  for (int count : smoke ? std::vector<int>{1000} : std::vector<int>{1000, 10000, 100000})
    benchmark::RegisterBenchmark("FolderSize/total_of_a_tree", BM_FolderSize)
        ->Arg(count)
        ->Iterations(smoke             ? 2
                     : count >= 100000 ? 7
                                       : 11)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
