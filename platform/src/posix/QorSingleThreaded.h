// Whether the process runs a single thread: the system library's own locks are skipped
// then, and so are ours. A process never goes back to a single thread in a way that
// matters here: a thread is made only by a running one, after which this says false.
#pragma once

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
inline bool QorSingleThreaded() { return __libc_single_threaded != 0; }
#else
inline bool QorSingleThreaded() { return false; }
#endif
