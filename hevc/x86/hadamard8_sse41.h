// The 8x8 Hadamard transform of 16-bit values held a row per register, what
// the SSE4.1 satd kernels and the fused angular one share. Internal linkage:
// each kernel file compiles its own copy with its own flags.
#ifndef VORLAN_HEVC_X86_HADAMARD8_SSE41_H
#define VORLAN_HEVC_X86_HADAMARD8_SSE41_H

#include <smmintrin.h>

#include "hevc/x86/sse41_transpose.h"

namespace vorlan::hevc {

namespace {

inline void butterfly(__m128i& u, __m128i& w) {
  const __m128i sum = _mm_add_epi16(u, w);
  w = _mm_sub_epi16(u, w);
  u = sum;
}

// The stage of stride S between the registers of a tile.
template <int S>
inline void stage(__m128i* r) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i)
    if (!(i & S)) butterfly(r[i], r[i + S]);
}

// The last two stages of an 8x8 block, between the registers of its
// transpose, and the sum of the magnitudes in 32-bit lanes. At most 16320 a
// coefficient: no saturation, and the last stage as 2 max(|u|, |w|) (each
// maximum at most 8160, four of them still 16-bit).
inline __m128i hadamard8_last_sums(__m128i* r) {
  stage<4>(r);
  stage<2>(r);
  __m128i maxima = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int j = 0; j < 8; j += 2)
    maxima = _mm_add_epi16(maxima, _mm_max_epi16(_mm_abs_epi16(r[j]), _mm_abs_epi16(r[j + 1])));
  return _mm_slli_epi32(_mm_madd_epi16(maxima, _mm_set1_epi16(1)), 1);
}

// The sum of the magnitudes of the transform of an 8x8 residual of 8-bit
// samples, a row per register (overwritten), in 32-bit lanes.
inline __m128i hadamard8_sums(__m128i* r) {
  stage<4>(r);
  stage<2>(r);
  stage<1>(r);
  transpose_8x8_registers(r);
  return hadamard8_last_sums(r);
}

}  // namespace

}  // namespace vorlan::hevc

#endif
