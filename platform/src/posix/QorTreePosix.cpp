// Whole files and trees. Trees are walked through directory descriptors (openat and friends
// with O_NOFOLLOW), so a symbolic link inside a tree is handled as a link and never entered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../QorPathArgument.h"
#include "../QorPathText.h"
#include "QorDirectoryWalk.h"
#include "QorErrorDescription.h"
#include "QorFileReplacement.h"
#include "QorPosixFd.h"
#include "QorSystem.h"
#include "QorTestHooks.h"

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kPermissionBits = 0777;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes `name` in `directoryFd`; an entry already gone (another delete of the same tree
// got there first) is done.
HRESULT RemoveEntry(int directoryFd, const char* name, int flags) {
  QorDirectoryWalk::Step(QOR_WALK_REMOVE, directoryFd, name);
  return ::unlinkat(directoryFd, name, flags) == 0 || errno == ENOENT ? S_OK : QorLastErrorResult();
}

// Empties the directory `path`, open as `directoryFd` (taken over), depth first, without
// recursion, entering only directories that are still what their parent listed. Every few
// removals, and before each emptied level is removed, the levels held open are checked to be
// still in place, so that a walk whose folder was moved out of the tree stops soon instead of
// emptying it at its new place and reporting success. Stops at the first failure. `ownCopy`:
// a partial copy of this process, whose directories may already carry bits without write
// permission; each is made writable first.
HRESULT RemoveContents(const char* path, QorFd directoryFd, bool ownCopy) {
  constexpr unsigned kRemovalsBetweenChecks = 64;
  unsigned removals = 0;
  QorDirectoryWalk walk;
  if (ownCopy && ::fchmod(directoryFd.Get(), 0700) != 0) {
    return QorLastErrorResult();
  }
  HRESULT rc = walk.Enter(std::string(), std::move(directoryFd), true);
  while (QorSucceeded(rc)) {
    QorDirectoryWalk::Level& level = walk.Current();
    if (level.next == level.names.size()) {
      // A folder with fewer files than the removals between checks would otherwise be
      // emptied at a new place and its removal from the old one taken for done.
      rc = walk.CheckOpenLevels(path);
      if (QorFailed(rc) || walk.Depth() == 1) {
        break;  // the caller removes the top
      }
      const std::string name = std::move(level.name);
      rc = walk.Leave();
      if (QorSucceeded(rc)) {
        rc = RemoveEntry(walk.Current().fd.Get(), name.c_str(), AT_REMOVEDIR);
      }
      continue;
    }
    const std::string& name = level.names[level.next++];
    struct stat status {};
    if (::fstatat(level.fd.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      rc = errno == ENOENT ? S_OK : QorLastErrorResult();
    } else if (S_ISDIR(status.st_mode)) {
      QorDirectoryWalk::Step(QOR_WALK_ENTER, level.fd.Get(), name.c_str());
      QorFd child(::openat(level.fd.Get(), name.c_str(), kDirectoryFlags));
      if (!child.IsOpen()) {
        rc = errno == ENOENT ? S_OK : QorLastErrorResult();
      } else {
        rc = walk.Enter(name, std::move(child), true, &status);
        // Only once it is known to be the folder listed.
        if (QorSucceeded(rc) && ownCopy && ::fchmod(walk.Current().fd.Get(), 0700) != 0) {
          rc = QorLastErrorResult();
        }
      }
    } else {
      if (++removals % kRemovalsBetweenChecks == 0) {
        rc = walk.CheckOpenLevels(path);
      }
      if (QorSucceeded(rc)) {
        rc = RemoveEntry(level.fd.Get(), name.c_str(), 0);
      }
    }
  }
  return rc;
}

// Removes the directory `path` (no link) and everything below it; gone already is done.
HRESULT RemoveTree(const char* path, bool ownCopy) {
  QorFd directory(::open(path, kDirectoryFlags));
  if (!directory.IsOpen()) {
    return errno == ENOENT ? S_OK : QorLastErrorResult();
  }
  const HRESULT rc = RemoveContents(path, std::move(directory), ownCopy);
  if (rc == E_FILE_INVALID) {
    return QorFail(rc, "a folder inside it was moved or replaced during the walk", path);
  }
  if (QorFailed(rc)) {
    return rc;
  }
  return ::rmdir(path) == 0 || errno == ENOENT ? S_OK : QorLastErrorResult();
}

// The last component of a narrow path, by the system's separator.
std::string_view LastComponent(std::string_view path) {
  const QorPathParts parts = QorSplitPathText(path, '/');
  return path.substr(parts.lastBegin, parts.lastLength);
}

HRESULT CopyRegularFile(int sourceFd, int destinationFd, const char* name, mode_t mode) {
  // Opened without waiting: the name may have become a FIFO since it was looked at.
  QorFd from;
  struct stat opened {};
  HRESULT rc = QorOpenFile(sourceFd, name, O_RDONLY | O_NOFOLLOW, 0, from, opened);
  if (QorSucceeded(rc) && !S_ISREG(opened.st_mode)) {
    rc = E_BAD_FILE_TYPE;
  }
  if (QorFailed(rc)) {
    return rc;
  }
  QorFd to(::openat(destinationFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!to.IsOpen()) {
    return QorLastErrorResult();
  }
  rc = QorCopyBytes(from.Get(), to.Get());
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

// Makes the destination's `name` for the source's sub-directory of that name, and enters
// both.
HRESULT EnterSubDirectory(QorDirectoryWalk& source, QorDirectoryWalk& destination,
                          const std::string& name, const struct stat& listed) {
  QorDirectoryWalk::Step(QOR_WALK_ENTER, source.Current().fd.Get(), name.c_str());
  QorFd from(::openat(source.Current().fd.Get(), name.c_str(), kDirectoryFlags));
  if (!from.IsOpen()) {
    return QorLastErrorResult();
  }
  // Made writable for the copy; the source's bits are set once the contents are in.
  const int destinationFd = destination.Current().fd.Get();
  if (::mkdirat(destinationFd, name.c_str(), 0700) != 0) {
    return QorLastErrorResult();
  }
  QorFd to(::openat(destinationFd, name.c_str(), kDirectoryFlags));
  if (!to.IsOpen()) {
    return QorLastErrorResult();
  }
  const HRESULT rc = source.Enter(name, std::move(from), true, &listed);
  return QorSucceeded(rc) ? destination.Enter(name, std::move(to), false) : rc;
}

// Copies the entries of `sourceFd` into the empty `destinationFd` (both taken over), depth
// first and without recursion; each directory gets its source's permission bits once its
// contents are in. Devices, pipes and sockets are left out: they hold no data of their own.
HRESULT CopyTree(QorFd sourceFd, QorFd destinationFd, const struct stat& copyRoot) {
  QorDirectoryWalk source;
  QorDirectoryWalk destination;
  HRESULT rc = source.Enter(std::string(), std::move(sourceFd), true);
  if (QorSucceeded(rc)) {
    rc = destination.Enter(std::string(), std::move(destinationFd), false);
  }
  while (QorSucceeded(rc)) {
    QorDirectoryWalk::Level& level = source.Current();
    if (level.next == level.names.size()) {
      struct stat bits {};
      if (::fstat(level.fd.Get(), &bits) != 0) {
        rc = QorLastErrorResult();
        continue;
      }
      // The bits go on once the walk is out: the way back up may lead through ".." of the
      // directory, which needs it searchable.
      QorFd finished;
      const bool atTop = source.Depth() == 1;
      if (atTop) {
        finished = std::move(destination.Current().fd);
      } else {
        rc = source.Leave();
        if (QorSucceeded(rc)) {
          rc = destination.Leave(&finished);
        }
      }
      if (QorSucceeded(rc) && ::fchmod(finished.Get(), bits.st_mode & kPermissionBits) != 0) {
        rc = QorLastErrorResult();
      }
      if (atTop) {
        break;
      }
      continue;
    }
    // Not a copy, which could throw; the names stay in place while the walk grows.
    const std::string& name = level.names[level.next++];
    const int from = level.fd.Get();
    const int to = destination.Current().fd.Get();
    struct stat status {};
    if (::fstatat(from, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      rc = errno == ENOENT ? S_OK : QorLastErrorResult();
    } else if (SameFile(status, copyRoot)) {
      // The copy itself, reached through a mount of the source inside itself.
    } else if (S_ISDIR(status.st_mode)) {
      rc = EnterSubDirectory(source, destination, name, status);
    } else if (S_ISREG(status.st_mode)) {
      rc = CopyRegularFile(from, to, name.c_str(), status.st_mode);
    } else if (S_ISLNK(status.st_mode)) {
      rc = CopySymbolicLink(from, to, name.c_str());
    }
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
      return QorFail(E_INVALIDARG, "the destination lies inside the source", directory.c_str());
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
    return QorFail(E_INVALIDARG,
                   last.empty() ? "the root is never deleted"
                                : "a path ending in . or .. is not deleted: name the folder itself",
                   path);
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
      return QorFailErrno(ENOTDIR, named.c_str());
    }
    return ::unlink(named.c_str()) == 0 ? S_OK : QorLastErrorResult();
  }
  if (!S_ISDIR(status.st_mode)) {
    return QorFailErrno(ENOTDIR, named.c_str());
  }
  return RemoveTree(named.c_str(), false);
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
    rc = CheckOutsideSource(QorParentDirectory(destination), sourceStatus);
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
    rc = CopyTree(std::move(from), std::move(to), copyRoot);
    if (rc == E_FILE_INVALID) {
      QorFail(rc, "a folder inside it was moved or replaced during the walk", source);
    }
  }
  if (QorFailed(rc)) {
    // The destination did not exist before: take the partial copy away again. The copy's
    // code stays the result; a copy that could not be taken away is said with it.
    if (QorFailed(RemoveTree(destination, true))) {
      QorFail(rc, "the copy failed part-way, and what it made could not be removed", destination);
    }
  }
  return rc;
}

HRESULT QorFCopy(const QorUnicodeString& source, const QorUnicodeString& destination, int flags) {
  if ((flags & ~QOR_COPY_NO_REPLACE) != 0) {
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
  // Before the destination is made or replaced.
  std::vector<char> buffer;
  rc = QorCopyBuffer(buffer);
  if (QorFailed(rc)) {
    return rc;
  }
  // Only a regular file has an end to copy up to (/dev/zero would fill the disk).
  QorFd input;
  struct stat sourceStatus {};
  rc = QorOpenFile(AT_FDCWD, from, O_RDONLY, 0, input, sourceStatus);
  if (QorSucceeded(rc) && !S_ISREG(sourceStatus.st_mode)) {
    return QorFail(E_BAD_FILE_TYPE, "not a regular file", from);
  }
  if (QorFailed(rc)) {
    return rc;
  }
  // Made by this open or not at all, so a file that appeared since the caller looked is
  // never written: without replacing, that is the failure.
  QorFd output;
  struct stat destinationStatus {};
  rc = QorOpenFile(AT_FDCWD, to, O_WRONLY | O_CREAT | O_EXCL,
                   sourceStatus.st_mode & kPermissionBits, output, destinationStatus);
  if (QorSucceeded(rc)) {
    rc = QorCopyBytes(input.Get(), output.Get(), buffer);
    const HRESULT closed = output.Close();
    if (QorSucceeded(rc)) {
      rc = closed;
    }
    if (QorFailed(rc)) {
      ::unlink(to);
    }
    return rc;
  }
  if (rc == E_FILE_EXISTS && (flags & QOR_COPY_NO_REPLACE) != 0) {
    return QorFail(rc, "the destination exists and overwrite is false", to);
  }
  if (rc != E_FILE_EXISTS) {
    return rc;
  }
  // Opened for writing, as a copy in place would be, so that a destination the process may
  // not write is refused; never truncated, since it may be the source by another name.
  rc = QorOpenFile(AT_FDCWD, to, O_WRONLY, 0, output, destinationStatus);
  if (QorFailed(rc)) {
    return rc;
  }
  if (SameFile(sourceStatus, destinationStatus)) {
    return QorFail(E_INVALIDARG, "source and destination are the same file", to);
  }
  // A character device (/dev/null) takes the bytes as they come.
  if (S_ISCHR(destinationStatus.st_mode)) {
    rc = QorCopyBytes(input.Get(), output.Get(), buffer);
    const HRESULT closed = output.Close();
    return QorFailed(rc) ? rc : closed;
  }
  // Only looked at: what closing it says does not matter.
  ::close(output.Release());
  QorFileReplacement replacement;
  rc = replacement.Begin(to, ".copy-", destinationStatus);
  if (QorSucceeded(rc)) {
    rc = QorCopyBytes(input.Get(), replacement.Fd(), buffer);
  }
  return QorSucceeded(rc) ? replacement.Commit() : rc;
}
