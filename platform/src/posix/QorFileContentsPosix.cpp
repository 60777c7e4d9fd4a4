// Whole-file reads, replacement by rename, and the user's configuration folder.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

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
  QorFd fd;
  struct stat status {};
  const HRESULT rc = QorOpenFile(AT_FDCWD, path, O_RDONLY, 0, fd, status);
  if (rc < 0) return rc;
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

HRESULT QorReplaceFileContents(const char* folder, const char* name, std::string_view contents) {
  if (!folder || !name || !*folder || !*name) return E_INVALIDARG;
  try {
    const std::string folderPath = folder;
    HRESULT rc = MakeFolders(folderPath);
    if (rc < 0) return rc;
    const std::string target = folderPath + "/" + name;
    // A leading dot keeps the temporary name apart from every repository's name, and a
    // short one fits beside the longest.
    std::string temporary = folderPath + "/.commit-XXXXXX";
    QorFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.IsOpen()) return QorLastErrorResult();
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
      ::fchmod(fd.Get(), old.st_mode & 07777);
    rc = QorWriteAll(fd.Get(), contents);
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
    QorFd directory(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.IsOpen() || ::fsync(directory.Get()) != 0) return QorLastErrorResult();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void QorFailNextReplaceForTest(int error) { failNextRename = error; }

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
