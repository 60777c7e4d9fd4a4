// The host's Lua state on the framework's allocator: blocks keep their bytes when they change
// size, a growth that cannot be had leaves the block as it was, and a shrink never fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <lua.hpp>

#include "QorLuaState.h"
#include "QorTestHooks.h"

namespace {

struct Resize {
  std::size_t from;
  std::size_t to;
  bool fails;     // the block of the new size cannot be had
  bool expected;  // a block comes back
};

class LuaStateResize : public ::testing::TestWithParam<Resize> {};

TEST_P(LuaStateResize, KeepsTheBytesAndNeverFailsAShrink) {
  const Resize& resize = GetParam();
  lua_State* L = QorLuaNewState();
  ASSERT_NE(L, nullptr);
  void* data = nullptr;
  lua_Alloc allocate = lua_getallocf(L, &data);
  auto* block = static_cast<unsigned char*>(allocate(data, nullptr, LUA_TSTRING, resize.from));
  ASSERT_NE(block, nullptr);
  for (std::size_t i = 0; i < resize.from; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
  if (resize.fails) QorFailNthAllocation(1);
  auto* resized = static_cast<unsigned char*>(allocate(data, block, resize.from, resize.to));
  QorFailNthAllocation(0);
  ASSERT_EQ(resized != nullptr, resize.expected);
  // A failed growth leaves the old block as it was, with the old size.
  std::size_t size = resized ? resize.to : resize.from;
  if (!resized) resized = block;
  for (std::size_t i = 0; i < std::min(resize.from, resize.to); ++i)
    ASSERT_EQ(resized[i], static_cast<unsigned char>(i * 7 + 1)) << "byte " << i;
  EXPECT_EQ(allocate(data, resized, size, 0), nullptr);
  lua_close(L);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, LuaStateResize,
    ::testing::Values(Resize{40, 33, true, true}, Resize{40, 600, false, true},
                      Resize{600, 40, false, true}, Resize{40, 24, false, true},
                      Resize{24, 40, false, true}, Resize{600, 5000, false, true},
                      Resize{600, 40, true, true}, Resize{40, 24, true, true},
                      Resize{5000, 600, true, true}, Resize{40, 600, true, false},
                      Resize{24, 40, true, false}, Resize{600, 5000, true, false}));

}  // namespace
