// A small tmpfs mounted on a fresh temporary directory, to see what happens when a disk fills
// up. Only root may mount one: elsewhere Mounted() is false and SkipReason() says why.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "QorTestFiles.h"

class QorSmallDisk {
 public:
  explicit QorSmallDisk(std::size_t bytes);
  ~QorSmallDisk();
  QorSmallDisk(const QorSmallDisk&) = delete;
  QorSmallDisk& operator=(const QorSmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& SkipReason() const { return skipReason_; }
  const std::string& Path() const { return directory_.Path(); }
  std::string Child(std::string_view relative) const { return directory_.Child(relative); }

 private:
  QorTempDirectory directory_;
  bool mounted_ = false;
  std::string skipReason_;
};
