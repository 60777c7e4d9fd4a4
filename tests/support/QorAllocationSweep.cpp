/*
 * Moves one injected allocation failure a step later on each run of a request and counts the runs
 * that reported failure; the failure is armed around the request alone.
 */
#include "QorAllocationSweep.h"

#include <gtest/gtest.h>

#include "QorAllocator.h"
#include "QorTestHooks.h"
#include "QorTieRuntime.h"

long QorSweepAllocationFailures(const QorSweepRun& run, long ties) {
  long failedRuns = 0;
  for (long n = 1;; ++n) {
    if (run.prepare) run.prepare();
    const long before = QorAllocationCount();
    QorFailNthAllocation(n);
    const bool ok = run.request();
    QorFailNthAllocation(0);
    const long made = QorAllocationCount() - before;
    if (run.check) run.check(n, ok);
    EXPECT_LE(QorLiveTieCount(), ties) << "allocation " << n;
    // A request that makes three allocations ends at n = 4, where made is 3; success despite a
    // failure that was reached keeps the sweep going.
    if (!ok) ++failedRuns;
    // Past the last allocation of the request the injected failure is never reached.
    if (ok && made < n) break;
    if (n >= 20000) {
      ADD_FAILURE() << "the request never stopped allocating";
      break;
    }
  }
  return failedRuns;
}

long QorSweepAllocationFailures(const std::function<bool()>& request, long ties) {
  return QorSweepAllocationFailures(QorSweepRun{nullptr, request, nullptr}, ties);
}
