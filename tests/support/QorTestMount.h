// A small memory file system of its own for one test, so that a full disk is a real one.
// Mounting needs root; elsewhere the test skips with the reason. The mount is made in a
// mount namespace of the test's process where the system allows one, so that it goes with
// the process whatever happens to the test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "QorTestFiles.h"

class QorSmallTmpfs {
 public:
  explicit QorSmallTmpfs(std::size_t bytes);
  ~QorSmallTmpfs();
  QorSmallTmpfs(const QorSmallTmpfs&) = delete;
  QorSmallTmpfs& operator=(const QorSmallTmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  // Why it could not be mounted.
  const std::string& Refusal() const { return refusal_; }
  const std::string& Path() const { return place_.Path(); }
  std::string Child(std::string_view relative) const { return place_.Child(relative); }

 private:
  QorTempDirectory place_;
  bool mounted_ = false;
  std::string refusal_;
};

// Skips the running test when `tmpfs` could not be mounted.
#define QOR_SKIP_UNLESS_MOUNTED(tmpfs) \
  if (!(tmpfs).Mounted()) GTEST_SKIP() << "no small file system to fill: " << (tmpfs).Refusal()
