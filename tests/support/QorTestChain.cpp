/*
 * Runs a function on a thread with a chosen stack size and waits for it, and builds a deep
 * directory chain level by level through directory descriptors.
 */
#include "QorTestChain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

void QorOnSmallStack(const std::function<void()>& body, std::size_t stackBytes) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // `body` is passed by address; the join below keeps this call, and so the reference, alive until
  // the thread is done.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
            0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

void QorMakeTestChain(const std::string& top, int levels, const std::string& leaf) {
  constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(top.c_str(), kDirectoryFlags);
  ASSERT_GE(fd, 0);
  // Each name is resolved against the current level's descriptor, so no path grows with the depth.
  // With levels = 2 the leaf lands in top/d/d, with 0 in top itself; a "d" that already exists
  // fails the test.
  for (int level = 0; level < levels; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << "level " << level;
    const int below = ::openat(fd, "d", kDirectoryFlags);
    ::close(fd);
    ASSERT_GE(below, 0) << "level " << level;
    fd = below;
  }
  const int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ::close(fd);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, leaf.data(), leaf.size()), static_cast<ssize_t>(leaf.size()));
  ::close(file);
}
