#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "QorAllocator.h"
#include "QorFreshProcess.h"
#include "QorTestHooks.h"

// The pool is off in the address sanitizer's build: every block comes from the system
// allocator there.
#if defined(__SANITIZE_ADDRESS__)
#define QOR_TEST_POOLED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_TEST_POOLED 0
#endif
#endif
#ifndef QOR_TEST_POOLED
#define QOR_TEST_POOLED 1
#endif

namespace {

// The two ways to a block: with its size given back (QorAllocateSized), or without.
struct Blocks {
  void* (*take)(std::size_t);
  void (*give)(void*, std::size_t);
};
void GiveUnsized(void* block, std::size_t) { QorDeallocate(block); }
const Blocks kSized{&QorAllocateSized, &QorDeallocateSized};
const Blocks kUnsized{&QorAllocate, &GiveUnsized};

// Live blocks of `size` bytes, the i-th filled with i & 0xFF: none overlaps another and each
// still holds what was written into it.
void ExpectDistinctAndIntact(const std::vector<unsigned char*>& blocks, std::size_t size) {
  std::vector<unsigned char*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  std::size_t overlapping = 0;
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (static_cast<std::size_t>(sorted[i] - sorted[i - 1]) < size) ++overlapping;
  EXPECT_EQ(overlapping, 0u);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const unsigned char expected = i & 0xFF;
    if (!std::all_of(blocks[i], blocks[i] + size,
                     [expected](unsigned char byte) { return byte == expected; }))
      ++changed;
  }
  EXPECT_EQ(changed, 0u);
}

class SizedBlocks : public ::testing::TestWithParam<std::size_t> {};

// Many live blocks of one size: each aligned for any object, none overlapping another, each
// keeping what was written into it; all counted, and given back.
TEST_P(SizedBlocks, AreDistinctAlignedAndCounted) {
  const std::size_t size = GetParam();
  for (const Blocks& way : {kSized, kUnsized}) {
    const long live = QorLiveAllocationCount();
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 3000; ++i) {
      auto* block = static_cast<unsigned char*>(way.take(size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
      std::memset(block, i & 0xFF, size);
      blocks.push_back(block);
    }
    EXPECT_EQ(QorLiveAllocationCount(), live + 3000);
    ExpectDistinctAndIntact(blocks, size);
    for (unsigned char* block : blocks) way.give(block, size);
    EXPECT_EQ(QorLiveAllocationCount(), live);
  }
}

// Blocks given back are used again: making and dropping objects of a size for ever does not
// grow the heap.
TEST_P(SizedBlocks, GivenBackAreUsedAgain) {
  const std::size_t size = GetParam();
  for (const Blocks& way : {kSized, kUnsized}) {
    auto churn = [size, &way] {
      std::vector<void*> blocks(200);
      for (void*& block : blocks) block = way.take(size);
      for (void* block : blocks) way.give(block, size);
    };
    churn();
    const std::size_t heap = mallinfo2().uordblks;
    for (int round = 0; round < 200; ++round) churn();
    EXPECT_LE(mallinfo2().uordblks, heap + 4096);
  }
}

// Zero, the pooled sizes at their class edges, and sizes beyond the pool.
INSTANTIATE_TEST_SUITE_P(Sizes, SizedBlocks,
                         ::testing::Values(0, 1, 15, 16, 17, 80, 120, 511, 512, 513, 5000));

TEST(SizedBlocksFailure, TheInjectedFailureReachesThemAndChangesNothing) {
  for (const Blocks& way : {kSized, kUnsized}) {
    for (std::size_t size : {24u, 4000u}) {
      const long live = QorLiveAllocationCount();
      QorFailNthAllocation(2);
      void* first = way.take(size);
      EXPECT_NE(first, nullptr);
      EXPECT_EQ(way.take(size), nullptr);
      EXPECT_EQ(QorLiveAllocationCount(), live + 1);
      void* third = way.take(size);
      EXPECT_NE(third, nullptr);
      way.give(first, size);
      way.give(third, size);
      way.give(nullptr, size);
      EXPECT_EQ(QorLiveAllocationCount(), live);
    }
  }
}

// A resized block keeps its first bytes, goes back once at its new size, and a shrink is
// not failed by the injected failure, which only a growth meets.
struct ResizeCase {
  std::size_t from;
  std::size_t to;
};

class SizedBlocksResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(SizedBlocksResize, KeepsTheBytesAndFailsOnlyAGrowth) {
  const ResizeCase& c = GetParam();
  for (const bool inject : {false, true}) {
    SCOPED_TRACE(inject ? "with a failure injected" : "without failures");
    const long live = QorLiveAllocationCount();
    auto* block = static_cast<unsigned char*>(QorAllocateSized(c.from));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < c.from; ++i) block[i] = static_cast<unsigned char>(i * 5 + 3);
    if (inject) QorFailNthAllocation(1);
    auto* resized = static_cast<unsigned char*>(QorResizeSized(block, c.from, c.to));
    QorFailNthAllocation(0);
    const bool grows = c.to > c.from;
    ASSERT_EQ(resized == nullptr, inject && grows);
    const std::size_t size = resized ? c.to : c.from;
    if (!resized) resized = block;
    for (std::size_t i = 0; i < std::min(c.from, c.to); ++i)
      ASSERT_EQ(resized[i], static_cast<unsigned char>(i * 5 + 3)) << "byte " << i;
    EXPECT_EQ(QorLiveAllocationCount(), live + 1);
    QorDeallocateSized(resized, size);
    EXPECT_EQ(QorLiveAllocationCount(), live);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizedBlocksResize,
                         ::testing::Values(ResizeCase{40, 33}, ResizeCase{40, 24},
                                           ResizeCase{24, 40}, ResizeCase{600, 40},
                                           ResizeCase{40, 600}, ResizeCase{5000, 600},
                                           ResizeCase{600, 5000}));

// A large pool cuts its slabs from pieces of 2 MiB it maps itself, counted whole; where the
// system maps none, the system allocator serves the slabs and no piece is counted. Either
// way every block is distinct, keeps what was written into it and is counted.
TEST(SizedBlocksLargePool, ComeFromMappedPiecesOrTheHeap) {
  constexpr std::size_t kPiece = 2u << 20;
  constexpr int kCount = 100000;  // several pieces' worth, past what freed lists hold
  // Without mapping first: the slabs that the other round gives back would serve it.
  for (const bool mapping : {false, true}) {
    SCOPED_TRACE(mapping ? "mapping" : "no mapping");
    // A size class of its own per round, so that the first round's freed blocks serve none.
    const std::size_t size = mapping ? 40 : 72;
    QorFailPoolMappingForTest(!mapping);
    const long live = QorLiveAllocationCount();
    const std::size_t mapped = QorPoolMappedBytes();
    [[maybe_unused]] const std::size_t heap = mallinfo2().uordblks;
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < kCount; ++i) {
      auto* block = static_cast<unsigned char*>(QorAllocateSized(size));
      ASSERT_NE(block, nullptr);
      std::memset(block, i & 0xFF, size);
      blocks.push_back(block);
    }
    const std::size_t grown = QorPoolMappedBytes() - mapped;
    QorFailPoolMappingForTest(false);
    EXPECT_EQ(grown % kPiece, 0u);
    // The pieces hold the blocks (of their 16-byte class) and at most the current piece's
    // rest besides.
    EXPECT_LE(grown, kCount * ((size + 15) / 16 * 16) + kPiece);
#if QOR_TEST_POOLED
    if (mapping) {
      EXPECT_GT(grown, 0u);
    } else {
      EXPECT_EQ(grown, 0u);
      EXPECT_GE(mallinfo2().uordblks - heap, kCount * size - kPiece);
    }
#endif
    EXPECT_EQ(QorLiveAllocationCount(), live + kCount);
    ExpectDistinctAndIntact(blocks, size);
    for (unsigned char* block : blocks) QorDeallocateSized(block, size);
    EXPECT_EQ(QorLiveAllocationCount(), live);
  }
}

// Slabs whose blocks all came back go back to their pieces, and pieces whose slabs all came
// back go back to the system but one kept for the next need: memory falls after a big walk.
// Measured in a process of its own, as the tests before may have left pieces to reuse.
TEST(SizedBlocksLargePool, GiveEmptyPiecesBack) {
  QorRunInAFreshProcess([] {
    constexpr std::size_t kPiece = 2u << 20;
    constexpr std::size_t kSize = 40;
    constexpr int kCount = 300000;  // about seven pieces' worth
    const std::size_t before = QorPoolMappedBytes();
    std::vector<void*> blocks;
    for (int i = 0; i < kCount; ++i) blocks.push_back(QorAllocateSized(kSize));
    ASSERT_EQ(std::count(blocks.begin(), blocks.end(), nullptr), 0);
    [[maybe_unused]] const std::size_t grown = QorPoolMappedBytes();
#if QOR_TEST_POOLED
    ASSERT_GE(grown - before, 6 * kPiece);
#endif
    // The older two thirds back: the pieces that served only them go.
    for (int i = 0; i < kCount * 2 / 3; ++i) QorDeallocateSized(blocks[i], kSize);
    const std::size_t third = QorPoolMappedBytes();
#if QOR_TEST_POOLED
    EXPECT_LE(third, grown - 3 * kPiece);
#endif
    // Blocks taken now reuse what is left before any piece is mapped again.
    std::vector<void*> again;
    for (int i = 0; i < 10000; ++i) again.push_back(QorAllocateSized(kSize));
    EXPECT_LE(QorPoolMappedBytes(), third + kPiece);
    for (void* block : again) QorDeallocateSized(block, kSize);
    for (int i = kCount * 2 / 3; i < kCount; ++i) QorDeallocateSized(blocks[i], kSize);
    EXPECT_LE(QorPoolMappedBytes(), before + 2 * kPiece);
  });
}

// A process with a few thousand small objects maps no piece: its slabs come from the system
// allocator as they are needed. Checked in a process of its own (the death test's style
// that starts the program afresh), since any test before may have grown the pool.
TEST(SizedBlocksSmallPool, MapsNoPiece) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool taken = true;
        for (int i = 0; i < 4000; ++i) taken = QorAllocateSized(48 + (i % 4) * 40) && taken;
        std::_Exit(taken && QorPoolMappedBytes() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Threads making and dropping blocks of shared sizes at once, each checking that no other
// wrote into a block it holds.
TEST(SizedBlocksThreads, ShareThePoolSafely) {
  const long live = QorLiveAllocationCount();
  // Half of the threads take their blocks without giving the size back.
  auto work = [](int seed) {
    const Blocks& way = seed % 2 ? kSized : kUnsized;
    bool intact = true;
    std::vector<std::pair<unsigned char*, std::size_t>> held;
    for (int i = 0; i < 20000; ++i) {
      const std::size_t size = 16 + static_cast<std::size_t>((i * 7 + seed) % 5) * 24;
      auto* block = static_cast<unsigned char*>(way.take(size));
      if (!block) return false;
      std::memset(block, seed, size);
      held.emplace_back(block, size);
      if (held.size() > 64 || i % 3 == 0) {
        auto [old, oldSize] = held.front();
        held.erase(held.begin());
        intact = intact && std::all_of(old, old + oldSize, [seed](unsigned char byte) {
                   return byte == static_cast<unsigned char>(seed);
                 });
        way.give(old, oldSize);
      }
    }
    for (auto [block, size] : held) way.give(block, size);
    return intact;
  };
  bool results[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { results[t] = work(t + 1); });
  for (std::thread& thread : threads) thread.join();
  for (bool intact : results) EXPECT_TRUE(intact);
  EXPECT_EQ(QorLiveAllocationCount(), live);
}

}  // namespace
