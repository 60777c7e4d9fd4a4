#include "QorAllocator.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "../posix/QorSingleThreaded.h"
#include "QorTestHooks.h"

// A reused block would hide a use after free from the address sanitizer: under it every
// block comes from the system allocator and goes back to it.
#if defined(__SANITIZE_ADDRESS__)
#define QOR_REUSE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_REUSE_BLOCKS 0
#endif
#endif
#ifndef QOR_REUSE_BLOCKS
#define QOR_REUSE_BLOCKS 1
#endif

namespace {
std::atomic<long> allocations{0};
std::atomic<long> liveBlocks{0};

// Counts without a locked instruction while nobody else can count at the same time.
// `alone`: no other thread can run.
void CountAs(std::atomic<long>& count, long step, bool alone) {
  if (alone)
    count.store(count.load(std::memory_order_relaxed) + step, std::memory_order_relaxed);
  else
    count.fetch_add(step);
}
void Count(std::atomic<long>& count, long step) { CountAs(count, step, QorSingleThreaded()); }
// Counts down to the allocation that must fail; 0 means no injection.
std::atomic<long> failCountdown{0};

// True when this allocation is the one that must fail.
bool InjectedFailure() {
  const long pending = failCountdown.load();
  return pending > 0 && failCountdown.fetch_sub(1) == 1;
}

#if QOR_REUSE_BLOCKS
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
  if (mine.block == nullptr || size > mine.size || mine.size - size > size / 4 + 64) return nullptr;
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

// Blocks whose size is given back with them: one list of freed blocks per 16-byte size
// class, refilled from slabs. Components and ties are made and dropped by the thousand in a
// few sizes; a block from here costs no search, no header and no rounding beyond 16 bytes.
// Slabs stay for the process's life (freed blocks wait for the next object of their class).
constexpr std::size_t kPoolGrain = 16;
constexpr std::size_t kPoolMax = 512;
constexpr std::size_t kSlabBytes = 16u << 10;
// A small process takes its slabs from the system allocator. Once that has given the pool
// kMappedFrom bytes, the slabs are cut from pieces the pool maps itself, aligned to and
// advised for the system's large pages: the fresh memory of a big listing then costs a page
// fault per 2 MiB instead of one per 4 KiB. Without large pages a piece fills by small pages
// as the heap would.
constexpr std::size_t kMappedFrom = 1u << 20;
constexpr std::size_t kPieceBytes = 2u << 20;

struct FreeBlock {
  FreeBlock* next;
};
struct SizeClass {
  FreeBlock* freed = nullptr;
  char* rest = nullptr;  // the untouched part of the class's current slab
  char* end = nullptr;
};
struct Pool {
  SizeClass classes[kPoolMax / kPoolGrain];
  std::size_t heapSlabBytes = 0;  // slabs from the system allocator
  char* pieceRest = nullptr;      // the part of the current piece not yet cut into slabs
  char* pieceEnd = nullptr;
  std::atomic<std::size_t> mappedBytes{0};  // the pieces, read from any thread
  std::mutex lock;                          // taken only once the process has more than one thread
};
constinit Pool pool;
std::atomic<bool> failMapping{false};

// A new piece of kPieceBytes aligned to its size, or null when the system maps none (then
// the slabs come from the system allocator again).
char* MapPiece() {
  if (failMapping.load(std::memory_order_relaxed)) return nullptr;
  // Twice the size, so that an aligned piece lies within; the ends are given back.
  const std::size_t span = 2 * kPieceBytes;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t piece = (start + kPieceBytes - 1) & ~(kPieceBytes - 1);
  if (piece > start) munmap(mapped, piece - start);
  if (start + span > piece + kPieceBytes)
    munmap(reinterpret_cast<void*>(piece + kPieceBytes), start + span - piece - kPieceBytes);
  // Refused where the system has no large pages: small pages serve as well.
  madvise(reinterpret_cast<void*>(piece), kPieceBytes, MADV_HUGEPAGE);
  pool.mappedBytes.store(pool.mappedBytes.load(std::memory_order_relaxed) + kPieceBytes,
                         std::memory_order_relaxed);
  return reinterpret_cast<char*>(piece);
}

// A new slab; null when the system has no memory.
char* NewSlab() {
  if (pool.heapSlabBytes >= kMappedFrom) {
    if (static_cast<std::size_t>(pool.pieceEnd - pool.pieceRest) < kSlabBytes) {
      if (char* piece = MapPiece()) {
        pool.pieceRest = piece;
        pool.pieceEnd = piece + kPieceBytes;
      } else {
        // The system maps no more for now: the next megabyte of slabs comes from the heap
        // before a mapping is asked for again, rather than one refused call per slab.
        pool.heapSlabBytes = 0;
      }
    }
    if (static_cast<std::size_t>(pool.pieceEnd - pool.pieceRest) >= kSlabBytes) {
      char* slab = pool.pieceRest;
      pool.pieceRest += kSlabBytes;
      return slab;
    }
  }
  auto* slab = static_cast<char*>(std::malloc(kSlabBytes));
  if (slab) pool.heapSlabBytes += kSlabBytes;
  return slab;
}

// A new slab for the class, and its first block; null when the system has no memory.
[[gnu::noinline]] void* TakeFromNewSlab(SizeClass& sizeClass, std::size_t slot) {
  // What is left of the old slab is too small for a block of the class: it stays unused.
  char* slab = NewSlab();
  if (!slab) return nullptr;
  sizeClass.rest = slab + slot;
  sizeClass.end = slab + kSlabBytes;
  return slab;
}

[[gnu::always_inline]] inline void* TakePooled(SizeClass& sizeClass, std::size_t slot) {
  if (FreeBlock* block = sizeClass.freed) {
    sizeClass.freed = block->next;
    return block;
  }
  if (static_cast<std::size_t>(sizeClass.end - sizeClass.rest) < slot)
    return TakeFromNewSlab(sizeClass, slot);
  void* block = sizeClass.rest;
  sizeClass.rest += slot;
  return block;
}

// `work(false)` under the pool's lock; out of line, so that the single thread's way saves no
// registers for it.
template <class Work>
[[gnu::noinline]] auto WithPoolLocked(Work& work) {
  std::lock_guard<std::mutex> held(pool.lock);
  return work(false);
}

// Runs `work(alone)` on the pool, under its lock once other threads may use it too.
template <class Work>
[[gnu::always_inline]] inline auto WithPool(Work&& work) {
  if (QorSingleThreaded()) [[likely]]
    return work(true);
  return WithPoolLocked(work);
}

[[gnu::always_inline]] inline void GivePooled(SizeClass& sizeClass, void* block) {
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = sizeClass.freed;
  sizeClass.freed = freed;
}
#endif
}  // namespace

#if QOR_REUSE_BLOCKS
namespace {
// The pool class of a block of `size` bytes (1 to kPoolMax).
constexpr std::size_t ClassOf(std::size_t size) { return (size - 1) / kPoolGrain; }

// A block of the class `index` from the pool, counted; null when memory runs out. Inlined
// into every entry point: a call would cost as much as the block itself.
[[gnu::always_inline]] inline void* TakeCounted(std::size_t index) {
  return WithPool([index](bool alone) {
    void* block = TakePooled(pool.classes[index], (index + 1) * kPoolGrain);
    if (block) {
      CountAs(allocations, 1, alone);
      CountAs(liveBlocks, 1, alone);
    }
    return block;
  });
}

[[gnu::always_inline]] inline void GiveCounted(std::size_t index, void* block) {
  WithPool([index, block](bool alone) {
    CountAs(liveBlocks, -1, alone);
    GivePooled(pool.classes[index], block);
  });
}

// A block of QorAllocate begins this far into the memory it was given: the word before it
// holds the pool class that memory came from plus one, or 0 for the system allocator. Its
// size keeps the blocks aligned as the system allocator's are.
constexpr std::size_t kHeader = 16;
}  // namespace
#endif

void* QorAllocateSized(std::size_t size) noexcept {
#if QOR_REUSE_BLOCKS
  if (size != 0 && size <= kPoolMax) {
    if (InjectedFailure()) return nullptr;
    return TakeCounted(ClassOf(size));
  }
#endif
  return QorAllocate(size);
}

void QorDeallocateSized(void* block, [[maybe_unused]] std::size_t size) noexcept {
#if QOR_REUSE_BLOCKS
  if (size != 0 && size <= kPoolMax) {
    if (block) GiveCounted(ClassOf(size), block);
    return;
  }
#endif
  QorDeallocate(block);
}

void* QorResizeSized(void* block, std::size_t oldSize, std::size_t newSize) noexcept {
  const bool shrink = newSize <= oldSize;
  void* moved = nullptr;
#if QOR_REUSE_BLOCKS
  const bool oldPooled = oldSize <= kPoolMax;
  const bool newPooled = newSize <= kPoolMax;
  if (oldPooled && newPooled && ClassOf(oldSize) == ClassOf(newSize)) return block;
  if (!oldPooled && !newPooled) {
    // Both the system allocator's, with the word in front: resized where it lies, or moved
    // by the system, which moves the pages of a block it mapped on its own.
    if (!shrink && (InjectedFailure() || newSize > static_cast<std::size_t>(-1) - kHeader))
      return nullptr;
    void* memory = std::realloc(static_cast<char*>(block) - kHeader, newSize + kHeader);
    if (!memory) return shrink ? block : nullptr;
    Count(allocations, 1);
    return static_cast<char*>(memory) + kHeader;
  }
  moved = shrink && newPooled ? TakeCounted(ClassOf(newSize)) : QorAllocateSized(newSize);
  // The old block serves as a smaller one where it goes back the same way at either size: a
  // pooled block to a smaller class's list, a larger one by the word in front of it.
  if (!moved) return shrink && oldPooled == newPooled ? block : nullptr;
#else
  if (!shrink && InjectedFailure()) return nullptr;
  moved = std::realloc(block, newSize);
  if (!moved) return shrink ? block : nullptr;
  Count(allocations, 1);
  return moved;
#endif
  std::memcpy(moved, block, shrink ? newSize : oldSize);
  QorDeallocateSized(block, oldSize);
  return moved;
}

void* QorAllocate(std::size_t size) noexcept {
  if (InjectedFailure()) return nullptr;
#if QOR_REUSE_BLOCKS
  if (size > static_cast<std::size_t>(-1) - kHeader) return nullptr;
  const std::size_t total = size + kHeader;
  if (total <= kPoolMax) {
    const std::size_t index = ClassOf(total);
    auto* memory = static_cast<std::size_t*>(TakeCounted(index));
    if (!memory) return nullptr;
    *memory = index + 1;
    return reinterpret_cast<char*>(memory) + kHeader;
  }
  void* memory = total >= kSpareMin ? TakeSpare(total) : nullptr;
  if (!memory) memory = std::malloc(total);
  if (!memory) return nullptr;
  *static_cast<std::size_t*>(memory) = 0;
  Count(allocations, 1);
  Count(liveBlocks, 1);
  return static_cast<char*>(memory) + kHeader;
#else
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) {
    Count(allocations, 1);
    Count(liveBlocks, 1);
  }
  return block;
#endif
}

void QorDeallocate(void* block) noexcept {
  if (!block) return;
#if QOR_REUSE_BLOCKS
  auto* memory = reinterpret_cast<std::size_t*>(static_cast<char*>(block) - kHeader);
  if (const std::size_t pooled = *memory) {
    GiveCounted(pooled - 1, memory);
    return;
  }
  Count(liveBlocks, -1);
  std::free(KeepSpare(memory));
#else
  Count(liveBlocks, -1);
  std::free(block);
#endif
}

void QorFailNthAllocation(long n) noexcept { failCountdown.store(n > 0 ? n : 0); }
long QorAllocationCount() noexcept { return allocations.load(); }
long QorLiveAllocationCount() noexcept { return liveBlocks.load(); }

std::size_t QorPoolMappedBytes() noexcept {
#if QOR_REUSE_BLOCKS
  return pool.mappedBytes.load(std::memory_order_relaxed);
#else
  return 0;
#endif
}

void QorFailPoolMappingForTest([[maybe_unused]] bool fail) noexcept {
#if QOR_REUSE_BLOCKS
  failMapping.store(fail);
#endif
}
