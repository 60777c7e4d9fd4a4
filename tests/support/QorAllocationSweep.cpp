#include "QorAllocationSweep.h"

#include <gtest/gtest.h>

#include "QorAllocator.h"
#include "QorTestHooks.h"
#include "QorTieRuntime.h"

long QorSweepAllocationFailures(const std::function<bool()>& request, long ties) {
  long failedRuns = 0;
  for (long n = 1;; ++n) {
    const long before = QorAllocationCount();
    QorFailNthAllocation(n);
    const bool ok = request();
    QorFailNthAllocation(0);
    const long made = QorAllocationCount() - before;
    EXPECT_LE(QorLiveTieCount(), ties) << "allocation " << n;
    if (!ok) ++failedRuns;
    // Past the last allocation of the request the injected failure is never reached.
    if (ok && made < n) break;
    if (n >= 5000) {
      ADD_FAILURE() << "the request never stopped allocating";
      break;
    }
  }
  return failedRuns;
}
