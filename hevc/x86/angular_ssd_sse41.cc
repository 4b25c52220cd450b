// SSE4.1 angular predictions of the vertical modes fused into the sum of
// squared differences against a widened block (slots 115, 116): the rows of
// the angular kernels, ((32 - f) a + f b + 16) >> 5 by pmaddubsw and a
// rounding multiply, go straight from their 16-bit values into the
// differences; no prediction is stored.
#include <smmintrin.h>

#include "hevc/intra_pred.h"
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/intra_projection.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

// sum + (row - widened)^2 over eight 16-bit values.
inline __m128i add_squares(__m128i sum, __m128i row, const int16_t* widened) {
  const __m128i d = _mm_sub_epi16(row, load16(widened));
  return _mm_add_epi32(sum, _mm_madd_epi16(d, d));
}

inline uint32_t horizontal_sum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(v));
}

// The edge-filtered first column of mode 26 of an N x N luma block:
// clip(p[0][-1] + ((p[-1][y] - p[-1][-1]) >> 1)), one sample a row.
inline void edge_column(uint8_t* column, const uint8_t* ref, int N) {
  for (int y = 0; y < N; y++) {
    const int v = ref[1] + ((ref[-1 - y] - ref[0]) >> 1);
    column[y] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// Mode 26: every row the N samples above, but for the edge-filtered first column.
template <int N>
uint32_t vertical_edge_ssd(const int16_t* widened, const uint8_t* ref) {
  uint8_t column[N];
  edge_column(column, ref, N);
  __m128i above[N / 8];
  for (int i = 0; i < N / 8; i++) above[i] = _mm_cvtepu8_epi16(load8(ref + 1 + 8 * i));
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < N; y++) {
    sum = add_squares(sum, _mm_insert_epi16(above[0], column[y], 0), widened + N * y);
    for (int i = 1; i < N / 8; i++) sum = add_squares(sum, above[i], widened + N * y + 8 * i);
  }
  return horizontal_sum(sum);
}

// The window and the shuffles of the 8 x 8 angular kernels, each row's
// values compared where they are formed.
uint32_t angular_ssd8(const int16_t* widened, const uint8_t* ref, int mode) {
  if (mode == INTRA_ANGULAR26) return vertical_edge_ssd<8>(widened, ref);
  const __m128i window = line_window8(ref, mode);
  const angular_shuffles<8>& t = kAngular8.mode[mode];
  constexpr int kRowsOfLanes[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};
  __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 8
  for (int e = 0; e < 8; e++) {
    const __m128i row = round_shift5(_mm_maddubs_epi16(
        _mm_shuffle_epi8(window, load16(t.pairs[e / 2] + 16 * (e % 2))), load16(t.weights[e / 2] + 16 * (e % 2))));
    sum = add_squares(sum, row, widened + 8 * kRowsOfLanes[e / 2][e % 2]);
  }
  return horizontal_sum(sum);
}

// 16 x 16 blocks from a padded local copy of the reference line, as the
// angular kernels read it.
uint32_t angular_ssd16(const int16_t* widened, const uint8_t* ref, int mode) {
  if (mode == INTRA_ANGULAR26) return vertical_edge_ssd<16>(widened, ref);
  // line[-16..32], then zeros for the loads past it.
  alignas(16) uint8_t line_buffer[16 + 33 + 32];
  uint8_t* const line = line_buffer + 16;
  store16(line, load16(ref));
  store16(line + 16, load16(ref + 16));
  line[32] = ref[32];
  store16(line + 33, _mm_setzero_si128());
  store16(line + 49, _mm_setzero_si128());
  if (intra_pred_angle[mode] < 0)
    store16(line - 16, _mm_shuffle_epi8(load16(ref - 16), load16(kProjection16.index[mode - 11])));

  const vertical_rows16& rows = kVerticalRows16.mode[mode - 18];
  __m128i sum = _mm_setzero_si128();
  for (int j = 0; j < 16; j++) {
    const uint8_t* p = line + rows.offset[j];
    const __m128i weights = _mm_set1_epi16(int16_t(rows.weights[j]));
    const __m128i a = load16(p), b = load16(p + 1);
    const __m128i left = round_shift5(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), weights));
    const __m128i right = round_shift5(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), weights));
    sum = add_squares(add_squares(sum, left, widened + 16 * j), right, widened + 16 * j + 8);
  }
  return horizontal_sum(sum);
}

}  // namespace

void dsp_install_sse41_angular_ssd(dsp_function_table* table) {
  table->angular_ssd[0] = angular_ssd8;
  table->angular_ssd[1] = angular_ssd16;
}

}  // namespace vorlan::hevc
