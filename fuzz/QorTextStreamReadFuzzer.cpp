// Reading a file of any bytes through a text stream, with ReadLine, Read(n) for several n,
// AtEndOfLine, AtEndOfStream, SkipLine, Skip(n) and ReadAll in the order the input says:
// together they give exactly the file's bytes, split at line feeds, as a plain reader over
// the same bytes says they must, and after each the stream's Line and Column are those of
// the bytes taken so far.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QorBSTR.h"
#include "QorFuzzSupport.h"
#include "QorIAFileSystemImpl.h"
#include "QorIATextStream.h"
#include "QorResult.h"
#include "QorSystem.h"
#include "QorUnicodeString.h"

namespace {

std::string directory;  // the target's own
std::string path;       // the file each input becomes
QorIAFile* file = nullptr;

// The bytes a string read from the stream stands for.
std::string Bytes(BSTR text) {
  std::string bytes;
  QOR_FUZZ_CHECK(QorWideToNarrow(text, QorStringLength(text), bytes));
  return bytes;
}

// What a plain reader over the bytes gives, step by step.
class Reference {
 public:
  explicit Reference(const std::string& bytes) : bytes_(bytes) {}
  bool AtEnd() const { return position_ == bytes_.size(); }
  std::string Line() {
    const std::size_t feed = bytes_.find('\n', position_);
    const std::size_t end = feed == std::string::npos ? bytes_.size() : feed;
    std::string line = bytes_.substr(position_, end - position_);
    position_ = feed == std::string::npos ? end : feed + 1;
    return line;
  }
  std::string Take(std::size_t count) {
    std::string part = bytes_.substr(position_, count);
    position_ += part.size();
    return part;
  }
  char Next() { return bytes_[position_++]; }
  // 1 + the line feeds taken, and 1 + the bytes taken since the last one.
  std::pair<std::int32_t, std::int32_t> Place() const {
    const std::string_view taken(bytes_.data(), position_);
    const std::size_t feed = taken.rfind('\n');
    const auto feeds = std::count(taken.begin(), taken.end(), '\n');
    const std::size_t after = feed == std::string_view::npos ? position_ : position_ - feed - 1;
    return {static_cast<std::int32_t>(feeds) + 1, static_cast<std::int32_t>(after) + 1};
  }

 private:
  const std::string& bytes_;
  std::size_t position_ = 0;
};

constexpr std::int32_t kCounts[] = {0, 1, 2, 3, 5, 64, 254, 4096};
auto* const kSentinelText = reinterpret_cast<BSTR>(0x1);

// One step; false when it cannot move the position (AtEndOfStream).
bool TakeStep(QorIATextStream* stream, Reference& reference, std::uint8_t op) {
  const std::int32_t count = kCounts[(op / 8) % std::size(kCounts)];
  switch (op % 7) {
    case 0: {
      BSTR line = kSentinelText;
      const HRESULT rc = stream->ReadLine(line);
      if (reference.AtEnd()) {
        QOR_FUZZ_CHECK(rc < 0 && line == kSentinelText);
      } else {
        QOR_FUZZ_CHECK(rc >= 0 && line != kSentinelText);
        QOR_FUZZ_CHECK(Bytes(line) == reference.Line());
        QorFreeString(line);
      }
      return true;
    }
    case 1: {
      BSTR part = kSentinelText;
      const HRESULT rc = stream->Read(count, part);
      if (reference.AtEnd() && count > 0) {
        QOR_FUZZ_CHECK(rc < 0 && part == kSentinelText);
      } else {
        QOR_FUZZ_CHECK(rc >= 0 && part != kSentinelText);
        QOR_FUZZ_CHECK(Bytes(part) == reference.Take(static_cast<std::size_t>(count)));
        QorFreeString(part);
      }
      return count > 0;
    }
    case 2: {
      VARIANT_BOOL atEnd = 7;
      QOR_FUZZ_CHECK(stream->get_AtEndOfStream(atEnd) == S_OK);
      QOR_FUZZ_CHECK(atEnd == (reference.AtEnd() ? VARIANT_TRUE : VARIANT_FALSE));
      return false;
    }
    case 3: {
      VARIANT_BOOL atEndOfLine = 7;
      const HRESULT rc = stream->get_AtEndOfLine(atEndOfLine);
      if (reference.AtEnd()) {
        QOR_FUZZ_CHECK(rc < 0 && atEndOfLine == 7);
      } else {
        QOR_FUZZ_CHECK(rc >= 0);
        QOR_FUZZ_CHECK(atEndOfLine == (reference.Next() == '\n' ? VARIANT_TRUE : VARIANT_FALSE));
      }
      return true;
    }
    case 4: {
      const HRESULT rc = stream->SkipLine();
      QOR_FUZZ_CHECK(reference.AtEnd() ? rc == E_HANDLE_EOF : rc == S_OK);
      if (rc == S_OK) reference.Line();
      return true;
    }
    case 5: {
      const HRESULT rc = stream->Skip(count);
      QOR_FUZZ_CHECK(reference.AtEnd() && count > 0 ? rc == E_HANDLE_EOF : rc == S_OK);
      reference.Take(static_cast<std::size_t>(count));
      return count > 0;
    }
    default: {
      BSTR all = kSentinelText;
      QOR_FUZZ_CHECK(stream->ReadAll(all) == S_OK && all != kSentinelText);
      QOR_FUZZ_CHECK(Bytes(all) == reference.Take(std::string::npos));
      QorFreeString(all);
      return true;
    }
  }
}

bool Step(QorIATextStream* stream, Reference& reference, std::uint8_t op) {
  const bool moved = TakeStep(stream, reference, op);
  std::int32_t line = 0;
  std::int32_t column = 0;
  QOR_FUZZ_CHECK(stream->get_Line(line) == S_OK && stream->get_Column(column) == S_OK);
  QOR_FUZZ_CHECK(std::make_pair(line, column) == reference.Place());
  return moved;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  directory = QorFuzzDirectory("reading");
  path = directory + "/input";
  std::FILE* made = std::fopen(path.c_str(), "w");
  QOR_FUZZ_CHECK(made != nullptr);
  std::fclose(made);
  QorIAFileSystem* fs = nullptr;
  QOR_FUZZ_CHECK(QorIAFileSystemImpl::CreateFileSystem(fs) == S_OK);
  BSTR text = QorFuzzText(path);
  QOR_FUZZ_CHECK(fs->GetFile(text, file) == S_OK);
  QorFreeString(text);
  fs->Release();
  std::atexit([] { file->Release(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::uint8_t> steps =
      input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 16));
  steps.push_back(0);  // a ReadLine, so that every round moves on
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  std::FILE* out = std::fopen(path.c_str(), "w");
  QOR_FUZZ_CHECK(out != nullptr);
  QOR_FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size());
  QOR_FUZZ_CHECK(std::fclose(out) == 0);

  QorIATextStream* stream = nullptr;
  BSTR mode = QorFuzzText("ForReading");
  QOR_FUZZ_CHECK(file->OpenAsTextStream(mode, stream) == S_OK);
  QorFreeString(mode);
  Reference reference(bytes);
  // Round after round of the steps until the end, then once more past it.
  for (bool past = false; !past;) {
    past = reference.AtEnd();
    for (const std::uint8_t op : steps) Step(stream, reference, op);
  }
  QOR_FUZZ_CHECK(stream->Close() == S_OK);
  stream->Release();
  return 0;
}
