// Ends the test process when a call that must return at once blocks instead: without it a
// blocked open would hang the test until ctest's time-out.
#pragma once

#include <unistd.h>

class QorTestWatchdog {
 public:
  explicit QorTestWatchdog(unsigned seconds = 20) { ::alarm(seconds); }
  ~QorTestWatchdog() { ::alarm(0); }
  QorTestWatchdog(const QorTestWatchdog&) = delete;
  QorTestWatchdog& operator=(const QorTestWatchdog&) = delete;
};
