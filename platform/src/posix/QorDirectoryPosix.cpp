// Directory listing through the system's opendir/readdir.
#include <dirent.h>

#include <atomic>
#include <cstring>

#include "QorPosixFd.h"
#include "QorSystem.h"

static_assert(DT_UNKNOWN == QOR_DT_UNKNOWN && DT_DIR == QOR_DT_DIR && DT_REG == QOR_DT_REG &&
                  DT_LNK == QOR_DT_LNK,
              "entries carry the system's types unchanged");

namespace {

std::atomic<long> openCount{0};

}  // namespace

int QorOpenDirectory(const char* path, QorDirectory& directory) {
  // An object that still holds a listing is refused, because overwriting its handle would leave
  // that listing with nothing to close it by.
  if (path == nullptr || directory.handle != nullptr) {
    return E_INVALIDARG;
  }
  DIR* listing = ::opendir(path);
  if (listing == nullptr) {
    return QorLastErrorResult(path);
  }
  directory.handle = listing;
  ++openCount;
  return S_OK;
}

int QorReadDirectory(QorDirectory& directory, QorDirectoryEntry& entry, int& atEnd) {
  if (directory.handle == nullptr) {
    return E_HANDLE;
  }
  // A null from readdir means either the end or a failure, and only a failure sets errno, so a
  // value left by an earlier call must be cleared first.
  errno = 0;
  const dirent* next = ::readdir(static_cast<DIR*>(directory.handle));
  if (next == nullptr) {
    if (errno != 0) {
      return QorLastErrorResult();
    }
    // Set at the end but not put back to 0 by a read that finds an entry, so the caller must start
    // with it cleared.
    atEnd = 1;
    return S_OK;
  }
  // NAME_MAX is 255 on Linux, so the name always fits; the check keeps that honest.
  const std::size_t length = std::strlen(next->d_name);
  if (length >= sizeof(entry.d_name)) {
    return E_FILENAME_EXCED_RANGE;
  }
  std::memcpy(entry.d_name, next->d_name, length + 1);
  entry.d_type = next->d_type;
  return S_OK;
}

int QorCloseDirectory(QorDirectory& directory) {
  if (directory.handle == nullptr) {
    return E_HANDLE;
  }
  DIR* listing = static_cast<DIR*>(directory.handle);
  // Cleared before the close, so that even after a failed closedir a second call gives E_HANDLE
  // instead of closing the stream twice.
  directory.handle = nullptr;
  return ::closedir(listing) == 0 ? S_OK : QorLastErrorResult();
}

long QorDirectoryOpenCount() { return openCount.load(); }
