#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "QorDirectoryWalk.h"
#include "QorErrorDescription.h"
#include "QorFileTreeWalk.h"
#include "QorPosixFd.h"
#include "QorTestHooks.h"

struct QorFileTreeWalk::State {
  QorDirectoryWalk walk;
  std::string pattern;
  std::string folder;                // the current level's path below the top
  std::vector<std::size_t> lengths;  // `folder`'s length above each level entered
  bool recursive = false;
  bool ended = true;
  std::int32_t skipped = 0;
};

namespace {
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Room for `count` in `container`, taken by doubling: made exactly at every level, a walk down
// a chain would copy its path once per level.
template <class Container>
void RoomFor(Container& container, std::size_t count) {
  if (count > container.capacity()) container.reserve(std::max(count, 2 * container.capacity()));
}

// How many entries of a folder the walk reads at a time, so that a folder of millions of
// files costs no more memory than a few thousand names (QorSetListingBatchForTest).
constexpr std::size_t kListingBatch = 4096;
std::atomic<std::size_t> listingBatch{kListingBatch};
std::size_t ListingBatch() { return listingBatch.load(std::memory_order_relaxed); }
}  // namespace

void QorSetListingBatchForTest(std::size_t entries) {
  listingBatch.store(entries > 0 ? entries : kListingBatch, std::memory_order_relaxed);
}

QorFileTreeWalk::QorFileTreeWalk() = default;
QorFileTreeWalk::~QorFileTreeWalk() = default;

HRESULT QorFileTreeWalk::Open(const char* path, std::string_view pattern, bool recursive) {
  try {
    state_ = std::make_unique<State>();
    state_->pattern.assign(pattern);
    state_->recursive = recursive;
    QorFd top(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.IsOpen()) return QorFailErrno(errno, path);
    const HRESULT rc =
        state_->walk.Enter(std::string(), std::move(top), true, nullptr, ListingBatch());
    if (QorFailed(rc)) return rc;
    state_->ended = false;
    return S_OK;
  } catch (const std::bad_alloc&) {
    state_.reset();
    return E_OUTOFMEMORY;
  }
}

std::int32_t QorFileTreeWalk::SkippedFolders() const { return state_ ? state_->skipped : 0; }

HRESULT QorFileTreeWalk::Next(std::string_view& folder, std::string_view& name) {
  if (!state_ || state_->ended) return S_FALSE;
  State& s = *state_;
  try {
    for (;;) {
      QorDirectoryWalk::Level& level = s.walk.Current();
      if (level.next == level.names.size() && level.batches) {
        // The next batch of a folder listed a batch at a time. One that cannot be read ends
        // the folder, which counts as passed by; one that memory ran out for is read again.
        const HRESULT rc = s.walk.NextBatch(ListingBatch());
        if (rc == E_OUTOFMEMORY) return rc;
        if (QorFailed(rc)) ++s.skipped;
        continue;
      }
      if (level.next == level.names.size()) {
        if (s.walk.Depth() == 1) {
          s.ended = true;
          return S_FALSE;
        }
        const HRESULT rc = s.walk.Leave();
        if (QorFailed(rc)) {
          s.ended = true;
          return rc;
        }
        s.folder.resize(s.lengths.back());
        s.lengths.pop_back();
        continue;
      }
      const std::size_t index = level.next++;
      const std::string& entry = level.names[index];
      const unsigned char type =
          index < level.types.size() ? level.types[index] : static_cast<unsigned char>(DT_UNKNOWN);
      // A regular file as the listing tells it needs no status call of its own.
      if (type == DT_REG) {
        if (::fnmatch(s.pattern.c_str(), entry.c_str(), 0) != 0) continue;
        folder = s.folder;
        name = entry;
        return S_OK;
      }
      if (type == DT_DIR && !s.recursive) continue;
      struct stat status {};
      // Gone since the listing, or unreadable: nothing to find there.
      if (::fstatat(level.fd.Get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(status.st_mode)) {
        if (!s.recursive) continue;
        const std::size_t length = s.folder.size();
        // Room first: a level entered is left only with its path and length kept. Memory
        // that runs out leaves the entry to be visited again by the next call.
        try {
          RoomFor(s.lengths, s.lengths.size() + 1);
          RoomFor(s.folder, length + 1 + entry.size());
        } catch (const std::bad_alloc&) {
          --level.next;
          throw;
        }
        QorFd child(::openat(level.fd.Get(), entry.c_str(), kDirectoryFlags));
        const HRESULT rc =
            child.IsOpen() ? s.walk.Enter(entry, std::move(child), true, &status, ListingBatch())
                           : QorLastErrorResult();
        if (rc == E_OUTOFMEMORY) {
          --s.walk.Current().next;
          return rc;
        }
        if (QorFailed(rc)) {
          ++s.skipped;
          continue;
        }
        s.lengths.push_back(length);
        if (length > 0) s.folder += '/';
        s.folder += s.walk.Current().name;
        continue;
      }
      if (S_ISLNK(status.st_mode) && ::fstatat(level.fd.Get(), entry.c_str(), &status, 0) != 0)
        continue;
      if (!S_ISREG(status.st_mode)) continue;
      if (::fnmatch(s.pattern.c_str(), entry.c_str(), 0) != 0) continue;
      folder = s.folder;
      name = entry;
      return S_OK;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
