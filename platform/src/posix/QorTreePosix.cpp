// Whole files and trees. Trees are walked through directory descriptors (openat and friends
// with O_NOFOLLOW), so a symbolic link inside a tree is handled as a link and never entered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "../QorPathArgument.h"
#include "../QorPathText.h"
#include "QorPosixFd.h"
#include "QorSystem.h"

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kPermissionBits = 0777;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Empties the directory open as `directoryFd`.
HRESULT RemoveContents(int directoryFd) {
  std::vector<std::string> names;
  HRESULT rc = QorListNames(directoryFd, names);
  for (const std::string& name : names) {
    if (QorFailed(rc)) {
      break;
    }
    struct stat status {};
    if (::fstatat(directoryFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      rc = errno == ENOENT ? S_OK : QorLastErrorResult();
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      QorFd child(::openat(directoryFd, name.c_str(), kDirectoryFlags));
      rc = child.IsOpen() ? RemoveContents(child.Get()) : QorLastErrorResult();
      if (QorSucceeded(rc)) {
        child.Close();
        rc = ::unlinkat(directoryFd, name.c_str(), AT_REMOVEDIR) == 0 ? S_OK : QorLastErrorResult();
      }
    } else {
      rc = ::unlinkat(directoryFd, name.c_str(), 0) == 0 ? S_OK : QorLastErrorResult();
    }
  }
  return rc;
}

// The last component of a narrow path, by the system's separator.
std::string_view LastComponent(std::string_view path) {
  const QorPathParts parts = QorSplitPathText(path, '/');
  return path.substr(parts.lastBegin, parts.lastLength);
}

// The directory that will hold `path`, as text a system call accepts.
std::string ParentDirectory(std::string_view path) {
  const QorPathParts parts = QorSplitPathText(path, '/');
  if (parts.rooted) {
    return "/";
  }
  return parts.directoryLength == 0 ? "." : std::string(path.substr(0, parts.directoryLength));
}

HRESULT CopyTree(int sourceFd, int destinationFd, const struct stat& copyRoot);

HRESULT CopyRegularFile(int sourceFd, int destinationFd, const char* name, mode_t mode) {
  QorFd from(::openat(sourceFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!from.IsOpen()) {
    return QorLastErrorResult();
  }
  QorFd to(::openat(destinationFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!to.IsOpen()) {
    return QorLastErrorResult();
  }
  HRESULT rc = QorCopyBytes(from.Get(), to.Get());
  if (QorSucceeded(rc) && ::fchmod(to.Get(), mode & kPermissionBits) != 0) {
    rc = QorLastErrorResult();
  }
  const HRESULT closed = to.Close();
  return QorFailed(rc) ? rc : closed;
}

HRESULT CopySymbolicLink(int sourceFd, int destinationFd, const char* name) {
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t length = ::readlinkat(sourceFd, name, target.data(), target.size());
  if (length < 0) {
    return QorLastErrorResult();
  }
  if (static_cast<std::size_t>(length) >= target.size()) {
    return E_FILENAME_EXCED_RANGE;
  }
  target[static_cast<std::size_t>(length)] = '\0';
  return ::symlinkat(target.data(), destinationFd, name) == 0 ? S_OK : QorLastErrorResult();
}

HRESULT CopySubDirectory(int sourceFd, int destinationFd, const char* name,
                         const struct stat& copyRoot) {
  QorFd from(::openat(sourceFd, name, kDirectoryFlags));
  if (!from.IsOpen()) {
    return QorLastErrorResult();
  }
  // Made writable for the copy; the source's bits are set once the contents are in.
  if (::mkdirat(destinationFd, name, 0700) != 0) {
    return QorLastErrorResult();
  }
  QorFd to(::openat(destinationFd, name, kDirectoryFlags));
  return to.IsOpen() ? CopyTree(from.Get(), to.Get(), copyRoot) : QorLastErrorResult();
}

// Copies the entries of `sourceFd` into the empty `destinationFd`, then its permission bits.
// Devices, pipes and sockets are left out: they hold no data of their own.
HRESULT CopyTree(int sourceFd, int destinationFd, const struct stat& copyRoot) {
  std::vector<std::string> names;
  HRESULT rc = QorListNames(sourceFd, names);
  for (const std::string& name : names) {
    if (QorFailed(rc)) {
      return rc;
    }
    struct stat status {};
    if (::fstatat(sourceFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      rc = errno == ENOENT ? S_OK : QorLastErrorResult();
    } else if (SameFile(status, copyRoot)) {
      // The copy itself, reached through a mount of the source inside itself.
    } else if (S_ISDIR(status.st_mode)) {
      rc = CopySubDirectory(sourceFd, destinationFd, name.c_str(), copyRoot);
    } else if (S_ISREG(status.st_mode)) {
      rc = CopyRegularFile(sourceFd, destinationFd, name.c_str(), status.st_mode);
    } else if (S_ISLNK(status.st_mode)) {
      rc = CopySymbolicLink(sourceFd, destinationFd, name.c_str());
    }
  }
  struct stat source {};
  if (QorSucceeded(rc) && (::fstat(sourceFd, &source) != 0 ||
                           ::fchmod(destinationFd, source.st_mode & kPermissionBits) != 0)) {
    rc = QorLastErrorResult();
  }
  return rc;
}

// E_INVALIDARG when `directory` (which will hold the copy) is `source` or lies below it.
HRESULT CheckOutsideSource(const std::string& directory, const struct stat& source) {
  QorFd current(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.IsOpen()) {
    return QorLastErrorResult();
  }
  struct stat here {};
  if (::fstat(current.Get(), &here) != 0) {
    return QorLastErrorResult();
  }
  for (;;) {
    if (SameFile(here, source)) {
      return E_INVALIDARG;
    }
    QorFd parent(::openat(current.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (!parent.IsOpen() || ::fstat(parent.Get(), &above) != 0) {
      return QorLastErrorResult();
    }
    if (SameFile(above, here)) {
      return S_OK;  // the root is its own parent
    }
    here = above;
    current.Close();
    current = std::move(parent);
  }
}

}  // namespace

int QorDeleteDirectory(const char* path) {
  if (path == nullptr) {
    return E_INVALIDARG;
  }
  // Never the root, nor a path ending in "." or "..": that would empty a directory the caller
  // did not name.
  const std::string_view last = LastComponent(path);
  if (last.empty() || last == "." || last == "..") {
    return E_INVALIDARG;
  }
  // Without its trailing separators: "link/" would make the system resolve the link.
  std::string named;
  try {
    named.assign(path, QorSplitPathText(std::string_view(path), '/').lastBegin + last.size());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  struct stat status {};
  if (::lstat(named.c_str(), &status) != 0) {
    return QorLastErrorResult();
  }
  if (S_ISLNK(status.st_mode)) {
    // A link to a directory is removed as a link; what it points to stays.
    struct stat target {};
    if (::stat(named.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      return QorResultFromErrno(ENOTDIR);
    }
    return ::unlink(named.c_str()) == 0 ? S_OK : QorLastErrorResult();
  }
  if (!S_ISDIR(status.st_mode)) {
    return QorResultFromErrno(ENOTDIR);
  }
  QorFd directory(::open(named.c_str(), kDirectoryFlags));
  if (!directory.IsOpen()) {
    return QorLastErrorResult();
  }
  const HRESULT rc = RemoveContents(directory.Get());
  directory.Close();
  if (QorFailed(rc)) {
    return rc;
  }
  return ::rmdir(named.c_str()) == 0 ? S_OK : QorLastErrorResult();
}

int QorCopyDirectory(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) {
    return E_INVALIDARG;
  }
  struct stat sourceStatus {};
  if (::stat(source, &sourceStatus) != 0) {
    return QorLastErrorResult();
  }
  if (!S_ISDIR(sourceStatus.st_mode)) {
    return QorResultFromErrno(ENOTDIR);
  }
  struct stat existing {};
  if (::lstat(destination, &existing) == 0) {
    return E_ALREADY_EXISTS;
  }
  if (errno != ENOENT) {
    return QorLastErrorResult();
  }
  HRESULT rc;
  try {
    rc = CheckOutsideSource(ParentDirectory(destination), sourceStatus);
  } catch (const std::bad_alloc&) {
    rc = E_OUTOFMEMORY;
  }
  if (QorFailed(rc)) {
    return rc;
  }
  QorFd from(::open(source, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!from.IsOpen()) {
    return QorLastErrorResult();
  }
  if (::mkdir(destination, 0700) != 0) {
    return QorLastErrorResult();
  }
  QorFd to(::open(destination, kDirectoryFlags));
  struct stat copyRoot {};
  if (!to.IsOpen() || ::fstat(to.Get(), &copyRoot) != 0) {
    rc = QorLastErrorResult();
  } else {
    rc = CopyTree(from.Get(), to.Get(), copyRoot);
  }
  to.Close();
  if (QorFailed(rc)) {
    // The destination did not exist before: take the partial copy away again.
    QorDeleteDirectory(destination);
  }
  return rc;
}

HRESULT QorFCopy(const QorUnicodeString& source, const QorUnicodeString& destination, int flags) {
  if (flags != 0) {
    return E_INVALIDARG;
  }
  const char* from = nullptr;
  const char* to = nullptr;
  HRESULT rc = QorPathToNarrow(source, from);
  if (QorSucceeded(rc)) {
    rc = QorPathToNarrow(destination, to);
  }
  if (QorFailed(rc)) {
    return rc;
  }
  QorFd input;
  struct stat sourceStatus {};
  rc = QorOpenFile(AT_FDCWD, from, O_RDONLY, 0, input, sourceStatus);
  if (QorFailed(rc)) {
    return rc;
  }
  bool created = true;
  QorFd output;
  struct stat destinationStatus {};
  rc = QorOpenFile(AT_FDCWD, to, O_WRONLY | O_CREAT | O_EXCL,
                   sourceStatus.st_mode & kPermissionBits, output, destinationStatus);
  if (rc == E_FILE_EXISTS) {
    created = false;
    // Opened without truncating: if it is the source itself, it must survive the check.
    rc = QorOpenFile(AT_FDCWD, to, O_WRONLY, 0, output, destinationStatus);
  }
  if (QorFailed(rc)) {
    return rc;
  }
  if (SameFile(sourceStatus, destinationStatus)) {
    return E_INVALIDARG;
  }
  // A character device (/dev/null) takes the bytes as they come.
  if (!created && S_ISREG(destinationStatus.st_mode) && ::ftruncate(output.Get(), 0) != 0) {
    return QorLastErrorResult();
  }
  rc = QorCopyBytes(input.Get(), output.Get());
  const HRESULT closed = output.Close();
  if (QorSucceeded(rc)) {
    rc = closed;
  }
  if (QorFailed(rc) && created) {
    ::unlink(to);
  }
  return rc;
}
