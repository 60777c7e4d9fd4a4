#include "QorTestMount.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

QorSmallTmpfs::QorSmallTmpfs(std::size_t bytes) {
  if (::geteuid() != 0) {
    refusal_ = "mounting needs root";
    return;
  }
  // A namespace of its own, whose mounts do not reach the rest of the system.
  if (::unshare(CLONE_NEWNS) == 0) {
    ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    refusal_ = std::string("mount: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

QorSmallTmpfs::~QorSmallTmpfs() {
  if (mounted_) ::umount2(Path().c_str(), MNT_DETACH);
}
