// The framework's allocator. Components, ties, meta-classes, automation strings and the
// buffers whose failure the module provides for all go through QorAllocate, so that a
// test can make the n-th allocation from now on fail and watch the failure path run.
#pragma once

#include <cstddef>

#include "QorExport.h"

// Returns null when the memory cannot be had (or when fault injection says so). A small block
// comes from the lists of freed blocks below, with a word in front of it that tells its list.
QOR_PLATFORM_API void* QorAllocate(std::size_t size) noexcept;
QOR_PLATFORM_API void QorDeallocate(void* block) noexcept;
// The same for a block whose size its owner gives back when it frees it (a class's sized
// delete): small ones come from lists of freed blocks of their size, with nothing in front
// of them. A block from one pair goes back through the same pair, with the size it was asked
// for.
QOR_PLATFORM_API void* QorAllocateSized(std::size_t size) noexcept;
QOR_PLATFORM_API void QorDeallocateSized(void* block, std::size_t size) noexcept;
// Gives a sized block of `oldSize` bytes the size `newSize` (both nonzero), its first bytes
// kept, and returns it: the block itself where both sizes take the same pooled block; the
// system allocator's block resized by realloc where both sizes are too large for the lists
// (a large block the system mapped on its own then moves by its pages, without a copy);
// else a new one, the old one given back. A shrink fails only when the system has no memory
// left at all (fault injection does not reach it), and then gives null only when the old
// block cannot serve at the new size; a growth that fails gives null and leaves the block as
// it was.
QOR_PLATFORM_API void* QorResizeSized(void* block, std::size_t oldSize,
                                      std::size_t newSize) noexcept;

// Number of allocations made through QorAllocate since the process started.
QOR_PLATFORM_API long QorAllocationCount() noexcept;
// Number of blocks allocated through QorAllocate and not yet freed.
QOR_PLATFORM_API long QorLiveAllocationCount() noexcept;
// Bytes of memory the framework's allocator has mapped for its blocks itself, which the
// system allocator's figures (mallinfo2) do not show: none in a small process.
QOR_PLATFORM_API std::size_t QorPoolMappedBytes() noexcept;
