#include "QorSmallDisk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

QorSmallDisk::QorSmallDisk(std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", directory_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) ==
      0) {
    mounted_ = true;
  } else {
    skipReason_ = std::string("a small tmpfs cannot be mounted here (") + std::strerror(errno) +
                  "); run as root to see a disk fill up";
  }
}

QorSmallDisk::~QorSmallDisk() {
  // Detached even while something is open in it, so that the directory can go.
  if (mounted_) ::umount2(directory_.Path().c_str(), MNT_DETACH);
}
