// The script engine in process, with Lua's memory running out at each of its allocations in
// turn: every run ends in a Lua error or in success, never skips a C++ destructor (the
// sanitizer build reports what such a skip leaks) and gives every reference back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <lua.hpp>
#include <string>

#include "QorCallOnExit.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorLuaAutomation.h"
#include "QorTestFiles.h"
#include "QorTieRuntime.h"

namespace {

// Allocations that grow memory are counted; the one numbered `failAt` and every later one
// fail. Lua never asks to shrink in vain, so those always succeed.
struct LuaBudget {
  long failAt = -1;  // -1: never
  long made = 0;
  bool failed = false;
};

void* BudgetedAllocate(void* data, void* block, std::size_t oldSize, std::size_t newSize) {
  auto* budget = static_cast<LuaBudget*>(data);
  if (newSize == 0) {
    std::free(block);
    return nullptr;
  }
  if (!block || newSize > oldSize) {
    if (budget->failAt >= 0 && ++budget->made >= budget->failAt) {
      budget->failed = true;
      return nullptr;
    }
  }
  return std::realloc(block, newSize);
}

// Lua's memory runs out in turn at every allocation of a script that makes objects, strings
// (long enough to live on the heap), an enumeration and the error value of a failed call.
TEST(LuaAutomation, RunningOutOfLuaMemoryLeavesNothingAlive) {
  QorTempDirectory temp;
  const std::string folder = temp.Child("a-folder-with-a-long-enough-name");
  QorMakeTestDirectory(folder);
  QorWriteTestFile(folder + "/first-file-with-a-long-name.txt", "a first line that is long\n");
  QorWriteTestFile(folder + "/second-file-with-a-long-name.txt", "x");
  const std::string script = R"lua(local folder = FileSystem:GetFolder(...)
local seen = {}
for file in each(folder.Files) do seen[#seen + 1] = file.Path .. file.Name end
local stream = folder.Files[1]:OpenAsTextStream("ForReading")
seen[#seen + 1] = stream:ReadLine()
stream:Close()
local ok, e = pcall(function() return FileSystem:GetFolder(folder.Path .. "/no such folder, long") end)
seen[#seen + 1] = tostring(e)
return #seen)lua";
  int failedRuns = 0;
  for (long n = 1; n < 20000; ++n) {
    LuaBudget budget;
    lua_State* L = lua_newstate(&BudgetedAllocate, &budget);
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    QorLuaOpenAutomation(L);
    QorIAFileSystem* fs = nullptr;
    ASSERT_EQ(QorIAFileSystemImpl::CreateFileSystem(fs), S_OK);
    QorLuaPushObject(L, fs);
    lua_setglobal(L, "FileSystem");
    ASSERT_EQ(luaL_loadstring(L, script.c_str()), LUA_OK);
    lua_pushstring(L, folder.c_str());
    budget.failAt = n;
    const int status = lua_pcall(L, 1, 1, 0);
    budget.failAt = -1;
    if (status == LUA_OK) {
      EXPECT_EQ(lua_tointeger(L, -1), 4);
    } else {
      ++failedRuns;
      EXPECT_TRUE(budget.failed) << n << ": " << lua_tostring(L, -1);
    }
    lua_close(L);
    QorRunExitFunctions();
    EXPECT_EQ(QorLiveTieCount(), 0) << "Lua's allocation " << n << " failed";
    if (!budget.failed) break;
  }
  EXPECT_GT(failedRuns, 10);
}

}  // namespace
