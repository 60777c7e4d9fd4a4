#include "QorAllocator.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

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

// Blocks whose size is given back with them: one pool per 16-byte size class, cut from
// slabs of kSlabBytes aligned to their size, so that a block finds its slab's header by its
// address alone. Components and ties are made and dropped by the thousand in a few sizes; a
// block from here costs no search, no header of its own and no rounding beyond 16 bytes.
// Each slab keeps the blocks given back to it; a slab whose blocks are all given back goes
// back where it came from (but for the class's current one), and so does a piece of slabs
// once all of its slabs are back, so that memory taken by a big walk is the system's again
// once it is over.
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
constexpr std::size_t kSlabsPerPiece = kPieceBytes / kSlabBytes;

struct FreeBlock {
  FreeBlock* next;
};
struct Piece;
// At the start of every slab; the blocks follow it.
struct alignas(16) Slab {
  FreeBlock* freed;  // blocks given back, for the next ones taken
  char* rest;        // the part never handed out yet
  Slab* older;       // the class's list of slabs with freed blocks, while listed
  Slab* newer;
  Piece* piece;        // null for a slab from the system allocator
  std::uint32_t live;  // blocks handed out and not given back
  bool listed;
};
constexpr std::size_t kSlabHeader = (sizeof(Slab) + 15) & ~std::size_t{15};
// At the start of every piece, in its first slab, which serves no blocks.
struct Piece {
  Piece* older;  // the pool's pieces
  Piece* newer;
  Slab* freeSlabs;         // slabs given back, linked through their `older`
  std::uint32_t cut = 1;   // slabs cut so far, the header's among them
  std::uint32_t used = 0;  // slabs serving blocks
};
struct SizeClass {
  Slab* current = nullptr;  // where blocks are taken first
  Slab* partial = nullptr;  // other slabs with blocks given back, newest first
};
struct Pool {
  SizeClass classes[kPoolMax / kPoolGrain];
  std::size_t heapSlabBytes = 0;  // slabs from the system allocator, all told
  Piece* pieces = nullptr;        // newest first
  Piece* sparePiece = nullptr;    // one whole piece kept back, so a walk that comes and goes
                                  // does not map and unmap a piece each time
  std::atomic<std::size_t> mappedBytes{0};  // the pieces, read from any thread
  std::mutex lock;                          // taken only once the process has more than one thread
};
constinit Pool pool;
std::atomic<bool> failMapping{false};

Slab* SlabOf(void* block) {
  return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(kSlabBytes - 1));
}

void CountMapped(long step) {
  pool.mappedBytes.store(pool.mappedBytes.load(std::memory_order_relaxed) + step * kPieceBytes,
                         std::memory_order_relaxed);
}

// A new piece of kPieceBytes aligned to its size, or null when the system maps none (then
// the slabs come from the system allocator again).
Piece* MapPiece() {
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
  CountMapped(1);
  return new (reinterpret_cast<void*>(piece)) Piece();
}

void LinkPiece(Piece* piece) {
  piece->older = nullptr;
  piece->newer = nullptr;
  piece->older = pool.pieces;
  if (pool.pieces) pool.pieces->newer = piece;
  pool.pieces = piece;
}

void UnlinkPiece(Piece* piece) {
  (piece->newer ? piece->newer->older : pool.pieces) = piece->older;
  if (piece->older) piece->older->newer = piece->newer;
}

// A slab from a piece with room, mapping a new one when none has; null when the system maps
// none.
char* SlabFromPieces() {
  Piece* piece = pool.pieces;
  while (piece && !piece->freeSlabs && piece->cut == kSlabsPerPiece) piece = piece->older;
  if (!piece) {
    piece = std::exchange(pool.sparePiece, nullptr);
    if (!piece) piece = MapPiece();
    if (!piece) return nullptr;
    LinkPiece(piece);
  }
  ++piece->used;
  if (Slab* slab = piece->freeSlabs) {
    piece->freeSlabs = slab->older;
    return reinterpret_cast<char*>(slab);
  }
  return reinterpret_cast<char*>(piece) + kSlabBytes * piece->cut++;
}

// A new slab, empty, with its header set; null when the system has no memory.
Slab* NewSlab() {
  char* memory = nullptr;
  Piece* piece = nullptr;
  if (pool.heapSlabBytes >= kMappedFrom) {
    memory = SlabFromPieces();
    if (memory) {
      piece =
          reinterpret_cast<Piece*>(reinterpret_cast<std::uintptr_t>(memory) & ~(kPieceBytes - 1));
    } else {
      // The system maps no more for now: the next megabyte of slabs comes from the heap
      // before a mapping is asked for again, rather than one refused call per slab.
      pool.heapSlabBytes = 0;
    }
  }
  if (!memory) {
    memory = static_cast<char*>(std::aligned_alloc(kSlabBytes, kSlabBytes));
    if (!memory) return nullptr;
    pool.heapSlabBytes += kSlabBytes;
  }
  return new (memory) Slab{nullptr, memory + kSlabHeader, nullptr, nullptr, piece, 0, false};
}

// Gives back a slab none of whose blocks is handed out: to its piece, and the piece to the
// system once none of its slabs serves (one whole piece is kept back for the next need).
void ReleaseSlab(Slab* slab) {
  Piece* piece = slab->piece;
  if (!piece) {
    std::free(slab);
    return;
  }
  slab->older = piece->freeSlabs;
  piece->freeSlabs = slab;
  if (--piece->used > 0) return;
  UnlinkPiece(piece);
  if (!pool.sparePiece) {
    *piece = Piece();
    pool.sparePiece = piece;
    return;
  }
  munmap(piece, kPieceBytes);
  CountMapped(-1);
}

void ListPartial(SizeClass& sizeClass, Slab* slab) {
  slab->listed = true;
  slab->older = sizeClass.partial;
  slab->newer = nullptr;
  if (sizeClass.partial) sizeClass.partial->newer = slab;
  sizeClass.partial = slab;
}

void UnlistPartial(SizeClass& sizeClass, Slab* slab) {
  slab->listed = false;
  (slab->newer ? slab->newer->older : sizeClass.partial) = slab->older;
  if (slab->older) slab->older->newer = slab->newer;
}

// The class's current slab has no block left: the newest slab with blocks given back takes
// its place, else a new one; then its first block. Null when the system has no memory.
[[gnu::noinline]] void* TakeFromOtherSlab(SizeClass& sizeClass, std::size_t slot) {
  Slab* slab = sizeClass.partial;
  if (slab) {
    UnlistPartial(sizeClass, slab);
  } else {
    slab = NewSlab();
    if (!slab) return nullptr;
  }
  // The old current slab is full; the first block given back to it lists it.
  sizeClass.current = slab;
  ++slab->live;
  if (FreeBlock* block = slab->freed) {
    slab->freed = block->next;
    return block;
  }
  void* block = slab->rest;
  slab->rest += slot;
  return block;
}

[[gnu::always_inline]] inline void* TakePooled(SizeClass& sizeClass, std::size_t slot) {
  if (Slab* slab = sizeClass.current) [[likely]] {
    if (FreeBlock* block = slab->freed) {
      slab->freed = block->next;
      ++slab->live;
      return block;
    }
    if (static_cast<std::size_t>(reinterpret_cast<char*>(slab) + kSlabBytes - slab->rest) >= slot) {
      void* block = slab->rest;
      slab->rest += slot;
      ++slab->live;
      return block;
    }
  }
  return TakeFromOtherSlab(sizeClass, slot);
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

// A slab other than the current one whose first block comes back joins the class's list;
// one whose last block comes back goes.
[[gnu::noinline]] void GaveToOtherSlab(SizeClass& sizeClass, Slab* slab) {
  if (slab->live == 0) {
    if (slab->listed) UnlistPartial(sizeClass, slab);
    ReleaseSlab(slab);
  } else if (!slab->listed) {
    ListPartial(sizeClass, slab);
  }
}

[[gnu::always_inline]] inline void GivePooled(SizeClass& sizeClass, void* block) {
  Slab* slab = SlabOf(block);
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = slab->freed;
  slab->freed = freed;
  --slab->live;
  if (slab != sizeClass.current && (slab->live == 0 || !slab->listed)) [[unlikely]]
    GaveToOtherSlab(sizeClass, slab);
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
