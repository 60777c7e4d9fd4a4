// Hooks with which tests steer the platform library. Exported by the library, declared
// here only: this header is never installed, so clients of the module do not see them.
#pragma once

#include <cstddef>

#include "QorExport.h"
#include "QorSystem.h"

class QorMetaClass;

// FailNthAllocation(n) with n >= 1 makes the n-th allocation through QorAllocate counted
// from now fail (and only that one); 0 switches the injection off.
QOR_PLATFORM_API void QorFailNthAllocation(long n) noexcept;
// While `fail` holds, the framework allocator's pool maps no new piece of its own, as where
// the system refuses the mapping: its slabs come from the system allocator.
QOR_PLATFORM_API void QorFailPoolMappingForTest(bool fail) noexcept;
// The record and the return code that QorGetQorIALevelInfo hands out from now on.
QOR_PLATFORM_API void QorSetQorIALevelInfoForTest(const QorIALevelInfo& level, int result);
// Makes QorScriptEnvironment report another file separator (null restores the native one),
// so that a test runs code as it would run where the backslash is the native separator.
QOR_PLATFORM_API void QorSetSlashForTest(const char* slash);
// Makes the next rename of QorReplaceFileContents fail with errno `error` (0: none), so that
// a test sees a commit fail at its last step.
QOR_PLATFORM_API void QorFailNextReplaceForTest(int error);
// Makes an update of a file's contents wait `milliseconds` at most for another process's lock
// (0 restores the usual wait).
QOR_PLATFORM_API void QorSetLockWaitForTest(int milliseconds);
// Makes the next close of a descriptor the library owns report errno `error` (0: none) once
// the descriptor is closed, as Linux reports a close that a signal interrupted (EINTR).
QOR_PLATFORM_API void QorFailNextCloseForTest(int error);
// The longest line that reading a line gives before it fails with E_OUTOFMEMORY (0
// restores the library's own bound).
QOR_PLATFORM_API void QorSetLongestLineForTest(std::size_t bytes);
// Makes the n-th write (n >= 1, counted from now) of the library's own write loop fail with
// errno `error`, as a full disk fails it (ENOSPC); 0 switches it off. Writes of the text
// streams' stdio buffers are not counted.
QOR_PLATFORM_API void QorFailNthWriteForTest(long n, int error);
// Runs `hook` once, with the descriptor written to, just before the n-th write (n >= 1,
// counted from now) of the library's own write loop, so that a test looks at the disk while
// a file is being written; 0 switches it off. Counted as QorFailNthWriteForTest counts.
QOR_PLATFORM_API void QorBeforeNthWriteForTest(long n, void (*hook)(int fd));
// While `refuse` holds, a file replaced by a copy gets no temporary without a name
// (O_TMPFILE), as on a file system that lacks them: the named temporary is used instead.
QOR_PLATFORM_API void QorRefuseUnnamedTemporaryForTest(bool refuse);
// Runs `hook` once, just before the next open that may make a file (given the directory
// descriptor and the name that open is given), so that a test makes the file in between;
// null takes a pending hook away.
QOR_PLATFORM_API void QorBeforeNextCreateForTest(void (*hook)(int directoryFd, const char* name));
// The steps of the tree walks (copy and delete) at which a test may act as another process
// would: `directoryFd` is the level the walk is in.
enum QorTreeWalkStep : int {
  QOR_WALK_REOPEN,  // the level above, closed while the walk was deeper, is about to be
                    // opened again through ".." of `directoryFd`
  QOR_WALK_ENTER,   // the directory `name` in it is about to be opened
  QOR_WALK_REMOVE,  // the entry `name` in it is about to be removed
};
// Runs `hook` at every such step from now on (null: none).
QOR_PLATFORM_API void QorSetTreeWalkHookForTest(void (*hook)(QorTreeWalkStep step, int directoryFd,
                                                             const char* name));
// Makes the next open for writing fail with errno `error` (0: none) where it sets up its stream,
// after the file is opened (and, for "wx", made), as when the C library runs out of memory.
QOR_PLATFORM_API void QorFailNextStreamForTest(int error);
// Makes the search walk (QorFileTreeWalk) read a folder `entries` names at a time instead of
// its usual batch; 0 restores that.
QOR_PLATFORM_API void QorSetListingBatchForTest(std::size_t entries);
// While `refuse` holds, renames that must not replace find the no-replace flag refused, as on
// a file system without it, and take their fallback.
QOR_PLATFORM_API void QorRefuseNoReplaceRenameForTest(bool refuse);
// Makes the text conversions use the block conversion of one instruction set: 0 none (their
// own code alone), 1 SSE4.1, 2 AVX2; -1 restores the machine's best. False (and nothing
// changed) when the machine lacks the set.
QOR_PLATFORM_API bool QorSetTextBlocksForTest(int level);
// Take back a registration of QorRegisterSettingRepository or QorRegisterComponentClass
// (nothing when there is none), so that a test leaves the registrations as it found them.
QOR_PLATFORM_API void QorUnregisterSettingRepositoryForTest(const char* name);
QOR_PLATFORM_API void QorUnregisterComponentClassForTest(QorMetaClass* meta);
