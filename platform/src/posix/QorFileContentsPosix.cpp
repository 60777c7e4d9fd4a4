// Whole-file reads, replacement by rename under a lock, and the user's configuration folder.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "QorErrorDescription.h"
#include "QorFileContents.h"
#include "QorPosixFd.h"
#include "QorTestHooks.h"

namespace {

int failNextRename = 0;

// Makes `path` and its missing parents, as `mkdir -p` with mode 0700.
HRESULT MakeFolders(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return S_ISDIR(status.st_mode) ? S_OK : E_PATH_NOT_FOUND;
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return QorLastErrorResult();
    if (at == std::string::npos) break;
  }
  return S_OK;
}

}  // namespace

HRESULT QorReadFileContents(const char* path, std::string& contents) {
  if (!path) return E_INVALIDARG;
  // Opened as the file system opens a file: a FIFO in the file's place must not hang the read.
  // A link is not followed (a commit could not replace its target), and a device such as
  // /dev/zero would never end.
  QorFd fd;
  struct stat status {};
  const HRESULT rc = QorOpenFile(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW, 0, fd, status);
  if (rc == E_CANT_RESOLVE_FILENAME) {
    struct stat link {};
    return ::lstat(path, &link) == 0 && S_ISLNK(link.st_mode) ? E_BAD_FILE_TYPE : rc;
  }
  if (rc < 0) return rc;
  if (!S_ISREG(status.st_mode)) return E_BAD_FILE_TYPE;
  try {
    std::string read;
    char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        return QorLastErrorResult();
      }
      if (got == 0) break;
      read.append(buffer, static_cast<std::size_t>(got));
    }
    contents = std::move(read);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

namespace {

// A leading dot keeps these names apart from every repository's name, and a short temporary
// name fits beside the longest.
constexpr const char* kLockName = ".lock";
constexpr const char* kTemporaryPrefix = ".commit-";

// How long an update waits for another process's to end (QorSetLockWaitForTest).
constexpr int kLockWaitMilliseconds = 10000;
std::atomic<int> lockWaitMilliseconds{kLockWaitMilliseconds};

// Holds the exclusive lock of `folder` (made first) until `lock` closes. Waiting for another
// process's update is the point of the lock, and each holds it only for one update; but a
// process stopped or hung in the middle of one must not stop every other for good, so the
// wait ends after a while with E_SHARING_VIOLATION and the lock's path.
HRESULT LockFolder(const std::string& folder, QorFd& lock) {
  HRESULT rc = MakeFolders(folder);
  if (rc < 0) return rc;
  const std::string path = folder + "/" + kLockName;
  QorFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.IsOpen()) return QorLastErrorResult();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMilliseconds.load());
  auto pause = std::chrono::milliseconds(1);
  while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return QorLastErrorResult();
    if (std::chrono::steady_clock::now() >= deadline) {
      char reason[96];
      std::snprintf(reason, sizeof reason, "another process has held its lock for %d ms",
                    lockWaitMilliseconds.load());
      return QorFail(E_SHARING_VIOLATION, reason, path.c_str());
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  lock = std::move(fd);
  return S_OK;
}

// Every writer holds the lock while its temporary file exists, so one found under the lock
// was left by an update that died before its rename.
void RemoveDeadTemporaries(const std::string& folder) {
  QorFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<std::string> names;
  if (!directory.IsOpen() || QorListNames(directory.Get(), names) < 0) return;
  for (const std::string& name : names)
    if (name.rfind(kTemporaryPrefix, 0) == 0) ::unlinkat(directory.Get(), name.c_str(), 0);
}

// Writes `contents` to a new file in `folder`, flushed, and renames it over `name`. A
// symbolic link in the file's place is refused, not replaced by a file: its target would
// keep the old contents.
HRESULT WriteReplacement(const std::string& folder, const char* name, std::string_view contents) {
  const std::string target = folder + "/" + name;
  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (exists && S_ISLNK(old.st_mode)) return E_BAD_FILE_TYPE;
  std::string temporary = folder + "/" + kTemporaryPrefix + "XXXXXX";
  QorFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.IsOpen()) return QorLastErrorResult();
  if (exists && S_ISREG(old.st_mode)) ::fchmod(fd.Get(), old.st_mode & 07777);
  HRESULT rc = QorWriteAll(fd.Get(), contents);
  if (rc >= 0 && ::fsync(fd.Get()) != 0) rc = QorLastErrorResult();
  if (rc >= 0) rc = fd.Close();
  if (rc >= 0) {
    int renamed = 0;
    if (failNextRename) {
      errno = failNextRename;
      failNextRename = 0;
      renamed = -1;
    } else {
      renamed = ::rename(temporary.c_str(), target.c_str());
    }
    if (renamed != 0) rc = QorLastErrorResult();
  }
  if (rc < 0) {
    ::unlink(temporary.c_str());
    return rc;
  }
  // The rename itself reaches the disk only with the folder.
  QorFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.IsOpen() || ::fsync(directory.Get()) != 0) return QorLastErrorResult();
  return S_OK;
}

}  // namespace

HRESULT QorReplaceFileContents(const char* folder, const char* name, std::string_view contents) {
  return QorUpdateFileContents(folder, name, [&](std::string& replacement) {
    replacement = contents;
    return S_OK;
  });
}

HRESULT QorUpdateFileContents(const char* folder, const char* name,
                              const QorContentsProducer& produce) {
  if (!folder || !name || !*folder || !*name) return E_INVALIDARG;
  try {
    const std::string folderPath = folder;
    QorFd lock;
    HRESULT rc = LockFolder(folderPath, lock);
    if (rc < 0) return rc;
    RemoveDeadTemporaries(folderPath);
    std::string contents;
    rc = produce(contents);
    return rc < 0 ? rc : WriteReplacement(folderPath, name, contents);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void QorFailNextReplaceForTest(int error) { failNextRename = error; }

void QorSetLockWaitForTest(int milliseconds) {
  lockWaitMilliseconds = milliseconds > 0 ? milliseconds : kLockWaitMilliseconds;
}

HRESULT QorUserConfigFolder(std::string& folder) {
  try {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && configHome[0] == '/') {
      folder = configHome;
      return S_OK;
    }
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* user = ::getpwuid(::getuid());
      home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return E_PATH_NOT_FOUND;
    folder = std::string(home) + "/.config";
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
