// SSE4.1 angular predictions of 4 x 4 and 8 x 8 blocks fused into their
// Hadamard sums (slots 117, 118): each mode's rows, ((32 - f) a + f b + 16) >> 5 by pmaddubsw and
// a rounding multiply as the angular kernel forms them, go from their 16-bit
// values straight into the residual, whose Hadamard sum is that of the satd
// kernel; no prediction is stored. The sums of eight 4 x 4 modes are added
// up across their lanes together.
#include <smmintrin.h>

#include "hevc/x86/angular_rows4.h"
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/hadamard4_sse41.h"
#include "hevc/x86/hadamard8_sse41.h"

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

inline uint32_t horizontal_sum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// The rows of the 8 x 8 angular kernel before packing, row i in rows[i],
// with its edge filters.
inline void predict_rows8(__m128i* rows, const uint8_t* ref, int mode) {
  const __m128i window = line_window8(ref, mode);
  const angular_shuffles<8>& t = kAngular8.mode[mode];
  constexpr int kRowsOfLanes[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};
#pragma GCC unroll 8
  for (int e = 0; e < 8; e++)
    rows[kRowsOfLanes[e / 2][e % 2]] = round_shift5(_mm_maddubs_epi16(
        _mm_shuffle_epi8(window, load16(t.pairs[e / 2] + 16 * (e % 2))), load16(t.weights[e / 2] + 16 * (e % 2))));
  if (mode == INTRA_ANGULAR10) {
    rows[0] = _mm_cvtepu8_epi16(edge_samples(ref, mode));
  } else if (mode == INTRA_ANGULAR26) {
    const __m128i edge = _mm_cvtepu8_epi16(edge_samples(ref, mode));
#pragma GCC unroll 8
    for (int y = 0; y < 8; y++)
      rows[y] = _mm_blend_epi16(rows[y], _mm_shuffle_epi8(edge, _mm_set1_epi16(int16_t(0x0100 + 0x0202 * y))), 0x01);
  }
}

void angular_satd8(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref,
                   const uint8_t* filtered) {
  __m128i in[8];
  for (int y = 0; y < 8; y++) in[y] = _mm_cvtepu8_epi16(load8(block + y * stride));
  for (int mode = 2; mode <= 34; mode++) {
    // The modes that filter the references of an 8 x 8 block (intra_reference_filtered).
    const bool filters = mode == 2 || mode == 18 || mode == 34;
    __m128i r[8];
    predict_rows8(r, filters ? filtered : ref, mode);
#pragma GCC unroll 8
    for (int y = 0; y < 8; y++) r[y] = _mm_sub_epi16(in[y], r[y]);
    sums[mode - 2] = horizontal_sum(hadamard8_sums(r));
  }
}

}  // namespace

void dsp_install_sse41_angular_satd(dsp_function_table* table) {
  table->angular_satd[0] = angular_satd4;
  table->angular_satd[1] = angular_satd8;
}

}  // namespace vorlan::hevc
