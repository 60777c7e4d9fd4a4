// Makes every allocation of a request fail in turn, from the first on, until a run goes
// past the request's last allocation.
#pragma once

#include <functional>

// One run of a sweep: `prepare` without any failure, `request` with the n-th allocation
// failing, then `check` without any failure, told whether the request succeeded. The test's
// own work belongs in `prepare` and `check`, so that the failures fall on the module.
struct QorSweepRun {
  std::function<void()> prepare;
  std::function<bool()> request;
  std::function<void(long n, bool succeeded)> check;
};

// Runs the request once per allocation point with that allocation failing, and checks after
// each run that at most `ties` ties are alive. Returns the number of runs that failed.
long QorSweepAllocationFailures(const QorSweepRun& run, long ties);
long QorSweepAllocationFailures(const std::function<bool()>& request, long ties);
