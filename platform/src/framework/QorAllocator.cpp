#include "QorAllocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "../posix/QorSingleThreaded.h"
#include "QorTestHooks.h"

// A reused block would hide a use after free from the address sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define QOR_KEEP_SPARE_BLOCK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_KEEP_SPARE_BLOCK 0
#endif
#endif
#ifndef QOR_KEEP_SPARE_BLOCK
#define QOR_KEEP_SPARE_BLOCK 1
#endif

namespace {
std::atomic<long> allocations{0};
std::atomic<long> liveBlocks{0};

// Counts without a locked instruction while nobody else can count at the same time.
void Count(std::atomic<long>& count, long step) {
  if (QorSingleThreaded())
    count.store(count.load(std::memory_order_relaxed) + step, std::memory_order_relaxed);
  else
    count.fetch_add(step);
}
// Counts down to the allocation that must fail; 0 means no injection.
std::atomic<long> failCountdown{0};

#if QOR_KEEP_SPARE_BLOCK
// Each thread keeps one freed block of kSpareMin to kSpareMax bytes for its next allocation
// that the block fits with little waste: a text read line by line frees a string and makes
// the next of about the same size on every line, and the system allocator's own per-thread
// cache takes blocks only up to about kSpareMin.
constexpr std::size_t kSpareMin = 1024;
constexpr std::size_t kSpareMax = 16u << 10;

// Plain data, so that it stays usable while the thread's storage is torn down.
struct Spare {
  void* block = nullptr;
  std::size_t size = 0;
  bool ended = false;  // the thread is ending: nothing more is kept
};
thread_local Spare spare;

// Frees the thread's spare block when the thread ends.
struct SpareEnd {
  bool armed = false;
  ~SpareEnd() {
    std::free(spare.block);
    spare = Spare{nullptr, 0, true};
  }
};
thread_local SpareEnd spareEnd;

void* TakeSpare(std::size_t size) {
  Spare& mine = spare;
  if (mine.block == nullptr || size > mine.size || mine.size - size > size / 4 + 64)
    return nullptr;
  void* block = mine.block;
  mine.block = nullptr;
  mine.size = 0;
  return block;
}

// Keeps `block` as the spare when it is in the range and larger than the spare; returns the
// block to free (the one given, the spare it replaced, or null).
void* KeepSpare(void* block) {
  const std::size_t usable = malloc_usable_size(block);
  if (usable < kSpareMin || usable > kSpareMax) return block;
  Spare& mine = spare;
  if (mine.ended || usable <= mine.size) return block;
  spareEnd.armed = true;  // the first use registers the thread's end
  void* previous = mine.block;
  mine.block = block;
  mine.size = usable;
  return previous;
}
#endif
}  // namespace

void* QorAllocate(std::size_t size) noexcept {
  long pending = failCountdown.load();
  if (pending > 0 && failCountdown.fetch_sub(1) == 1) return nullptr;
  void* block = nullptr;
#if QOR_KEEP_SPARE_BLOCK
  if (size >= kSpareMin) block = TakeSpare(size);
#endif
  if (!block) block = std::malloc(size == 0 ? 1 : size);
  if (block) {
    Count(allocations, 1);
    Count(liveBlocks, 1);
  }
  return block;
}

void QorDeallocate(void* block) noexcept {
  if (!block) return;
  Count(liveBlocks, -1);
#if QOR_KEEP_SPARE_BLOCK
  block = KeepSpare(block);
#endif
  std::free(block);
}

void QorFailNthAllocation(long n) noexcept { failCountdown.store(n > 0 ? n : 0); }
long QorAllocationCount() noexcept { return allocations.load(); }
long QorLiveAllocationCount() noexcept { return liveBlocks.load(); }
