// A new file written beside an existing one and renamed over it once it is complete and on
// disk, so that the old file stays whole until the new one has taken its place: after a
// failure at any step the old file is as it was and no temporary is left.
#pragma once

#include <sys/stat.h>

#include <string>

#include "QorPosixFd.h"

class QorFileReplacement {
 public:
  QorFileReplacement() = default;
  // Removes the temporary unless Commit put it in place.
  ~QorFileReplacement();
  QorFileReplacement(const QorFileReplacement&) = delete;
  QorFileReplacement& operator=(const QorFileReplacement&) = delete;

  // Makes the temporary, named `prefix` and six random characters, beside the file that
  // `path` names; when `path` is a symbolic link, beside the file it leads to, which is the
  // one replaced (the link stays a link). `old` is that file's status: the new file takes its
  // permission bits and, where the process may set them, its owner and group.
  HRESULT Begin(const char* path, const char* prefix, const struct stat& old);
  // The temporary, open for writing.
  int Fd() const { return fd_.Get(); }
  // Gives the temporary the old file's owner and bits, flushes it to disk, renames it over
  // the old file and flushes the folder that holds them.
  HRESULT Commit();

 private:
  std::string target_;
  std::string temporary_;
  std::string folder_;
  struct stat old_ {};
  QorFd fd_;
};
