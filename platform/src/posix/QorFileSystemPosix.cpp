// Single-path primitives, rename and the environment.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "../QorPathArgument.h"
#include "QorErrorDescription.h"
#include "QorPosixFd.h"
#include "QorSystem.h"
#include "QorTestHooks.h"

static_assert(S_IFMT == QOR_S_IFMT && S_IFDIR == QOR_S_IFDIR && S_IFREG == QOR_S_IFREG &&
                  S_IFLNK == QOR_S_IFLNK,
              "the record carries the system's type bits unchanged");

HRESULT _QorFileAccess(const QorUnicodeString& path, int mode, int flags) {
  if (mode != 0 || flags != 0) {
    return E_INVALIDARG;
  }
  const char* narrow = nullptr;
  const HRESULT rc = QorPathToNarrow(path, narrow);
  if (QorFailed(rc)) {
    return rc;
  }
  return ::access(narrow, F_OK) == 0 ? S_OK : QorLastErrorResult(narrow);
}

HRESULT _QorCreateDirectory(const QorUnicodeString& path) {
  const char* narrow = nullptr;
  const HRESULT rc = QorPathToNarrow(path, narrow);
  if (QorFailed(rc)) {
    return rc;
  }
  return ::mkdir(narrow, 0777) == 0 ? S_OK : QorLastErrorResult(narrow);
}

HRESULT _QorDeleteFile(const QorUnicodeString& path) {
  const char* narrow = nullptr;
  const HRESULT rc = QorPathToNarrow(path, narrow);
  if (QorFailed(rc)) {
    return rc;
  }
  // Linux's unlink refuses a directory (EISDIR); a link to one is removed as a link.
  return ::unlink(narrow) == 0 ? S_OK : QorLastErrorResult(narrow);
}

namespace {

// The status of the path that `make` gives `narrow`, as QorFileStat reads it.
template <class Make>
HRESULT StatusOf(QorStat& status, int isFile, Make&& make) {
  if (isFile != 0 && isFile != 1) {
    return E_INVALIDARG;
  }
  // Converted here rather than cached in the path: a status is asked for once per path.
  QorNarrowPath narrow;
  try {
    const HRESULT rc = make(narrow);
    if (QorFailed(rc)) {
      return rc;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  struct stat system;  // filled by the call that succeeds
  if (::stat(narrow.Get(), &system) != 0) {
    return QorLastErrorResult(narrow.Get());
  }
  status.st_mode = static_cast<std::uint32_t>(system.st_mode);
  status.st_size64 = static_cast<std::int64_t>(system.st_size);
  status.st_size =
      system.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(system.st_size);
  status.st_mtime_sec = static_cast<std::int64_t>(system.st_mtim.tv_sec);
  return S_OK;
}

}  // namespace

HRESULT QorFileStat(const QorUnicodeString& path, QorStat& status, int isFile) {
  return StatusOf(status, isFile, [&](QorNarrowPath& narrow) { return narrow.Make(path); });
}

HRESULT QorFileStatIn(const QorUnicodeString& directory, const QorUnicodeString& component,
                      QorStat& status, int isFile) {
  return StatusOf(status, isFile,
                  [&](QorNarrowPath& narrow) { return narrow.MakeJoined(directory, component); });
}

HRESULT QorFileStatIn(const QorUnicodeString& directory, std::string_view directoryNarrow,
                      std::u16string_view component, QorStat& status, int isFile) {
  return StatusOf(status, isFile, [&](QorNarrowPath& narrow) {
    return narrow.MakeJoined(directory, directoryNarrow, component);
  });
}

namespace {

QorFileTime TimeOf(const struct statx_timestamp& time) {
  return {static_cast<std::int64_t>(time.tv_sec), time.tv_nsec};
}

// Runs `work` on the narrow form of the joined path; E_OUTOFMEMORY when it cannot be made.
template <class Work>
HRESULT OnJoinedPath(const QorUnicodeString& directory, std::string_view directoryNarrow,
                     std::u16string_view component, Work&& work) {
  QorNarrowPath narrow;
  try {
    const HRESULT rc = narrow.MakeJoined(directory, directoryNarrow, component);
    if (QorFailed(rc)) {
      return rc;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return work(narrow.Get());
}

}  // namespace

HRESULT QorItemStatusIn(const QorUnicodeString& directory, std::string_view directoryNarrow,
                        std::u16string_view component, unsigned facts, int flags,
                        QorItemStatus& status) {
  return OnJoinedPath(directory, directoryNarrow, component, [&](const char* path) {
    unsigned mask = STATX_TYPE;
    if (facts & QOR_STATUS_SIZE) mask |= STATX_SIZE;
    if (facts & QOR_STATUS_MODIFIED) mask |= STATX_MTIME;
    if (facts & QOR_STATUS_ACCESSED) mask |= STATX_ATIME;
    if (facts & QOR_STATUS_CREATED) mask |= STATX_BTIME;
    if (facts & QOR_STATUS_PERMISSIONS) mask |= STATX_MODE;
    const int atFlags = (flags & QOR_STATUS_NO_FOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
    struct statx system;
    if (::statx(AT_FDCWD, path, atFlags | AT_STATX_SYNC_AS_STAT, mask, &system) != 0) {
      return QorFailErrno(errno, path);
    }
    if ((facts & QOR_STATUS_CREATED) && !(system.stx_mask & STATX_BTIME)) {
      return QorFail(E_NOT_SUPPORTED, "the file system records no creation time", path);
    }
    QorItemStatus read;
    read.mode = (facts & QOR_STATUS_PERMISSIONS) ? system.stx_mode : system.stx_mode & S_IFMT;
    read.size = static_cast<std::int64_t>(system.stx_size);
    read.modified = TimeOf(system.stx_mtime);
    read.accessed = TimeOf(system.stx_atime);
    read.created = TimeOf(system.stx_btime);
    status = read;
    return S_OK;
  });
}

HRESULT QorSetModifiedTimeIn(const QorUnicodeString& directory, std::string_view directoryNarrow,
                             std::u16string_view component, QorFileTime time) {
  if (time.nanoseconds > 999999999) {
    return E_INVALIDARG;
  }
  return OnJoinedPath(directory, directoryNarrow, component, [&](const char* path) {
    const struct timespec times[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)}};
    return ::utimensat(AT_FDCWD, path, times, 0) == 0 ? S_OK : QorFailErrno(errno, path);
  });
}

HRESULT QorSetReadOnlyIn(const QorUnicodeString& directory, std::string_view directoryNarrow,
                         std::u16string_view component, bool readOnly) {
  return OnJoinedPath(directory, directoryNarrow, component, [&](const char* path) {
    struct stat status;
    if (::stat(path, &status) != 0) {
      return QorFailErrno(errno, path);
    }
    const mode_t permissions = status.st_mode & 07777;
    const bool isReadOnly = (permissions & 0222) == 0;
    if (isReadOnly == readOnly) {
      return S_OK;
    }
    const mode_t changed = readOnly ? permissions & ~0222 : permissions | S_IWUSR;
    return ::chmod(path, changed) == 0 ? S_OK : QorFailErrno(errno, path);
  });
}

HRESULT QorTemporaryName(QorUnicodeString& name) {
  std::uint64_t bits = 0;
  for (std::size_t got = 0; got < sizeof bits;) {
    const ssize_t n = ::getrandom(reinterpret_cast<char*>(&bits) + got, sizeof bits - got, 0);
    if (n < 0 && errno != EINTR) {
      return QorFailErrno(errno, "the system's random numbers");
    }
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "tmp%016llx.tmp", static_cast<unsigned long long>(bits));
  try {
    name = text;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT QorNarrowFolderPath(const QorUnicodeString& directory, std::string& narrow) {
  try {
    QorNarrowPath converter;
    converter.PlainForm(directory, narrow);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

namespace {

// Absolute, and without "." or ".." components, doubled separators or a trailing one: what
// QorAbsolutePath would give back unchanged.
bool IsAbsoluteAndClean(std::string_view text) {
  if (text.empty() || text.front() != '/') {
    return false;
  }
  if (text.size() == 1) {
    return true;
  }
  std::size_t begin = 1;
  for (;;) {
    std::size_t end = text.find('/', begin);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view component = text.substr(begin, end - begin);
    if (component.empty() || component == "." || component == "..") {
      return false;
    }
    if (end == text.size()) {
      return true;
    }
    begin = end + 1;
  }
}

}  // namespace

HRESULT QorAbsolutePath(const QorUnicodeString& path, QorUnicodeString& absolute) {
  const char* narrow = nullptr;
  HRESULT rc = QorPathToNarrow(path, narrow);
  if (QorFailed(rc)) {
    return rc;
  }
  try {
    const std::string_view text(narrow);
    if (text.empty()) {
      return E_INVALIDARG;
    }
    if (IsAbsoluteAndClean(text)) {
      // Already the spelling sought: the same text, without a second conversion.
      if (&absolute != &path) {
        absolute = path;
      }
      return S_OK;
    }
    // `result` never ends with a separator; "" stands for the root.
    std::string result;
    if (text.front() != '/') {
      char* current = ::getcwd(nullptr, 0);
      if (current == nullptr) {
        return QorLastErrorResult();
      }
      result = current;
      std::free(current);
      if (result == "/") {
        result.clear();
      }
    }
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t end = text.find('/', begin);
      if (end == std::string_view::npos) {
        end = text.size();
      }
      const std::string_view component = text.substr(begin, end - begin);
      begin = end + 1;
      if (component.empty() || component == ".") {
        continue;
      }
      if (component != "..") {
        result += '/';
        result += component;
        continue;
      }
      char* real = ::realpath(result.empty() ? "/" : result.c_str(), nullptr);
      if (real == nullptr) {
        return QorLastErrorResult();
      }
      result = real;
      std::free(real);
      struct stat status {};
      if (::stat(result.c_str(), &status) != 0) {
        return QorLastErrorResult();
      }
      if (!S_ISDIR(status.st_mode)) {
        return QorResultFromErrno(ENOTDIR);
      }
      result.resize(result.rfind('/'));
    }
    // push_back, not an assignment of "/", which GCC 12 misreads as an overlapping copy.
    if (result.empty()) {
      result.push_back('/');
    }
    QorUnicodeString made(result.c_str());
    absolute = std::move(made);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace {

bool refuseNoReplace = false;

int RenameNoReplace(const char* from, const char* to) {
  if (refuseNoReplace) {
    errno = EINVAL;  // as a file system without the flag answers
    return -1;
  }
#ifdef RENAME_NOREPLACE
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u));
#endif
}

// For file systems without an atomic no-replace rename. A file moves as link + unlink, where
// the link itself refuses an existing name. What cannot be linked (a directory, or a file
// system without hard links) first claims the name with an empty item of its own kind,
// made only where nothing is (mkdir, or O_EXCL), and is then renamed over that claim, which
// a rename may replace: nothing that another process put there is ever replaced.
int RenameByLink(const char* from, const char* to) {
  struct stat source {};
  if (::lstat(from, &source) != 0) {
    return QorLastErrorResult();
  }
  const bool directory = S_ISDIR(source.st_mode);
  if (!directory) {
    if (::link(from, to) == 0) {
      if (::unlink(from) == 0) {
        return S_OK;
      }
      const HRESULT rc = QorLastErrorResult();
      ::unlink(to);
      return rc;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
      return QorLastErrorResult();
    }
  }
  const int claimed =
      directory ? ::mkdir(to, 0700) : ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (claimed < 0) {
    return QorLastErrorResult();
  }
  if (!directory) {
    ::close(claimed);
  }
  struct stat claim {};
  const bool known = ::lstat(to, &claim) == 0;
  if (::rename(from, to) == 0) {
    return S_OK;
  }
  const HRESULT rc = QorLastErrorResult();
  // The claim goes again, if it is still the one made here.
  struct stat now {};
  if (known && ::lstat(to, &now) == 0 && now.st_dev == claim.st_dev && now.st_ino == claim.st_ino) {
    if (directory) {
      ::rmdir(to);
    } else {
      ::unlink(to);
    }
  }
  return rc;
}

}  // namespace

int QorRenameFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) {
    return E_INVALIDARG;
  }
  if (RenameNoReplace(from, to) == 0) {
    return S_OK;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    // EINVAL also means "into its own sub-directory"; the fallback's rename says so again.
    return RenameByLink(from, to);
  }
  return QorLastErrorResult();
}

const char* QorGetTempDirectory() {
  static std::string directory;
  const char* fromEnvironment = std::getenv("TMPDIR");
  const char* wanted =
      fromEnvironment != nullptr && fromEnvironment[0] != '\0' ? fromEnvironment : "/tmp";
  // Assigned only on a change, so a pointer handed out earlier stays valid meanwhile.
  if (directory != wanted) {
    directory = wanted;
  }
  return directory.c_str();
}

const char* QorGetEnv(const char* name) { return name == nullptr ? nullptr : std::getenv(name); }

void QorRefuseNoReplaceRenameForTest(bool refuse) { refuseNoReplace = refuse; }
