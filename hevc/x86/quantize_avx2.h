// The AVX2 flat quantisation and dequantisation of sixteen values in a
// register, for their slots and the fused kernels. Internal linkage, as in
// avx2_common.h: only translation units built with -mavx2 include this.
#ifndef VORLAN_HEVC_X86_QUANTIZE_AVX2_H
#define VORLAN_HEVC_X86_QUANTIZE_AVX2_H

#include <immintrin.h>

namespace vorlan::hevc {

namespace {

// The levels of the coefficients c, their magnitudes ORed into coded. The
// magnitudes widen and pack within each lane, which keeps the values in order
// without a lane crossing.
inline __m256i quantize16(__m256i c, __m256i scale, __m256i offset, __m128i shift, __m256i& coded) {
  const __m256i magnitude = _mm256_abs_epi16(c);  // -32768 stays 0x8000, read unsigned below
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_srl_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_unpacklo_epi16(magnitude, zero), scale), offset), shift);
  const __m256i hi = _mm256_srl_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_unpackhi_epi16(magnitude, zero), scale), offset), shift);
  const __m256i level = _mm256_packs_epi32(lo, hi);
  coded = _mm256_or_si256(coded, level);
  const __m256i negative = _mm256_srai_epi16(c, 15);
  return _mm256_sub_epi16(_mm256_xor_si256(level, negative), negative);
}

// The coefficients of the levels l, widened and packed within each lane as above.
inline __m256i dequantize16(__m256i l, __m256i scale, __m256i round, __m128i shift) {
  const __m256i sign = _mm256_srai_epi16(l, 15);
  const __m256i lo =
      _mm256_sra_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_unpacklo_epi16(l, sign), scale), round), shift);
  const __m256i hi =
      _mm256_sra_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_unpackhi_epi16(l, sign), scale), round), shift);
  return _mm256_packs_epi32(lo, hi);
}

// The same with the even and the odd values of each lane widened apart: the
// result holds in each lane the coefficients of levels 0, 2, 4, 6, 1, 3, 5, 7.
inline __m256i dequantize16_even_odd(__m256i l, __m256i scale, __m256i round, __m128i shift) {
  const __m256i even = _mm256_srai_epi32(_mm256_slli_epi32(l, 16), 16), odd = _mm256_srai_epi32(l, 16);
  return _mm256_packs_epi32(_mm256_sra_epi32(_mm256_add_epi32(_mm256_mullo_epi32(even, scale), round), shift),
                            _mm256_sra_epi32(_mm256_add_epi32(_mm256_mullo_epi32(odd, scale), round), shift));
}

}  // namespace

}  // namespace vorlan::hevc

#endif
