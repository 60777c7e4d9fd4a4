// Whole blocks of plainly valid text converted with the machine's vector instructions, for
// the conversions of QorUnicodeString.cpp; the exact code there takes whatever they leave.
#pragma once

#include <cstddef>

// Converts UTF-8 from `at` into `out` (advanced past the units written), block by block while
// each block is plainly valid; returns where it stopped, a character boundary. `at` is 0 or
// a place where the exact decoder stopped at a byte that is no continuation byte. It stops
// well before the end of the bytes: the last 32 are always left.
using QorWidenBlocksFunction = std::size_t (*)(const unsigned char* bytes, std::size_t length,
                                               std::size_t at, char16_t*& out);

// Converts UTF-16 from `at` (0 or a character boundary) into `out` (advanced past the bytes
// written), block by block while each block is plain (no lone surrogate, so no escaped byte)
// and `end - out` leaves room for one; returns where it stopped, never inside a surrogate
// pair.
using QorNarrowBlocksFunction = std::size_t (*)(const char16_t* text, std::size_t length,
                                                std::size_t at, char*& out, const char* end);

// The fastest the machine has, chosen when the library loads; null where it has none (the
// conversions then take their own SSE2 or scalar code).
extern QorWidenBlocksFunction gQorWidenBlocks;
extern QorNarrowBlocksFunction gQorNarrowBlocks;

// The levels of instruction sets: 0 none, 1 SSE4.1, 2 AVX2 (each with POPCNT).
inline bool QorMachineHasBlocks(int level) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("popcnt")) return false;
  if (level == 1) return __builtin_cpu_supports("sse4.1");
  if (level == 2) return __builtin_cpu_supports("avx2");
#endif
  return false;
}

inline int QorBestBlocksLevel() {
  return QorMachineHasBlocks(2) ? 2 : QorMachineHasBlocks(1) ? 1 : 0;
}

template <class Function>
Function QorBlocksOfLevel(int level, Function sse41, Function avx2) {
  return !QorMachineHasBlocks(level) ? nullptr : level == 1 ? sse41 : avx2;
}

// The conversions of one level; null for level 0 and where the machine lacks the level.
QorWidenBlocksFunction QorWidenBlocksAt(int level);
QorNarrowBlocksFunction QorNarrowBlocksAt(int level);
