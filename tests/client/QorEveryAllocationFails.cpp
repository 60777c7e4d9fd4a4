// The allocation-failure sweeps of this program reach the standard allocator too: the global
// operator new takes its memory from the framework's allocator, so the n-th allocation of
// any kind fails when the fault injection says so, and what the module catches as
// std::bad_alloc runs. Only this test program replaces the operator; the libraries keep theirs.
#include <cstdlib>
#include <new>

#include "QorAllocator.h"

namespace {
void* Allocate(std::size_t size) {
  void* block = QorAllocate(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  // Over-aligned blocks are rare and left to the C library: not counted, never failed.
  const auto align = static_cast<std::size_t>(alignment);
  void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (!block) throw std::bad_alloc();
  return block;
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return QorAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return QorAllocate(size); }
void operator delete(void* block) noexcept { QorDeallocate(block); }
void operator delete[](void* block) noexcept { QorDeallocate(block); }
void operator delete(void* block, std::size_t) noexcept { QorDeallocate(block); }
void operator delete[](void* block, std::size_t) noexcept { QorDeallocate(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { QorDeallocate(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { QorDeallocate(block); }

void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
