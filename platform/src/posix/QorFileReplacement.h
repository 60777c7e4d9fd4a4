// A new file written beside an existing one and renamed over it once it is complete and on
// disk, so that the old file stays whole until the new one has taken its place: after a
// failure at any step the old file is as it was and no temporary is left.
//
// Where the file system has O_TMPFILE the new file has no name while it is written, so a
// process killed mid-write leaves nothing behind; it is linked under a fresh name only once
// it is complete, and that name is at once renamed over the old file. Where O_TMPFILE is
// refused (EOPNOTSUPP, EISDIR or EINVAL from file systems and kernels without it), or /proc
// cannot name the descriptor for linkat, the new file is a named temporary from the start,
// which a process killed mid-write leaves behind.
#pragma once

#include <sys/stat.h>

#include <string>

#include "QorPosixFd.h"

class QorFileReplacement {
 public:
  QorFileReplacement() = default;
  // Removes the temporary's name unless Commit put it in place.
  ~QorFileReplacement();
  QorFileReplacement(const QorFileReplacement&) = delete;
  QorFileReplacement& operator=(const QorFileReplacement&) = delete;

  // Makes the temporary beside the file that `path` names; when `path` is a symbolic link,
  // beside the file it leads to, which is the one replaced (the link stays a link). A name it
  // takes is `prefix` and six random characters. `old` is that file's status: the new file
  // takes its permission bits and, where the process may set them, its owner and group.
  HRESULT Begin(const char* path, const char* prefix, const struct stat& old);
  // The temporary, open for writing.
  int Fd() const { return fd_.Get(); }
  // Gives the temporary the old file's owner and bits, flushes it to disk, names it (when it
  // has no name yet), renames it over the old file and flushes the folder that holds them.
  HRESULT Commit();

 private:
  // Opens a temporary without a name in the folder: S_FALSE (nothing open) where the file
  // system or the kernel cannot make one or later link it, else the open's result.
  HRESULT OpenUnnamed();
  // Links the unnamed temporary under a fresh name: temporary_ with its last six characters
  // made anew for each try.
  HRESULT LinkUnnamed();

  std::string target_;
  std::string temporary_;  // the temporary's name, or the pattern of the one it will take
  bool named_ = false;     // temporary_ names a file that is to go unless committed
  bool unnamed_ = false;   // fd_ is a file without a name (O_TMPFILE)
  char fdPath_[32] = {};   // /proc/self/fd/N of an unnamed temporary, for linkat
  std::string folder_;
  struct stat old_ {};
  QorFd fd_;
};
