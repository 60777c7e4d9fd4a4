#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "QorAllocator.h"
#include "QorGrowingArray.h"
#include "QorTestHooks.h"

namespace {

using Array = QorGrowingArray<std::uint32_t>;

std::uint32_t ValueAt(std::size_t i) { return static_cast<std::uint32_t>(i * 2654435761u + 7); }

// Whether `array` holds exactly ValueAt(0) ... ValueAt(count - 1).
::testing::AssertionResult HoldsValues(const Array& array, std::size_t count) {
  if (array.size() != count) return ::testing::AssertionFailure() << "size " << array.size();
  for (std::size_t i = 0; i < count; ++i)
    if (array[i] != ValueAt(i)) return ::testing::AssertionFailure() << "value " << i;
  return ::testing::AssertionSuccess();
}

class GrowingArrayGrowth : public ::testing::TestWithParam<std::size_t> {};

// Growth keeps every value, in small blocks and in ones the system allocator maps on their
// own; a value of the array itself appended when it is full is appended as it was.
TEST_P(GrowingArrayGrowth, KeepsTheValues) {
  const std::size_t count = GetParam();
  Array array;
  for (std::size_t i = 0; i < count; ++i) {
    array.push_back(ValueAt(i));
    ASSERT_GE(array.capacity(), array.size());
  }
  EXPECT_TRUE(HoldsValues(array, count));
  while (array.size() < array.capacity()) array.push_back(0);
  const std::size_t full = array.size();
  array.push_back(array[0]);
  EXPECT_EQ(array[full], ValueAt(0));
  array.pop_back();
  while (array.size() > count) array.pop_back();
  EXPECT_TRUE(HoldsValues(array, count));
}

INSTANTIATE_TEST_SUITE_P(Counts, GrowingArrayGrowth, ::testing::Values(1, 8, 9, 1000, 300000));

// Room that cannot be had throws and changes nothing; room reserved takes no memory later.
TEST(GrowingArray, ReserveFailsWithoutAChangeAndHoldsItsRoom) {
  Array array;
  for (std::size_t i = 0; i < 20; ++i) array.push_back(ValueAt(i));
  const std::uint32_t* block = array.data();
  const std::size_t room = array.capacity();
  EXPECT_THROW(array.reserve(std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
  EXPECT_EQ(array.data(), block);
  EXPECT_EQ(array.capacity(), room);
  EXPECT_TRUE(HoldsValues(array, 20));

  array.reserve(5000);
  EXPECT_GE(array.capacity(), 5000u);
  EXPECT_TRUE(HoldsValues(array, 20));
  block = array.data();
  for (std::size_t i = 20; i < 5000; ++i) array.push_back(ValueAt(i));
  EXPECT_EQ(array.data(), block);
  EXPECT_TRUE(HoldsValues(array, 5000));
}

// Assign fills exactly the room it asks for, growing or shrinking (no block for none).
// Clear keeps the room, as std::vector does.
TEST(GrowingArray, AssignTakesExactlyItsRoomAndClearKeepsIt) {
  Array array;
  for (const std::size_t count : {16u, 300000u, 64u, 0u, 32u}) {
    SCOPED_TRACE(count);
    array.assign(count, 0xFFFFFFFFu);
    EXPECT_EQ(array.size(), count);
    EXPECT_EQ(array.capacity(), count);
    EXPECT_EQ(array.data() == nullptr, count == 0);
    std::size_t others = 0;
    for (std::uint32_t value : array) others += value != 0xFFFFFFFFu;
    EXPECT_EQ(others, 0u);
  }
  array.clear();
  EXPECT_TRUE(array.empty());
  EXPECT_EQ(array.capacity(), 32u);

  // A value of the array itself, while the block it lies in moves.
  array.assign(32, 7u);
  array.assign(300000, array[0]);
  std::size_t others = 0;
  for (std::uint32_t value : array) others += value != 7u;
  EXPECT_EQ(others, 0u);
}

// A growth the allocator refuses throws and changes nothing, from a block of its lists to a
// larger one, to one of the system allocator's, and between two of those (resized there);
// the array grows again once memory is there.
TEST(GrowingArray, ARefusedGrowthThrowsAndKeepsTheValues) {
  for (const std::size_t full : {8u, 64u, 128u, 1024u, 65536u}) {
    SCOPED_TRACE(full);
    Array array;
    array.reserve(full);
    for (std::size_t i = 0; i < full; ++i) array.push_back(ValueAt(i));
    ASSERT_EQ(array.capacity(), full);
    const std::uint32_t* block = array.data();
    QorFailNthAllocation(1);
    EXPECT_THROW(array.push_back(0), std::bad_alloc);
    QorFailNthAllocation(0);
    EXPECT_EQ(array.data(), block);
    EXPECT_EQ(array.capacity(), full);
    EXPECT_TRUE(HoldsValues(array, full));
    array.push_back(ValueAt(full));
    EXPECT_TRUE(HoldsValues(array, full + 1));
  }
}

// Its blocks are the framework allocator's, and all go back.
TEST(GrowingArray, TakesItsBlocksFromTheFrameworkAllocatorAndGivesThemBack) {
  const long live = QorLiveAllocationCount();
  {
    Array small;
    small.push_back(1);
    Array large;
    large.assign(300000, 2);
    EXPECT_EQ(QorLiveAllocationCount(), live + 2);
  }
  EXPECT_EQ(QorLiveAllocationCount(), live);
}

// Swapping or moving hands the block over whole; the one left behind is empty.
TEST(GrowingArray, MovesAndSwapsHandTheBlockOver) {
  Array first;
  for (std::size_t i = 0; i < 100; ++i) first.push_back(ValueAt(i));
  const std::uint32_t* block = first.data();
  Array second;
  second.push_back(1);
  first.swap(second);
  EXPECT_EQ(second.data(), block);
  EXPECT_TRUE(HoldsValues(second, 100));
  EXPECT_EQ(first.size(), 1u);
  Array moved(std::move(second));
  EXPECT_EQ(moved.data(), block);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(second.data(), nullptr);
  first = std::move(moved);
  EXPECT_EQ(first.data(), block);
  EXPECT_TRUE(HoldsValues(first, 100));
}

}  // namespace
