/*
 * Moves a tree walk down and up one directory at a time. Enter records the directory's device and
 * inode, which Leave compares when it has to reopen that level.
 */
#include "QorDirectoryWalk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <new>
#include <utility>

HRESULT QorDirectoryWalk::Enter(const std::string& name, QorFd fd, bool list) {
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) {
    return QorLastErrorResult();
  }
  try {
    Level level;
    level.name = name;
    level.device = status.st_dev;
    level.inode = status.st_ino;
    if (list) {
      const HRESULT rc = QorListNames(fd.Get(), level.names);
      if (QorFailed(rc)) {
        return rc;
      }
    }
    level.fd = std::move(fd);
    levels_.push_back(std::move(level));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // With kOpenLevels at 8, the ninth level makes the size 9 and closes index 0.
  if (levels_.size() > kOpenLevels) {
    levels_[levels_.size() - 1 - kOpenLevels].fd.Close();
  }
  return S_OK;
}

// Needs at least two levels, since it indexes the one above.
HRESULT QorDirectoryWalk::Leave(QorFd* left) {
  Level& current = levels_.back();
  Level& above = levels_[levels_.size() - 2];
  if (!above.fd.IsOpen()) {
    // The lookup of ".." starts from the current descriptor, so that must still be open here.
    QorFd reopened(::openat(current.fd.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!reopened.IsOpen() || ::fstat(reopened.Get(), &status) != 0) {
      return QorLastErrorResult();
    }
    // Moved away while the walk was below it.
    if (status.st_dev != above.device || status.st_ino != above.inode) {
      return E_PATH_NOT_FOUND;
    }
    above.fd = std::move(reopened);
  }
  if (left != nullptr) {
    *left = std::move(current.fd);
  }
  levels_.pop_back();
  return S_OK;
}
