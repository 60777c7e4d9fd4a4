// The directories from the top of a tree walk down to the one being worked on, kept without
// recursion. Only the deepest few stay open, so a tree of any depth costs a bounded number of
// descriptors; a level that was closed is reopened through ".." of the level below and must
// still be the directory that was entered, or the walk stops. A level entered from the one
// above must be the directory that the level above listed, too.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "QorPosixFd.h"

class QorDirectoryWalk {
 public:
  // One directory on the way down.
  struct Level {
    std::string name;  // in the level above; empty for the top
    dev_t device = 0;
    ino_t inode = 0;
    QorFd fd;                          // closed while the level lies far above the current one
    std::vector<std::string> names;    // its entries, when listed, "." and ".." left out
    std::vector<unsigned char> types;  // their types as the listing told them (DT_ values)
    std::size_t next = 0;              // the first entry not yet visited
    // While the level is listed a batch at a time and not all of it is read: the listing,
    // from which the walk reads the next batch once `next` has passed the last.
    std::unique_ptr<QorNameBatches> batches;
  };

  // Makes `fd` (a directory opened relative to the current level, or the top) the current
  // level; `list` reads its entries into `names`. `listed`, when given, is the status that
  // the level above found under `name`: an `fd` that is another directory (the entry was
  // replaced or moved in the meantime) gives E_FILE_INVALID.
  // `batch`, when not 0, lists the level that many entries at a time (NextBatch reads on);
  // a level whose descriptor is closed because the walk went deep below it first reads the
  // rest of its entries, so that only the open levels keep a listing.
  HRESULT Enter(const std::string& name, QorFd fd, bool list, const struct stat* listed = nullptr,
                std::size_t batch = 0);
  // Replaces the current level's entries with its next batch (`next` back to the first); S_OK
  // with none when it has no more.
  HRESULT NextBatch(std::size_t batch);
  // Returns to the level above, opening it again first when it was closed (E_FILE_INVALID
  // when ".." is no longer that level: the current one was moved); the descriptor of the
  // level left goes to `left` when given. The current level must not be the top.
  HRESULT Leave(QorFd* left = nullptr);

  // Where a test's hook may act (QorSetTreeWalkHookForTest), in the level open as `fd`.
  static void Step(int step, int fd, const char* name);

  // E_FILE_INVALID when a level whose parent is open is no longer that parent's entry of its
  // name (it, or a level above it, was moved), or when `top` (the path the walk started
  // from, when given) no longer names the top while the top is open. A current level that
  // was removed meanwhile (another delete was first) passes.
  HRESULT CheckOpenLevels(const char* top) const;

  Level& Current() { return levels_.back(); }
  std::size_t Depth() const { return levels_.size(); }

 private:
  static constexpr std::size_t kOpenLevels = 8;
  std::vector<Level> levels_;
};
