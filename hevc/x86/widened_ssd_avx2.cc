// AVX2 sums of squared differences against a widened block (slots 106..109):
// sixteen samples a step, the widened ones loaded as they are.
#include <immintrin.h>

#include "hevc/x86/avx2_common.h"
#include "hevc/x86/dsp_avx2.h"

namespace vorlan::hevc {

namespace {

// b - a squares to the same as a - b and lets the widened row be the
// subtraction's memory operand.
inline __m256i add_squares(__m256i sum, const int16_t* a, const uint8_t* b) {
  const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(load16(b)), load32(a));
  return _mm256_add_epi32(sum, _mm256_madd_epi16(d, d));
}

template <int N>
uint32_t ssd_widened(const int16_t* a, const uint8_t* b) {
  // Unrolled, each step is a widening load, a subtraction from memory, a
  // multiply-add and an add.
  __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 16
  for (int i = 0; i < N * N; i += 16) sum = add_squares(sum, a + i, b + i);
  __m128i v = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(v));
}

}  // namespace

void dsp_install_avx2_widened_ssd(dsp_function_table* table) {
  table->ssd_widened[0] = ssd_widened<4>;
  table->ssd_widened[1] = ssd_widened<8>;
  table->ssd_widened[2] = ssd_widened<16>;
  table->ssd_widened[3] = ssd_widened<32>;
}

}  // namespace vorlan::hevc
