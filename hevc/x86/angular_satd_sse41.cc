// SSE4.1 angular predictions of a 4 x 4 block fused into their Hadamard sums
// (slot 117): each mode's rows, ((32 - f) a + f b + 16) >> 5 by pmaddubsw and
// a rounding multiply as the angular kernel forms them, go from their 16-bit
// values straight into the residual, whose Hadamard sum is that of the satd
// kernel; no prediction is stored. The sums of eight modes are added up
// across their lanes together.
#include <smmintrin.h>

#include "hevc/x86/angular_rows4.h"
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/hadamard4_sse41.h"

namespace vorlan::hevc {

namespace {

// The totals of the lanes of eight blocks (each below 2^15), widened into sums[0..7].
inline void store_totals8(uint32_t* sums, const __m128i* maxima) {
  const __m128i q0 = _mm_hadd_epi16(maxima[0], maxima[1]), q1 = _mm_hadd_epi16(maxima[2], maxima[3]);
  const __m128i q2 = _mm_hadd_epi16(maxima[4], maxima[5]), q3 = _mm_hadd_epi16(maxima[6], maxima[7]);
  const __m128i totals = _mm_hadd_epi16(_mm_hadd_epi16(q0, q1), _mm_hadd_epi16(q2, q3));
  store16(sums, _mm_cvtepu16_epi32(totals));
  store16(sums + 4, _mm_cvtepu16_epi32(_mm_srli_si128(totals, 8)));
}

void angular_satd4(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref, const uint8_t*) {
  const rows4 in = block_rows4(block, stride);
  __m128i maxima[33];
  auto estimate = [&](int mode, rows4 p) {
    maxima[mode - 2] = hadamard4_maxima(_mm_sub_epi16(in.first, p.first), _mm_sub_epi16(in.second, p.second));
  };
  const line_windows4 w(ref);
  for (int mode = 2; mode < 10; mode++) estimate(mode, predict_rows4(w.left, mode));
  estimate(INTRA_ANGULAR10, predict_rows4_mode10(w));
  for (int mode = 11; mode < 26; mode++) estimate(mode, predict_rows4(w.projected(mode), mode));
  estimate(INTRA_ANGULAR26, predict_rows4_mode26(w));
  for (int mode = 27; mode <= 34; mode++) estimate(mode, predict_rows4(w.above, mode));

  for (int m = 0; m < 32; m += 8) store_totals8(sums + m, maxima + m);
  sums[32] = hadamard4_total(maxima[32]);
}

}  // namespace

void dsp_install_sse41_angular_satd(dsp_function_table* table) { table->angular_satd[0] = angular_satd4; }

}  // namespace vorlan::hevc
