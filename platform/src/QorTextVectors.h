// The vector operations of the block conversions (QorWidenBlocks.cpp, QorNarrowBlocks.cpp),
// once for 128-bit registers (SSE4.1) and once for 256-bit ones (AVX2), so that a kernel is
// written once as a macro body over either. x86 only.
#pragma once

#include <immintrin.h>

#define QOR_KERNEL __attribute__((always_inline, target("sse4.1,popcnt"))) inline
#define QOR_KERNEL_AVX2 __attribute__((always_inline, target("avx2,popcnt"))) inline

struct QorVector128 {
  using Type = __m128i;
  QOR_KERNEL static __m128i Set8(int value) { return _mm_set1_epi8(static_cast<char>(value)); }
  QOR_KERNEL static __m128i Set16(int value) { return _mm_set1_epi16(static_cast<short>(value)); }
  // The same sixteen bytes in every 128-bit lane.
  QOR_KERNEL static __m128i Table(__m128i bytes) { return bytes; }
  QOR_KERNEL static __m128i And(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
  QOR_KERNEL static __m128i AndNot(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
  QOR_KERNEL static __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
  QOR_KERNEL static __m128i Xor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
  QOR_KERNEL static __m128i Add8(__m128i a, __m128i b) { return _mm_add_epi8(a, b); }
  QOR_KERNEL static __m128i Sub8(__m128i a, __m128i b) { return _mm_sub_epi8(a, b); }
  QOR_KERNEL static __m128i Add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
  QOR_KERNEL static __m128i SubSaturated8(__m128i a, __m128i b) { return _mm_subs_epu8(a, b); }
  QOR_KERNEL static __m128i Shl16(__m128i a, int bits) { return _mm_slli_epi16(a, bits); }
  QOR_KERNEL static __m128i Shr16(__m128i a, int bits) { return _mm_srli_epi16(a, bits); }
  // Signed byte comparisons.
  QOR_KERNEL static __m128i Less8(__m128i a, int value) { return _mm_cmpgt_epi8(Set8(value), a); }
  QOR_KERNEL static __m128i Equal8(__m128i a, __m128i b) { return _mm_cmpeq_epi8(a, b); }
  QOR_KERNEL static __m128i Blend(__m128i a, __m128i b, __m128i mask) {
    return _mm_blendv_epi8(a, b, mask);
  }
  // The same where the top bits of `mask` come from any value, not only from a comparison.
  // (GCC compares such a mask with zero first; the 128-bit form keeps the intrinsic all the
  // same, so that it takes the VEX encoding in code compiled for AVX2.)
  QOR_KERNEL static __m128i BlendTop(__m128i a, __m128i b, __m128i mask) {
    return _mm_blendv_epi8(a, b, mask);
  }
  QOR_KERNEL static __m128i Lookup(__m128i table, __m128i index) {
    return _mm_shuffle_epi8(table, index);
  }
  // The bytes `Bytes` places before those of `cur`, `prev` holding the ones before it.
  template <int Bytes>
  QOR_KERNEL static __m128i Before(__m128i cur, __m128i prev) {
    return _mm_alignr_epi8(cur, prev, 16 - Bytes);
  }
  QOR_KERNEL static bool Zero(__m128i a) { return _mm_testz_si128(a, a); }
};

struct QorVector256 {
  using Type = __m256i;
  QOR_KERNEL_AVX2 static __m256i Set8(int value) {
    return _mm256_set1_epi8(static_cast<char>(value));
  }
  QOR_KERNEL_AVX2 static __m256i Set16(int value) {
    return _mm256_set1_epi16(static_cast<short>(value));
  }
  QOR_KERNEL_AVX2 static __m256i Table(__m128i bytes) { return _mm256_broadcastsi128_si256(bytes); }
  QOR_KERNEL_AVX2 static __m256i And(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
  QOR_KERNEL_AVX2 static __m256i AndNot(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
  QOR_KERNEL_AVX2 static __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
  QOR_KERNEL_AVX2 static __m256i Xor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
  QOR_KERNEL_AVX2 static __m256i Add8(__m256i a, __m256i b) { return _mm256_add_epi8(a, b); }
  QOR_KERNEL_AVX2 static __m256i Sub8(__m256i a, __m256i b) { return _mm256_sub_epi8(a, b); }
  QOR_KERNEL_AVX2 static __m256i Add16(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
  QOR_KERNEL_AVX2 static __m256i SubSaturated8(__m256i a, __m256i b) {
    return _mm256_subs_epu8(a, b);
  }
  QOR_KERNEL_AVX2 static __m256i Shl16(__m256i a, int bits) { return _mm256_slli_epi16(a, bits); }
  QOR_KERNEL_AVX2 static __m256i Shr16(__m256i a, int bits) { return _mm256_srli_epi16(a, bits); }
  QOR_KERNEL_AVX2 static __m256i Less8(__m256i a, int value) {
    return _mm256_cmpgt_epi8(Set8(value), a);
  }
  QOR_KERNEL_AVX2 static __m256i Equal8(__m256i a, __m256i b) { return _mm256_cmpeq_epi8(a, b); }
  QOR_KERNEL_AVX2 static __m256i Blend(__m256i a, __m256i b, __m256i mask) {
    return _mm256_blendv_epi8(a, b, mask);
  }
  // Written out, so that the mask goes in as it is.
  QOR_KERNEL_AVX2 static __m256i BlendTop(__m256i a, __m256i b, __m256i mask) {
    __m256i out;
    asm("vpblendvb %3, %2, %1, %0" : "=x"(out) : "x"(a), "x"(b), "x"(mask));
    return out;
  }
  QOR_KERNEL_AVX2 static __m256i Lookup(__m256i table, __m256i index) {
    return _mm256_shuffle_epi8(table, index);
  }
  template <int Bytes>
  QOR_KERNEL_AVX2 static __m256i Before(__m256i cur, __m256i prev) {
    return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 16 - Bytes);
  }
  QOR_KERNEL_AVX2 static bool Zero(__m256i a) { return _mm256_testz_si256(a, a); }
};
