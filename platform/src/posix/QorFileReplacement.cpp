#include "QorFileReplacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

QorFileReplacement::~QorFileReplacement() {
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
  }
}

HRESULT QorFileReplacement::Begin(const char* path, const char* prefix, const struct stat& old) {
  try {
    struct stat named {};
    if (::lstat(path, &named) != 0) {
      return QorLastErrorResult();
    }
    if (S_ISLNK(named.st_mode)) {
      char* resolved = ::realpath(path, nullptr);
      if (resolved == nullptr) {
        return QorLastErrorResult();
      }
      target_ = resolved;
      std::free(resolved);
    } else {
      target_ = path;
    }
    folder_ = QorParentDirectory(target_);
    std::string temporary = folder_ + "/" + prefix + "XXXXXX";
    fd_ = QorFd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd_.IsOpen()) {
      return QorLastErrorResult();
    }
    temporary_ = std::move(temporary);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  old_ = old;
  return S_OK;
}

HRESULT QorFileReplacement::Commit() {
  // Owner first: a change of owner clears the set-id bits. Keeping the owner needs the
  // privilege, keeping the group membership of it; where neither is allowed the file is the
  // process's own.
  if (::fchown(fd_.Get(), old_.st_uid, old_.st_gid) != 0) {
    static_cast<void>(::fchown(fd_.Get(), static_cast<uid_t>(-1), old_.st_gid));
  }
  if (::fchmod(fd_.Get(), old_.st_mode & 07777) != 0 || ::fsync(fd_.Get()) != 0) {
    return QorLastErrorResult();
  }
  HRESULT rc = fd_.Close();
  if (QorFailed(rc)) {
    return rc;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return QorLastErrorResult();
  }
  temporary_.clear();
  // The rename itself reaches the disk only with the folder.
  QorFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen() || ::fsync(folder.Get()) != 0) {
    return QorLastErrorResult();
  }
  return S_OK;
}
