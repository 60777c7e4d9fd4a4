// Runs part of a test in a process of its own: the test program started afresh for that
// test alone, so that what the process settles once (at a first use) is not yet settled by
// the tests that ran before it in the same program.
#pragma once

#include <functional>

// Runs `body` there; its failures, printed by that process, fail the calling test.
void QorRunInAFreshProcess(const std::function<void()>& body);
