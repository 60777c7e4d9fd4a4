/*
 * Keeps a tree walk's way down as a stack: entering a directory checks it, reads its entries and
 * pushes a level, and leaving pops it. Entering also closes the descriptor of the level that falls
 * out of the deepest eight, and leaving opens it again. The device and inode recorded on entry tie
 * the two together, since every later check compares against them. Reading on and leaving take the
 * last level without a check, so a level must have been entered first.
 */
#include "QorDirectoryWalk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <new>
#include <utility>

#include "QorPosixFd.h"
#include "QorTestHooks.h"

namespace {

std::atomic<void (*)(QorTreeWalkStep, int, const char*)> walkHook{nullptr};

// Inode numbers are unique only within one device, so both must match.
bool SameDirectory(const struct stat& status, dev_t device, ino_t inode) {
  return status.st_dev == device && status.st_ino == inode;
}

}  // namespace

void QorSetTreeWalkHookForTest(void (*hook)(QorTreeWalkStep, int, const char*)) { walkHook = hook; }

void QorDirectoryWalk::Step(int step, int fd, const char* name) {
  if (auto* const hook = walkHook.load(std::memory_order_relaxed)) {
    hook(static_cast<QorTreeWalkStep>(step), fd, name);
  }
}

HRESULT QorDirectoryWalk::Enter(const std::string& name, QorFd fd, bool list,
                                const struct stat* listed, std::size_t batch) {
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) {
    return QorLastErrorResult();
  }
  if (listed != nullptr && !SameDirectory(status, listed->st_dev, listed->st_ino)) {
    return E_FILE_INVALID;
  }
  // The level that this one takes the last open place from keeps no listing open: what is
  // left of it is read now, before anything changes.
  Level* closing = levels_.size() >= kOpenLevels ? &levels_[levels_.size() - kOpenLevels] : nullptr;
  if (closing && closing->batches) {
    try {
      // Visited entries go from both vectors alike, so that a name and its type keep the same
      // index. With 100 names and `next` at 40, the 60 unvisited ones move to 0 to 59 and `next`
      // restarts at 0.
      closing->names.erase(closing->names.begin(),
                           closing->names.begin() + static_cast<std::ptrdiff_t>(closing->next));
      closing->types.erase(closing->types.begin(),
                           closing->types.begin() + static_cast<std::ptrdiff_t>(closing->next));
      closing->next = 0;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    bool ended = false;
    // The largest size_t sets no practical limit, so one call reads the rest; `ended` is not
    // needed, as the listing is dropped either way.
    const HRESULT rc = closing->batches->Read(static_cast<std::size_t>(-1), closing->names,
                                              &closing->types, ended);
    if (QorFailed(rc)) return rc;
    closing->batches.reset();
  }
  try {
    Level level;
    level.name = name;
    level.device = status.st_dev;
    level.inode = status.st_ino;
    if (list && batch > 0) {
      level.batches = std::make_unique<QorNameBatches>();
      bool ended = false;
      HRESULT rc = level.batches->Open(fd.Get());
      if (QorSucceeded(rc)) rc = level.batches->Read(batch, level.names, &level.types, ended);
      if (QorFailed(rc)) return rc;
      if (ended) level.batches.reset();
    } else if (list) {
      const HRESULT rc = QorListNames(fd.Get(), level.names, &level.types);
      if (QorFailed(rc)) {
        return rc;
      }
    }
    level.fd = std::move(fd);
    // Pushed only when complete, so a failure leaves the walk in the level it was in. The push may
    // move the levels in memory, so a reference from Current() must not be used after it.
    levels_.push_back(std::move(level));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The same level as `closing` above, counted after the push: entering the ninth level closes
  // index 0, which was 8 - 8 before and is 9 - 1 - 8 now.
  if (levels_.size() > kOpenLevels) {
    levels_[levels_.size() - 1 - kOpenLevels].fd.Close();
  }
  return S_OK;
}

HRESULT QorDirectoryWalk::NextBatch(std::size_t batch) {
  Level& level = Current();
  level.names.clear();
  level.types.clear();
  level.next = 0;
  if (!level.batches) return S_OK;
  bool ended = false;
  const HRESULT rc = level.batches->Read(batch, level.names, &level.types, ended);
  // Running out of memory keeps the listing for another call; after any other failure it is gone,
  // and the next call gives S_OK with no entries.
  if (ended || (QorFailed(rc) && rc != E_OUTOFMEMORY)) level.batches.reset();
  return rc;
}

HRESULT QorDirectoryWalk::Leave(QorFd* left) {
  Level& current = levels_.back();
  Level& above = levels_[levels_.size() - 2];
  if (!above.fd.IsOpen()) {
    Step(QOR_WALK_REOPEN, current.fd.Get(), "..");
    QorFd reopened(::openat(current.fd.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!reopened.IsOpen() || ::fstat(reopened.Get(), &status) != 0) {
      return QorLastErrorResult();
    }
    // The current level was moved away while the walk was in it.
    if (!SameDirectory(status, above.device, above.inode)) {
      return E_FILE_INVALID;
    }
    // Stored only once its identity is confirmed, so a failed return leaves the stack as it was.
    above.fd = std::move(reopened);
  }
  if (left != nullptr) {
    *left = std::move(current.fd);
  }
  levels_.pop_back();
  return S_OK;
}

HRESULT QorDirectoryWalk::CheckOpenLevels(const char* top) const {
  // Goes from the deepest level up. On a first descent to 10 levels, indexes 2 to 9 are open: 9
  // down to 3 are checked, and 2 ends the loop because its parent is closed.
  for (std::size_t i = levels_.size(); i-- > 0;) {
    const Level& level = levels_[i];
    if ((i > 0 && !levels_[i - 1].fd.IsOpen()) || (i == 0 && top == nullptr)) {
      break;  // closed from here up: checked when it is reopened
    }
    // The top has no parent level, so its path is looked up from the working directory when it is
    // relative.
    const int parentFd = i > 0 ? levels_[i - 1].fd.Get() : AT_FDCWD;
    const char* name = i > 0 ? level.name.c_str() : top;
    struct stat status {};
    if (::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameDirectory(status, level.device, level.inode)) {
      // Unless another delete of the tree removed the current level (and so perhaps levels
      // above it, which can only go once it is gone): that is no move.
      struct stat current {};
      const bool removed = ::fstat(levels_.back().fd.Get(), &current) == 0 && current.st_nlink == 0;
      return removed ? S_OK : E_FILE_INVALID;
    }
  }
  return S_OK;
}
