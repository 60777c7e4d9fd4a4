#include "QorAllocator.h"

#include <atomic>
#include <cstdlib>

#include "QorTestHooks.h"

namespace {
std::atomic<long> allocations{0};
std::atomic<long> liveBlocks{0};
// Counts down to the allocation that must fail; 0 means no injection.
std::atomic<long> failCountdown{0};
}  // namespace

void* QorAllocate(std::size_t size) noexcept {
  long pending = failCountdown.load();
  if (pending > 0 && failCountdown.fetch_sub(1) == 1) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) {
    ++allocations;
    ++liveBlocks;
  }
  return block;
}

void QorDeallocate(void* block) noexcept {
  if (!block) return;
  --liveBlocks;
  std::free(block);
}

void QorFailNthAllocation(long n) noexcept { failCountdown.store(n > 0 ? n : 0); }
long QorAllocationCount() noexcept { return allocations.load(); }
long QorLiveAllocationCount() noexcept { return liveBlocks.load(); }
