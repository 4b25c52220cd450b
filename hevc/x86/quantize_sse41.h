// The SSE4.1 flat quantisation and dequantisation, eight values a step in
// 32-bit lanes, for their slots and the fused kernels. Internal linkage, as
// in sse41_memory.h: AVX2 translation units must not share its copy.
#ifndef VORLAN_HEVC_X86_QUANTIZE_SSE41_H
#define VORLAN_HEVC_X86_QUANTIZE_SSE41_H

#include <smmintrin.h>

#include <cstdint>

namespace vorlan::hevc {

namespace {

// Within the documented domain no sum leaves 31 bits, so the levels equal the
// portable 64-bit ones; packssdw does the final clip.
inline bool quantize_levels(int16_t* levels, const int16_t* coeffs, int count, int scale, int offset, int shift) {
  const __m128i s = _mm_set1_epi32(scale), o = _mm_set1_epi32(offset), n = _mm_cvtsi32_si128(shift);
  __m128i coded = _mm_setzero_si128();  // the magnitudes ORed together
  for (int i = 0; i < count; i += 8) {
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(coeffs + i));
    const __m128i magnitude = _mm_abs_epi16(c);  // -32768 stays 0x8000, read unsigned below
    const __m128i lo = _mm_srl_epi32(_mm_add_epi32(_mm_mullo_epi32(_mm_cvtepu16_epi32(magnitude), s), o), n);
    const __m128i hi =
        _mm_srl_epi32(_mm_add_epi32(_mm_mullo_epi32(_mm_cvtepu16_epi32(_mm_srli_si128(magnitude, 8)), s), o), n);
    const __m128i level = _mm_packs_epi32(lo, hi);
    coded = _mm_or_si128(coded, level);
    const __m128i negative = _mm_srai_epi16(c, 15);
    _mm_store_si128(reinterpret_cast<__m128i*>(levels + i), _mm_sub_epi16(_mm_xor_si128(level, negative), negative));
  }
  return !_mm_testz_si128(coded, coded);
}

inline void dequantize_levels(int16_t* coeffs, const int16_t* levels, int count, int scale, int shift) {
  const __m128i s = _mm_set1_epi32(scale), round = _mm_set1_epi32(1 << (shift - 1));
  const __m128i n = _mm_cvtsi32_si128(shift);
  for (int i = 0; i < count; i += 8) {
    const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(levels + i));
    const __m128i lo = _mm_sra_epi32(_mm_add_epi32(_mm_mullo_epi32(_mm_cvtepi16_epi32(l), s), round), n);
    const __m128i hi =
        _mm_sra_epi32(_mm_add_epi32(_mm_mullo_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(l, 8)), s), round), n);
    _mm_store_si128(reinterpret_cast<__m128i*>(coeffs + i), _mm_packs_epi32(lo, hi));
  }
}

}  // namespace

}  // namespace vorlan::hevc

#endif
