// Memory running out at any allocation of a late-bound request, as a script engine makes it:
// every call gives a result code, and once the client lets go nothing is left alive.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "QorAllocationSweep.h"
#include "QorAllocator.h"
#include "QorAutoRelease.h"
#include "QorBaseDispatch.h"
#include "QorDispatchCall.h"
#include "QorIAFileSystem.h"
#include "QorIAFileSystemImpl.h"
#include "QorTestFiles.h"
#include "QorTieRuntime.h"

namespace {

// The object a call returned, with a reference of the caller's own; null when it failed.
QorAutoRelease<QorBaseUnknown> Call(QorBaseUnknown* target, const char* name, WORD flags,
                                    QorTestArguments& arguments) {
  QorAutoRelease<QorBaseUnknown> result;
  if (!target) return result;
  std::string member;
  try {
    member = name;
  } catch (const std::bad_alloc&) {
    return result;
  }
  QorTestOutcome outcome;
  QorTestInvoke(target, member, flags, arguments, outcome);
  if (outcome.rc < 0) return result;
  QorBaseUnknown* object = nullptr;
  if (outcome.result.vt == VT_DISPATCH) object = outcome.result.pdispVal;
  if (outcome.result.vt == VT_UNKNOWN) object = outcome.result.punkVal;
  if (object) {
    object->AddRef();
    result.reset(object);
  }
  return result;
}

bool Request(const QorTempDirectory& dir) {
  QorAutoRelease<QorIAFileSystem> fs;
  if (QorIAFileSystemImpl::CreateFileSystem(fs.out()) < 0) return false;
  QorTestArguments path, none, first, mode, none2;
  // The request's inputs; making them is the test's own work, which may fail as well.
  try {
    path.Text(dir.Path());
    first.Int(1);
    mode.Text("ForReading");
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto folder = Call(fs.get(), "getfolder", DISPATCH_METHOD, path);
  auto files = Call(folder.get(), "Files", DISPATCH_PROPERTYGET, none);
  auto file = Call(files.get(), "Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, first);
  auto stream = Call(file.get(), "OpenAsTextStream", DISPATCH_METHOD, mode);
  if (!stream) return false;
  QorTestOutcome line;
  QorTestInvoke(stream.get(), "ReadLine", DISPATCH_METHOD, none2, line);
  if (line.rc < 0) return false;
  try {
    return QorTestText(line.result) == "only line";
  } catch (const std::bad_alloc&) {
    return false;
  }
}

TEST(DispatchFailureSweep, EveryAllocationOfALateBoundRequestMayFail) {
  QorTempDirectory dir;
  QorWriteTestFile(dir.Child("a.txt"), "only line\n");
  ASSERT_TRUE(Request(dir));
  const long baseline = QorLiveAllocationCount();
  EXPECT_GT(QorSweepAllocationFailures([&] { return Request(dir); }, 0), 10);
  EXPECT_TRUE(Request(dir));
  EXPECT_EQ(QorLiveAllocationCount(), baseline);
}

}  // namespace
