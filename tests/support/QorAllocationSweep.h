// Makes every allocation of a request fail in turn, from the first on, until a run goes
// past the request's last allocation.
#pragma once

#include <functional>

// Runs `request` once per allocation point with that allocation failing, and checks after
// each run that at most `ties` ties are alive. Returns the number of runs that failed.
long QorSweepAllocationFailures(const std::function<bool()>& request, long ties);
