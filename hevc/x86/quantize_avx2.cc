// AVX2 flat quantisation and dequantisation (slots 52, 53): the SSE4.1 kernels'
// arithmetic on sixteen values a step (16-bit arrays are only 16-byte aligned).
#include <immintrin.h>

#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/quantize_avx2.h"

namespace vorlan::hevc {

namespace {

// packssdw works within 128-bit lanes: put the halves back in value order.
inline __m256i pack_in_order(__m256i lo, __m256i hi) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
}

bool quantize(int16_t* levels, const int16_t* coeffs, int count, int scale, int offset, int shift) {
  const __m256i s = _mm256_set1_epi32(scale), o = _mm256_set1_epi32(offset);
  const __m128i n = _mm_cvtsi32_si128(shift);
  __m256i coded = _mm256_setzero_si256();
  for (int i = 0; i < count; i += 16) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coeffs + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + i), quantize16(c, s, o, n, coded));
  }
  return !_mm256_testz_si256(coded, coded);
}

void dequantize(int16_t* coeffs, const int16_t* levels, int count, int scale, int shift) {
  const __m256i s = _mm256_set1_epi32(scale), round = _mm256_set1_epi32(1 << (shift - 1));
  const __m128i n = _mm_cvtsi32_si128(shift);
  for (int i = 0; i < count; i += 16) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + i));
    const __m256i lo = _mm256_sra_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(l)), s), round), n);
    const __m256i hi = _mm256_sra_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(l, 1)), s), round), n);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coeffs + i), pack_in_order(lo, hi));
  }
}

}  // namespace

void dsp_install_avx2_quantize(dsp_function_table* table) {
  table->quantize = quantize;
  table->dequantize = dequantize;
}

}  // namespace vorlan::hevc
