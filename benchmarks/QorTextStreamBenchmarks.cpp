// Text streams beside the readers and writers a user would pick instead, on one 64 MiB text
// file (lines of 0 to 600 bytes, some of them multi-byte UTF-8). Each benchmark times its
// peer and itself in turn, iteration by iteration, and reports the median of the rounds'
// ratios of its time to the peer's: on a shared machine only ratios taken in one run mean
// anything.
//   x_fgets   time / the fgets loop with 255-byte chunks
//   x_fread   time / fread in 1 MiB chunks
//   x_python  time / Python's `for line in open(path)` (both scripts time their own loop
//             with the process's CPU clock)
//   x_fwrite  time / fwrite of the same pieces (appending: to the same file, opened by stdio
//             for appending)
//   x_fread_all  time / fread of the whole file into one buffer
//   x_io_lines   time / Lua's `for line in io.lines(path)` in the script host
//   ratio     (narrowing alone) time / memcpy of the same UTF-16 text
// ZANDREL_BENCH_SIZES=smoke (the test command's run) takes a 256 KiB file and two rounds.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "QorBSTR.h"
#include "QorBenchmarkSupport.h"
#include "QorIAFile.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorIATextStream.h"
#include "QorUnicodeString.h"

extern char** environ;

namespace {

constexpr int kChunk = 1 << 20;

bool Smoke() {
  static const bool smoke = [] {
    const char* sizes = std::getenv("ZANDREL_BENCH_SIZES");
    return sizes && std::string(sizes) == "smoke";
  }();
  return smoke;
}

std::size_t FileSize() { return Smoke() ? 256u << 10 : 64u << 20; }

void Rounds(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMillisecond);
  if (Smoke()) b->Iterations(2);
}

// The text file, made once for all benchmarks and removed at exit. `Ascii()` is the same text
// with every byte of its multi-byte characters written as an ASCII letter (the same bytes and
// lines, one unit a byte): what reading and writing cost where no character is wider, beside
// which the mixed lines' share of the real text shows. `Mixed()` has one line in five with
// 2-, 3- and 4-byte characters instead of one in eight.
class TextFile {
 public:
  static const TextFile& Get() {
    static TextFile file(false);
    return file;
  }
  static const TextFile& Ascii() {
    static TextFile file(true);
    return file;
  }
  static const TextFile& Mixed() {
    static TextFile file(false, 5);
    return file;
  }
  const std::string& Path() const { return path_; }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  explicit TextFile(bool ascii, unsigned multiByteEvery = 8) {
    path_ = folder_.Path() +
            (ascii ? "/ascii.txt" : "/text-" + std::to_string(multiByteEvery) + ".txt");
    std::mt19937 random(13);
    const char* const wide[] = {"\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80"};
    std::size_t total = 0;
    while (total < FileSize()) {
      std::string line;
      const std::size_t length = random() % 601;
      const bool multiByte = random() % multiByteEvery == 0;
      while (line.size() < length) {
        if (multiByte && random() % 16 == 0) {
          const char* character = wide[random() % 3];
          line += ascii ? std::string(std::strlen(character), 'x') : character;
        } else
          line += static_cast<char>(random() % 6 == 0 ? ' ' : 'a' + random() % 26);
      }
      line += '\n';
      total += line.size();
      lines_.push_back(std::move(line));
    }
    std::ofstream out(path_, std::ios::binary);
    for (const std::string& line : lines_) out << line;
  }
  Scratch folder_;
  std::string path_;
  std::vector<std::string> lines_;
};

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `ours` and `peer` in turn, each first every other round (so that neither always
// meets the other's dirty pages or cache); ours is the benchmark's time. The counter
// `ratioName` is the median of the rounds' ratios of ours to the peer's: the two halves of a
// round run within milliseconds of each other, while a shared machine's speed moves over seconds.
void Compare(benchmark::State& state, const char* ratioName, const std::function<double()>& peer,
             const std::function<double()>& ours) {
  std::vector<double> ratios;
  bool peerFirst = true;
  for (auto _ : state) {
    double peerSeconds = peerFirst ? peer() : 0;
    const double seconds = ours();
    if (!peerFirst) peerSeconds = peer();
    peerFirst = !peerFirst;
    if (peerSeconds > 0) ratios.push_back(seconds / peerSeconds);
    state.SetIterationTime(seconds);
  }
  state.counters[ratioName] = Median(ratios);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

long FgetsLoop() {
  std::FILE* in = std::fopen(TextFile::Get().Path().c_str(), "r");
  char buffer[256];
  long lines = 0;
  while (std::fgets(buffer, 255, in)) lines += buffer[std::strlen(buffer) - 1] == '\n';
  std::fclose(in);
  return lines;
}

std::size_t FreadLoop(const TextFile& text) {
  std::FILE* in = std::fopen(text.Path().c_str(), "r");
  std::vector<char> buffer(kChunk);
  std::size_t bytes = 0;
  while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in)) bytes += got;
  std::fclose(in);
  return bytes;
}

double TimeFgets() {
  return Seconds([] { benchmark::DoNotOptimize(FgetsLoop()); });
}
double TimeFread(const TextFile& text) {
  return Seconds([&text] { benchmark::DoNotOptimize(FreadLoop(text)); });
}

// The file system root and one open stream on the text file, for the length of a benchmark.
class Module {
 public:
  explicit Module(const TextFile& text = TextFile::Get()) {
    QorIAFileSystemImpl::CreateFileSystem(fs_);
    BSTR path = QorUnicodeString(text.Path().c_str()).ConvertToBSTR();
    fs_->GetFile(path, file_);
    QorFreeString(path);
  }
  ~Module() {
    if (file_) file_->Release();
    if (fs_) fs_->Release();
  }
  QorIATextStream* Open(const char16_t* mode) const {
    BSTR text = QorAllocStringZ(mode);
    QorIATextStream* stream = nullptr;
    if (file_) file_->OpenAsTextStream(text, stream);
    QorFreeString(text);
    return stream;
  }

 private:
  QorIAFileSystem* fs_ = nullptr;
  QorIAFile* file_ = nullptr;
};

void BM_TextStdGetline(benchmark::State& state) {
  Compare(state, "x_fgets", TimeFgets, [] {
    return Seconds([] {
      std::ifstream in(TextFile::Get().Path());
      std::string line;
      long lines = 0;
      while (std::getline(in, line)) ++lines;
      benchmark::DoNotOptimize(lines);
    });
  });
}
BENCHMARK(BM_TextStdGetline)->Apply(Rounds);

void BM_TextFread1MiB(benchmark::State& state) {
  Compare(state, "x_fgets", TimeFgets, [] { return TimeFread(TextFile::Get()); });
}
BENCHMARK(BM_TextFread1MiB)->Apply(Rounds);

// The script's loop: while not at the end of the stream, read a line.
void BM_TextStreamReadLine(benchmark::State& state) {
  Module module;
  Compare(state, "x_fgets", TimeFgets, [&] {
    return Seconds([&] {
      QorIATextStream* stream = module.Open(u"ForReading");
      const long lines = ReadEveryLine(stream);
      stream->Release();
      if (lines != static_cast<long>(TextFile::Get().Lines().size())) std::abort();
    });
  });
}
BENCHMARK(BM_TextStreamReadLine)->Apply(Rounds);

void CompareReads1MiB(benchmark::State& state, const TextFile& file) {
  Module module(file);
  Compare(
      state, "x_fread", [&file] { return TimeFread(file); },
      [&] {
        return Seconds([&] {
          QorIATextStream* stream = module.Open(u"ForReading");
          std::size_t characters = 0;
          for (;;) {
            BSTR text = nullptr;
            if (stream->Read(kChunk, text) < 0) break;
            characters += QorStringLength(text);
            QorFreeString(text);
          }
          stream->Release();
          benchmark::DoNotOptimize(characters);
        });
      });
}

void BM_TextStreamRead1MiB(benchmark::State& state) { CompareReads1MiB(state, TextFile::Get()); }
BENCHMARK(BM_TextStreamRead1MiB)->Apply(Rounds);

void BM_TextStreamRead1MiBAscii(benchmark::State& state) {
  CompareReads1MiB(state, TextFile::Ascii());
}
BENCHMARK(BM_TextStreamRead1MiBAscii)->Apply(Rounds);

// The whole file at once: ReadAll beside fread of the whole file into one buffer of its size.
void BM_TextStreamReadAll(benchmark::State& state) {
  Module module;
  const std::string& path = TextFile::Get().Path();
  Compare(
      state, "x_fread_all",
      [&] {
        return Seconds([&] {
          std::FILE* in = std::fopen(path.c_str(), "r");
          std::fseek(in, 0, SEEK_END);
          std::vector<char> all(static_cast<std::size_t>(std::ftell(in)));
          std::rewind(in);
          if (std::fread(all.data(), 1, all.size(), in) != all.size()) std::abort();
          std::fclose(in);
          benchmark::DoNotOptimize(all.data());
        });
      },
      [&] {
        return Seconds([&] {
          QorIATextStream* stream = module.Open(u"ForReading");
          BSTR all = nullptr;
          if (stream->ReadAll(all) < 0) std::abort();
          benchmark::DoNotOptimize(QorStringLength(all));
          QorFreeString(all);
          stream->Release();
        });
      });
}
BENCHMARK(BM_TextStreamReadAll)->Apply(Rounds);

// ---- Scripts -----------------------------------------------------------------------------

// Runs a script that reads the text file and prints its line count and its loop's CPU
// seconds; returns those seconds.
double RunScript(std::vector<std::string> command) {
  command.push_back(TextFile::Get().Path());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, got);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  long lines = 0;
  double seconds = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(output.c_str(), "%ld %lf", &lines, &seconds) != 2 ||
      lines != static_cast<long>(TextFile::Get().Lines().size())) {
    std::fprintf(stderr, "%s failed: %s\n", command[0].c_str(), output.c_str());
    std::abort();
  }
  return seconds;
}

double TimePython() { return RunScript({"python3", ZANDREL_BENCHMARK_DIR "/text-read-lines.py"}); }

void BM_TextPythonForLine(benchmark::State& state) {
  Compare(state, "x_fgets", TimeFgets, TimePython);
}
BENCHMARK(BM_TextPythonForLine)->Apply(Rounds);

void BM_TextLuaReadLine(benchmark::State& state) {
  Compare(state, "x_python", TimePython, [] {
    return RunScript({ZANDREL_HOST_PATH, ZANDREL_BENCHMARK_DIR "/text-read-lines.lua"});
  });
}
BENCHMARK(BM_TextLuaReadLine)->Apply(Rounds);

// for line in lines(stream) beside Lua's own for line in io.lines(path), both in the host.
void BM_TextLuaLines(benchmark::State& state) {
  Compare(
      state, "x_io_lines",
      [] {
        return RunScript({ZANDREL_HOST_PATH, ZANDREL_BENCHMARK_DIR "/text-io-lines.lua"});
      },
      [] {
        return RunScript({ZANDREL_HOST_PATH, ZANDREL_BENCHMARK_DIR "/text-lines.lua"});
      });
}
BENCHMARK(BM_TextLuaLines)->Apply(Rounds);

// ---- Writing -----------------------------------------------------------------------------

// The text as the caller holds it: lines, or 1 MiB pieces, both as bytes and as automation
// strings.
struct Pieces {
  std::vector<std::string> narrow;
  std::vector<BSTR> wide;
  explicit Pieces(bool lines, const TextFile& text = TextFile::Get()) {
    if (lines) {
      narrow = text.Lines();
    } else {
      std::string all;
      for (const std::string& line : text.Lines()) all += line;
      // Cut at line ends so that no piece splits a character.
      for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', std::min(all.size() - 1, start + kChunk - 700));
        end = end == std::string::npos ? all.size() : end + 1;
        narrow.push_back(all.substr(start, end - start));
        start = end;
      }
    }
    for (const std::string& piece : narrow) {
      std::u16string text = QorNarrowToWide(piece.data(), piece.size());
      wide.push_back(QorAllocString(text.data(), static_cast<std::uint32_t>(text.size())));
    }
  }
  ~Pieces() {
    for (BSTR text : wide) QorFreeString(text);
  }
};

// Writes the pieces to `out` through stdio opened with `mode`, timed.
double TimeStdioWrites(const Pieces& pieces, const std::string& out, const char* mode) {
  return Seconds([&] {
    std::FILE* file = std::fopen(out.c_str(), mode);
    for (const std::string& piece : pieces.narrow) std::fwrite(piece.data(), 1, piece.size(), file);
    std::fclose(file);
  });
}

// Writes the pieces to `out` through the file object, as a script opens it: made anew (or
// emptied) for "ForWriting", found for "ForAppending"; timed.
double TimeStreamWrites(const Pieces& pieces, const std::string& out, const char16_t* mode) {
  const bool append = std::u16string_view(mode) == u"ForAppending";
  return Seconds([&] {
    BSTR path = QorUnicodeString(out.c_str()).ConvertToBSTR();
    QorIAFileSystem* fs = nullptr;
    QorIAFileSystemImpl::CreateFileSystem(fs);
    QorIAFile* file = nullptr;
    if (append)
      fs->GetFile(path, file);
    else
      fs->CreateFileW(path, VARIANT_TRUE, file);
    BSTR text = QorAllocStringZ(mode);
    QorIATextStream* stream = nullptr;
    file->OpenAsTextStream(text, stream);
    for (const BSTR& piece : pieces.wide)
      if (stream->Write(piece) < 0) std::abort();
    stream->Close();
    stream->Release();
    QorFreeString(text);
    file->Release();
    fs->Release();
    QorFreeString(path);
  });
}

void CompareWrites(benchmark::State& state, bool lines, const TextFile& text = TextFile::Get()) {
  Pieces pieces(lines, text);
  const std::string out = text.Path() + ".out";
  Compare(
      state, "x_fwrite", [&] { return TimeStdioWrites(pieces, out, "w"); },
      [&] { return TimeStreamWrites(pieces, out, u"ForWriting"); });
}

void BM_TextStreamWritePerLine(benchmark::State& state) { CompareWrites(state, true); }
BENCHMARK(BM_TextStreamWritePerLine)->Apply(Rounds);

void BM_TextStreamWrite1MiB(benchmark::State& state) { CompareWrites(state, false); }
BENCHMARK(BM_TextStreamWrite1MiB)->Apply(Rounds);

void BM_TextStreamWrite1MiBAscii(benchmark::State& state) {
  CompareWrites(state, false, TextFile::Ascii());
}
BENCHMARK(BM_TextStreamWrite1MiBAscii)->Apply(Rounds);

void BM_TextStreamWrite1MiBMixed(benchmark::State& state) {
  CompareWrites(state, false, TextFile::Mixed());
}
BENCHMARK(BM_TextStreamWrite1MiBMixed)->Apply(Rounds);

// The lines appended to a file that already holds a first line, as a log is appended to
// (stdio's peer with its own buffer): the writes start past the file's first bytes. The
// file is put back to its first line before each pass, untimed.
void BM_TextStreamAppendPerLine(benchmark::State& state) {
  Pieces pieces(true);
  const std::string out = TextFile::Get().Path() + ".log";
  const auto start = [&out] {
    std::FILE* file = std::fopen(out.c_str(), "w");
    std::fputs("a first line, written before\n", file);
    std::fclose(file);
  };
  Compare(
      state, "x_fwrite",
      [&] {
        start();
        return TimeStdioWrites(pieces, out, "a");
      },
      [&] {
        start();
        return TimeStreamWrites(pieces, out, u"ForAppending");
      });
}
BENCHMARK(BM_TextStreamAppendPerLine)->Apply(Rounds);

// The conversion of BM_TextStreamWrite1MiB's pieces alone, into room for any narrow form as
// Write gives it, beside a copy of the same UTF-16 text: its cost without the system's part,
// and how far it is from the speed of memory.
void BM_TextNarrow1MiB(benchmark::State& state) {
  Pieces pieces(false);
  std::size_t longest = 0;
  for (BSTR text : pieces.wide) longest = std::max<std::size_t>(longest, QorStringLength(text));
  std::vector<char> room(3 * longest + 4);
  std::vector<char16_t> copy(longest);
  Compare(
      state, "ratio",
      [&] {
        return Seconds([&] {
          for (BSTR text : pieces.wide) {
            std::memcpy(copy.data(), text, QorStringLength(text) * sizeof(char16_t));
            benchmark::ClobberMemory();
          }
        });
      },
      [&] {
        return Seconds([&] {
          for (BSTR text : pieces.wide) {
            std::size_t taken = 0;
            std::size_t written = 0;
            QorWideToNarrowPiece(text, QorStringLength(text), room.data(), room.size(), taken,
                                 written);
            benchmark::DoNotOptimize(written);
          }
        });
      });
}
BENCHMARK(BM_TextNarrow1MiB)->Apply(Rounds);

// The widening of BM_TextStreamRead1MiB's pieces alone (the file's bytes cut every 1 MiB, as
// Read takes them), beside a copy of the same bytes: its cost without the system's part,
// against what copying the bytes costs.
void BM_TextWiden1MiB(benchmark::State& state) {
  std::string all;
  for (const std::string& line : TextFile::Get().Lines()) all += line;
  std::vector<char> copy(kChunk);
  std::vector<char16_t> wide(kChunk);
  Compare(
      state, "ratio",
      [&] {
        return Seconds([&] {
          for (std::size_t start = 0; start < all.size(); start += kChunk) {
            std::memcpy(copy.data(), all.data() + start,
                        std::min<std::size_t>(kChunk, all.size() - start));
            benchmark::ClobberMemory();
          }
        });
      },
      [&] {
        return Seconds([&] {
          for (std::size_t start = 0; start < all.size(); start += kChunk) {
            benchmark::DoNotOptimize(QorNarrowToWideInto(
                all.data() + start, std::min<std::size_t>(kChunk, all.size() - start),
                wide.data()));
          }
        });
      });
}
BENCHMARK(BM_TextWiden1MiB)->Apply(Rounds);

}  // namespace
