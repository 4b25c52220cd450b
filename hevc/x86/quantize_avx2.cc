// AVX2 flat quantisation and dequantisation (slots 52, 53): the SSE4.1 kernels'
// arithmetic on sixteen values a step (16-bit arrays are only 16-byte aligned),
// with the register steps of quantize_avx2.h.
#include <immintrin.h>

#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/quantize_avx2.h"

namespace vorlan::hevc {

namespace {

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
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coeffs + i), dequantize16(l, s, round, n));
  }
}

}  // namespace

void dsp_install_avx2_quantize(dsp_function_table* table) {
  table->quantize = quantize;
  table->dequantize = dequantize;
}

}  // namespace vorlan::hevc
