// Moves by path, whole-tree sums, the space of a file system and making a chain of
// directories.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "QorDirectoryWalk.h"
#include "QorErrorDescription.h"
#include "QorPosixFd.h"
#include "QorSystem.h"

namespace {

// A move is tried as a plain rename first; when that reports two different file systems, the item
// is copied, checked and then deleted at the source, by a routine chosen from its lstat type. For
// a folder the check compares sums of the source taken before the copy with sums of the finished
// copy. Those sums come from a descriptor-based walk that callers can also run by itself. Making
// or removing a chain of folders and asking for free space stand apart from moves, and no state is
// kept between calls.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Walks depth first without recursion, the walk holding the open levels. The top folder itself is
// not counted: one holding a 10-byte file and a subfolder with a 5-byte file gives files 2, bytes
// 15, folders 1. A file with two hard links in the tree counts twice.
HRESULT SummarizeOpenTree(QorFd top, QorTreeSummary& summary) {
  QorTreeSummary counted;
  QorDirectoryWalk walk;
  HRESULT rc = walk.Enter(std::string(), std::move(top), true);
  while (QorSucceeded(rc)) {
    QorDirectoryWalk::Level& level = walk.Current();
    if (level.next == level.names.size()) {
      if (walk.Depth() == 1) break;
      rc = walk.Leave();
      continue;
    }
    // The position moves on before a subfolder is entered, so that after Leave the parent resumes
    // at the following name.
    const std::string& name = level.names[level.next++];
    struct stat status {};
    if (::fstatat(level.fd.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry deleted since its folder was listed is passed over; another error ends the walk.
      if (errno != ENOENT) rc = QorFailErrno(errno, name.c_str());
    } else if (S_ISREG(status.st_mode)) {
      ++counted.files;
      counted.bytes += static_cast<std::uint64_t>(status.st_size);
    } else if (S_ISLNK(status.st_mode)) {
      ++counted.links;
    } else if (S_ISDIR(status.st_mode)) {
      ++counted.folders;
      // Opened relative to the parent's descriptor and without following links, so a folder
      // swapped for a link after the status call fails to open instead of leading the walk out of
      // the tree.
      QorFd child(::openat(level.fd.Get(), name.c_str(), kDirectoryFlags));
      if (child.IsOpen())
        rc = walk.Enter(name, std::move(child), true);
      else if (errno != ENOENT)
        rc = QorFailErrno(errno, name.c_str());
    } else {
      ++counted.others;
    }
  }
  // On failure the caller's summary keeps its former value.
  if (QorSucceeded(rc)) summary = counted;
  return rc;
}

HRESULT OpenDirectory(const char* path, QorFd& fd) {
  fd = QorFd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.IsOpen() ? S_OK : QorFailErrno(errno, path);
}

// The copy of a regular file across file systems, checked and with the source's times.
HRESULT MoveFileAcross(const char* source, const char* destination, const struct stat& before) {
  HRESULT rc =
      QorFCopy(QorUnicodeString(source), QorUnicodeString(destination), QOR_COPY_NO_REPLACE);
  if (QorFailed(rc)) return rc;
  struct stat after {};
  struct stat copy {};
  // The source is looked at again after the copy: a size or modification time that differs from
  // `before` means it was written to meanwhile, and the copy may mix old and new contents.
  if (::lstat(source, &after) != 0 || ::lstat(destination, &copy) != 0) {
    rc = QorFailErrno(errno, source);
  } else if (after.st_size != before.st_size || copy.st_size != before.st_size ||
             after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
             after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    rc = QorFail(E_FAIL, "the file changed while it was copied to another file system", source);
  } else {
    // The access time is the one from before the copy, whose own reading may have advanced it. A
    // failure to set the times does not fail the move.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, destination, times, AT_SYMLINK_NOFOLLOW);
    if (::unlink(source) != 0) rc = QorFailErrno(errno, source);
  }
  // A failed copy has already returned above, so this removes the name that a successful copy
  // made.
  if (QorFailed(rc)) ::unlink(destination);
  return rc;
}

HRESULT MoveLinkAcross(const char* source, const char* destination) {
  // readlink cuts a long target short without an error and adds no terminator. With a PATH_MAX of
  // 4096 the buffer has 4097 bytes: a length of 4096 leaves room for the terminator, while 4097
  // may be a cut target and is refused.
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t length = ::readlink(source, target.data(), target.size());
  if (length < 0) return QorFailErrno(errno, source);
  if (static_cast<std::size_t>(length) >= target.size()) return E_FILENAME_EXCED_RANGE;
  target[static_cast<std::size_t>(length)] = '\0';
  // The target text is kept as it is, so a relative link resolves from its new folder. symlink
  // refuses an existing name, so the unlink below takes back the link made here.
  if (::symlink(target.data(), destination) != 0) return QorFailErrno(errno, destination);
  if (::unlink(source) != 0) {
    const HRESULT rc = QorFailErrno(errno, source);
    ::unlink(destination);
    return rc;
  }
  return S_OK;
}

HRESULT MoveTreeAcross(const char* source, const char* destination) {
  QorTreeSummary original;
  HRESULT rc = QorSummarizeTree(source, original);
  if (QorFailed(rc)) return rc;
  // Refused before anything is written at the destination.
  if (original.others > 0)
    return QorFail(E_BAD_FILE_TYPE,
                   "holds a device, FIFO or socket, which a move to another file system cannot "
                   "copy",
                   source);
  rc = QorCopyDirectory(source, destination);  // removes a partial copy itself
  if (QorFailed(rc)) return rc;
  QorTreeSummary copied;
  rc = QorSummarizeTree(destination, copied);
  if (QorSucceeded(rc) && !(copied == original))
    rc = QorFail(E_FAIL, "the folder changed while it was copied to another file system", source);
  if (QorFailed(rc)) {
    QorDeleteDirectory(destination);
    return rc;
  }
  // From here the destination is kept even on failure: the source may be partly deleted, which
  // leaves the copy as the whole one.
  rc = QorDeleteDirectory(source);
  if (QorFailed(rc))
    return QorFail(rc,
                   "copied whole to the other file system, but the source could not be removed "
                   "wholly",
                   source);
  return S_OK;
}

}  // namespace

// A symbolic link given as `path` is followed, whereas links below it are counted and not entered.
HRESULT QorSummarizeTree(const char* path, QorTreeSummary& summary) {
  if (path == nullptr) return E_INVALIDARG;
  try {
    QorFd top;
    const HRESULT rc = OpenDirectory(path, top);
    return QorFailed(rc) ? rc : SummarizeOpenTree(std::move(top), summary);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorFileSystemSpace(const char* path, std::uint64_t& available, std::uint64_t& total) {
  if (path == nullptr) return E_INVALIDARG;
  struct statvfs facts {};
  if (::statvfs(path, &facts) != 0) return QorFailErrno(errno, path);
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. The cast comes first so that the product is computed in 64 bits.
  available = static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
  total = static_cast<std::uint64_t>(facts.f_blocks) * facts.f_frsize;
  return S_OK;
}

HRESULT QorCreateDirectories(const char* path, std::vector<std::string>* madeOut) {
  if (path == nullptr || *path == '\0') return E_INVALIDARG;
  std::vector<std::string> levels;
  std::vector<std::string> made;
  try {
    // Every level and the room for those made, before the disk changes: the loop below
    // only moves strings.
    const std::string whole = path;
    // Levels are prefixes of the path, with repeated and trailing slashes adding none: "/a//b/c"
    // gives "/a", "/a//b" and "/a//b/c". A path of slashes alone gives no level and succeeds.
    for (std::size_t end = whole.find_first_not_of('/'); end != std::string::npos;) {
      end = whole.find('/', end);
      levels.push_back(whole.substr(0, end));
      if (end != std::string::npos) end = whole.find_first_not_of('/', end);
    }
    made.reserve(levels.size());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  HRESULT rc = S_OK;
  for (std::string& level : levels) {
    // Making first and looking afterwards copes with another process making the same level at the
    // same time. A level that already exists, even as a link to a folder, is accepted but not
    // recorded in `made`, so the clean-up leaves it alone.
    if (::mkdir(level.c_str(), 0777) == 0) {
      made.push_back(std::move(level));
      continue;
    }
    struct stat status {};
    if (errno != EEXIST) {
      rc = QorFailErrno(errno, level.c_str());
    } else if (::stat(level.c_str(), &status) != 0) {
      rc = QorFailErrno(errno, level.c_str());
    } else if (!S_ISDIR(status.st_mode)) {
      rc = QorFail(E_PATH_NOT_FOUND, "is a file, not a folder", level.c_str());
    }
    if (rc < 0) break;
  }
  if (rc < 0)
    QorRemoveDirectories(made);
  else if (madeOut)
    madeOut->swap(made);
  return rc;
}

void QorRemoveDirectories(const std::vector<std::string>& made) {
  // Deepest first, since rmdir refuses a folder that is not empty; one that has gained other
  // contents therefore stays.
  for (auto level = made.rbegin(); level != made.rend(); ++level) ::rmdir(level->c_str());
}

HRESULT QorMoveItem(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return E_INVALIDARG;
  const int renamed = QorRenameFile(source, destination);
  if (renamed == 0) return S_OK;
  if (renamed == E_FILE_EXISTS) return QorFail(E_FILE_EXISTS, "already exists", destination);
  if (renamed != E_NOT_SAME_DEVICE) return QorFail(renamed, "cannot be moved there", source);
  try {
    struct stat status {};
    if (::lstat(source, &status) != 0) return QorFailErrno(errno, source);
    struct stat existing {};
    // lstat, so that even a dangling link at the destination counts as existing.
    if (::lstat(destination, &existing) == 0)
      return QorFail(E_FILE_EXISTS, "already exists", destination);
    if (S_ISDIR(status.st_mode)) return MoveTreeAcross(source, destination);
    if (S_ISREG(status.st_mode)) return MoveFileAcross(source, destination, status);
    if (S_ISLNK(status.st_mode)) return MoveLinkAcross(source, destination);
    return QorFail(E_BAD_FILE_TYPE,
                   "a device, FIFO or socket cannot be moved to another file system", source);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
