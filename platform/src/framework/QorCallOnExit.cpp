/*
 * Queues functions with an integer argument and runs them last registered first, at process exit
 * or as soon as QorRunExitFunctions is called.
 */
#include "QorCallOnExit.h"

#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace {
struct ExitCall {
  QorExitFunction function;
  int argument;
};

std::vector<ExitCall>& Pending() {
  // Never destroyed: the list must outlive every static destructor that might run late.
  static auto* calls = new std::vector<ExitCall>();
  return *calls;
}

void RunAtExit() { QorRunExitFunctions(); }
}  // namespace

int QorCallOnExit(QorExitFunction function, int argument) {
  static bool hooked = false;
  if (!function) return -1;
  try {
    Pending().push_back({function, argument});
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (!hooked) {
    hooked = true;
    std::atexit(RunAtExit);
  }
  return 0;
}

void QorRunExitFunctions() {
  std::vector<ExitCall> calls;
  // Swapping first empties the shared list, so a function that registers another one does not
  // disturb this loop, and a later run repeats none of these calls.
  calls.swap(Pending());
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) it->function(it->argument);
}
