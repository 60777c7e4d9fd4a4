#include "QorFileReplacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "QorTestHooks.h"

namespace {

// While set, every open of an unnamed temporary is refused as a file system without
// O_TMPFILE refuses it.
std::atomic<bool> refuseUnnamed{false};

constexpr int kNameTries = 100;

// Replaces the last six characters of `name` by random letters and digits.
HRESULT RandomizeTail(std::string& name) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bits[6];
  for (std::size_t got = 0; got < sizeof bits;) {
    const ssize_t n = ::getrandom(bits + got, sizeof bits - got, 0);
    if (n < 0 && errno != EINTR) return QorLastErrorResult("the system's random numbers");
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  char* tail = name.data() + name.size() - sizeof bits;
  for (std::size_t i = 0; i < sizeof bits; ++i) tail[i] = kLetters[bits[i] % (sizeof kLetters - 1)];
  return S_OK;
}

}  // namespace

void QorRefuseUnnamedTemporaryForTest(bool refuse) { refuseUnnamed = refuse; }

QorFileReplacement::~QorFileReplacement() {
  if (named_) {
    ::unlink(temporary_.c_str());
  }
}

HRESULT QorFileReplacement::OpenUnnamed() {
  QorFd fd;
  if (refuseUnnamed.load()) {
    errno = EOPNOTSUPP;
  } else {
    fd = QorFd(::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  }
  if (!fd.IsOpen()) {
    // A kernel without O_TMPFILE sees O_DIRECTORY opened for writing (EISDIR).
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? S_FALSE
                                                                     : QorLastErrorResult();
  }
  // linkat can name the descriptor without privilege only through /proc.
  std::snprintf(fdPath_, sizeof fdPath_, "/proc/self/fd/%d", fd.Get());
  if (::access(fdPath_, F_OK) != 0) {
    return S_FALSE;
  }
  fd_ = std::move(fd);
  unnamed_ = true;
  return S_OK;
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
    // Made here, so that naming the finished file needs no memory.
    temporary_ = folder_ + "/" + prefix + "XXXXXX";
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  old_ = old;
  const HRESULT rc = OpenUnnamed();
  if (rc != S_FALSE) {
    return rc;
  }
  fd_ = QorFd(::mkostemp(temporary_.data(), O_CLOEXEC));
  if (!fd_.IsOpen()) {
    return QorLastErrorResult();
  }
  named_ = true;
  return S_OK;
}

HRESULT QorFileReplacement::LinkUnnamed() {
  for (int tries = 0; tries < kNameTries; ++tries) {
    const HRESULT rc = RandomizeTail(temporary_);
    if (QorFailed(rc)) {
      return rc;
    }
    if (::linkat(AT_FDCWD, fdPath_, AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      named_ = true;
      return S_OK;
    }
    if (errno != EEXIST) {
      return QorLastErrorResult();
    }
  }
  return QorLastErrorResult();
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
  // The name is given while the descriptor is still open: /proc names it by its number.
  if (unnamed_) {
    const HRESULT rc = LinkUnnamed();
    if (QorFailed(rc)) {
      return rc;
    }
  }
  HRESULT rc = fd_.Close();
  if (QorFailed(rc)) {
    return rc;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return QorLastErrorResult();
  }
  named_ = false;
  // The rename itself reaches the disk only with the folder.
  QorFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen() || ::fsync(folder.Get()) != 0) {
    return QorLastErrorResult();
  }
  return S_OK;
}
