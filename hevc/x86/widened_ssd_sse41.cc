// SSE4.1 sums of squared differences against a widened block (slots 106..109):
// eight samples a step, the widened ones loaded as they are.
#include <smmintrin.h>

#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

template <int N>
uint32_t ssd_widened(const int16_t* a, const uint8_t* b) {
  // Two sums break the chain of additions.
  __m128i sum0 = _mm_setzero_si128(), sum1 = _mm_setzero_si128();
#pragma GCC unroll 8
  for (int i = 0; i < N * N; i += 16) {
    const __m128i d0 = _mm_sub_epi16(load16(a + i), _mm_cvtepu8_epi16(load8(b + i)));
    const __m128i d1 = _mm_sub_epi16(load16(a + i + 8), _mm_cvtepu8_epi16(load8(b + i + 8)));
    sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(d0, d0));
    sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(d1, d1));
  }
  __m128i v = _mm_add_epi32(sum0, sum1);
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(v));
}

}  // namespace

void dsp_install_sse41_widened_ssd(dsp_function_table* table) {
  table->ssd_widened[0] = ssd_widened<4>;
  table->ssd_widened[1] = ssd_widened<8>;
  table->ssd_widened[2] = ssd_widened<16>;
  table->ssd_widened[3] = ssd_widened<32>;
}

}  // namespace vorlan::hevc
