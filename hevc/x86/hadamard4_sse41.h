// The 4x4 Hadamard sum the SSE4.1 satd kernel and the fused angular one share,
// of a residual held in two registers. Internal linkage: each kernel file
// compiles its own copy with its own flags.
#ifndef VORLAN_HEVC_X86_HADAMARD4_SSE41_H
#define VORLAN_HEVC_X86_HADAMARD4_SSE41_H

#include <smmintrin.h>

#include <initializer_list>

namespace vorlan::hevc {

namespace {

// Rows 0 and 1 of the residual in r01, rows 2 and 3 in r23; eight 16-bit
// lanes whose total is the sum of the magnitudes (at most 4080 a coefficient,
// no saturation). Both vertical stages between and across the two registers,
// the first horizontal one inside each row, and the last as
// |u + w| + |u - w| = 2 max(|u|, |w|): each pair of lanes holds its maximum
// twice. A lane is at most 2 x 2040, so the total of a block (at most 32640)
// stays within 16 bits too.
inline __m128i hadamard4_maxima(__m128i r01, __m128i r23) {
  const __m128i p = _mm_add_epi16(r01, r23), q = _mm_sub_epi16(r01, r23);  // rows 0 ± 2 | 1 ± 3
  const __m128i c = _mm_unpacklo_epi64(p, q), d = _mm_unpackhi_epi64(p, q);
  const __m128i half_signs = _mm_setr_epi16(1, 1, -1, -1, 1, 1, -1, -1);
  const __m128i swap_pairs = _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  __m128i maxima = _mm_setzero_si128();
  for (__m128i v : {_mm_add_epi16(c, d), _mm_sub_epi16(c, d)}) {
    // (x0, x1, x2, x3) to (x0 + x2, x1 + x3, x0 - x2, x1 - x3) in every row.
    v = _mm_add_epi16(_mm_sign_epi16(v, half_signs), _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m128i m = _mm_abs_epi16(v);
    maxima = _mm_add_epi16(maxima, _mm_max_epi16(m, _mm_shuffle_epi8(m, swap_pairs)));
  }
  return maxima;
}

inline uint32_t hadamard4_total(__m128i maxima) {
  __m128i v = _mm_madd_epi16(maxima, _mm_set1_epi16(1));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

}  // namespace

}  // namespace vorlan::hevc

#endif
