// SSE4.1 flat quantisation and dequantisation (slots 52, 53), eight values a
// step in 32-bit lanes: within the documented domain no sum leaves 31 bits, so
// the results equal the portable 64-bit ones; packssdw does the final clip.
#include <smmintrin.h>

#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/quantize_sse41.h"

namespace vorlan::hevc {

namespace {

void dequantize(int16_t* coeffs, const int16_t* levels, int count, int scale, int shift) {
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

void dsp_install_sse41_quantize(dsp_function_table* table) {
  table->quantize = quantize_levels;
  table->dequantize = dequantize;
}

}  // namespace vorlan::hevc
