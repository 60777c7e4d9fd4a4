// A limit of the process, lowered for one test and put back after it. A lowered file size
// limit turns a write past it into EFBIG (SIGXFSZ is ignored meanwhile), so that a copy that
// would run until the disk is full stops early.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

class QorScopedLimit {
 public:
  QorScopedLimit(int resource, rlim_t soft) : resource_(resource) {
    EXPECT_EQ(getrlimit(resource_, &saved_), 0);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    if (resource_ == RLIMIT_FSIZE) signal_ = std::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(setrlimit(resource_, &lowered), 0);
  }
  ~QorScopedLimit() {
    setrlimit(resource_, &saved_);
    if (resource_ == RLIMIT_FSIZE) std::signal(SIGXFSZ, signal_);
  }
  QorScopedLimit(const QorScopedLimit&) = delete;
  QorScopedLimit& operator=(const QorScopedLimit&) = delete;

 private:
  int resource_;
  rlimit saved_{};
  void (*signal_)(int) = SIG_DFL;
};
