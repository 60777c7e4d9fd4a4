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
// of them. A block from one pair
// goes back through the same pair, with the size it was asked for.
QOR_PLATFORM_API void* QorAllocateSized(std::size_t size) noexcept;
QOR_PLATFORM_API void QorDeallocateSized(void* block, std::size_t size) noexcept;

// Number of allocations made through QorAllocate since the process started.
QOR_PLATFORM_API long QorAllocationCount() noexcept;
// Number of blocks allocated through QorAllocate and not yet freed.
QOR_PLATFORM_API long QorLiveAllocationCount() noexcept;
