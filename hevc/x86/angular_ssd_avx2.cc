// AVX2 angular predictions of the vertical modes fused into the sum of squared
// differences against a widened block (slots 115, 116): the rows of the AVX2
// angular kernels, ((32 - f) a + f b + 16) >> 5 by pmaddubsw and a rounding
// multiply, go straight from their 16-bit values into the differences; no
// prediction is stored.
#include <immintrin.h>

#include "hevc/intra_pred.h"
#include "hevc/x86/avx2_common.h"
#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/intra_projection.h"

namespace vorlan::hevc {

namespace {

// ((32 - f) a + f b + 16) >> 5 from the pairs, the rounding shift as a
// rounding high multiply by 1 << 10.
inline __m256i interpolate(__m256i pairs, __m256i w, __m256i scale) {
  return _mm256_mulhrs_epi16(_mm256_maddubs_epi16(pairs, w), scale);
}

// sum + (row - widened)^2 over sixteen 16-bit values.
inline __m256i add_squares(__m256i sum, __m256i row, __m256i widened) {
  const __m256i d = _mm256_sub_epi16(row, widened);
  return _mm256_add_epi32(sum, _mm256_madd_epi16(d, d));
}

inline uint32_t horizontal_sum(__m256i sum) {
  __m128i v = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(v));
}

// 1 << 10 in every 16-bit element, opaque to the compiler, which otherwise
// builds the constant anew for every multiply.
inline __m256i round_shift5_scale() {
  __m256i scale = _mm256_set1_epi16(1 << 10);
  __asm__("" : "+x"(scale));
  return scale;
}

// Mode 26 of an N x N luma block: every row the N samples above, but for the
// first column, clip(p[0][-1] + ((p[-1][y] - p[-1][-1]) >> 1)); the edge
// column as 16-bit values, row y in element y.
template <int N>
inline void edge_column(int16_t* column, const uint8_t* ref) {
  const __m256i left = _mm256_cvtepu8_epi16(reversed16(ref - 16));  // ref[-1 - y] in element y
  const __m256i v = _mm256_add_epi16(_mm256_srai_epi16(_mm256_sub_epi16(left, _mm256_set1_epi16(ref[0])), 1),
                                     _mm256_set1_epi16(ref[1]));
  const __m256i clipped = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
  if (N == 16)
    store32(column, clipped);
  else
    store16(column, _mm256_castsi256_si128(clipped));
}

uint32_t vertical_edge_ssd8(const int16_t* widened, const uint8_t* ref) {
  alignas(32) int16_t column[8];
  edge_column<8>(column, ref);
  const __m256i above = _mm256_broadcastsi128_si256(_mm_cvtepu8_epi16(load8(ref + 1)));
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < 8; y += 2) {
    const __m256i first = _mm256_setr_epi16(column[y], 0, 0, 0, 0, 0, 0, 0, column[y + 1], 0, 0, 0, 0, 0, 0, 0);
    sum = add_squares(sum, _mm256_blend_epi16(above, first, 0x01), load32(widened + 8 * y));
  }
  return horizontal_sum(sum);
}

uint32_t vertical_edge_ssd16(const int16_t* widened, const uint8_t* ref) {
  alignas(32) int16_t column[16];
  edge_column<16>(column, ref);
  const __m256i above = _mm256_cvtepu8_epi16(load16(ref + 1));
  const __m256i first_element = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < 16; y++) {
    const __m256i row = _mm256_blendv_epi8(above, _mm256_set1_epi16(column[y]), first_element);
    sum = add_squares(sum, row, load32(widened + 16 * y));
  }
  return horizontal_sum(sum);
}

// The shuffles of the 8 x 8 angular kernel over the same line window, two
// consecutive rows a register, so that each pair meets its widened rows in
// one load.
constexpr angular_table<8> kAngular8RowPairs = make_angular_table<8, true>();

uint32_t angular_ssd8(const int16_t* widened, const uint8_t* ref, int mode) {
  if (mode == INTRA_ANGULAR26) return vertical_edge_ssd8(widened, ref);
  const __m256i window = _mm256_broadcastsi128_si256(line_window8(ref, mode));
  const angular_shuffles<8>& t = kAngular8RowPairs.mode[mode];
  const __m256i scale = round_shift5_scale();
  __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int e = 0; e < 4; e++) {
    const __m256i rows = interpolate(_mm256_shuffle_epi8(window, load32(t.pairs[e])), load32(t.weights[e]), scale);
    sum = add_squares(sum, rows, load32(widened + 16 * e));
  }
  return horizontal_sum(sum);
}

// 16 x 16 blocks from a padded local copy of the reference line, one row of
// 16 values a register.
uint32_t angular_ssd16(const int16_t* widened, const uint8_t* ref, int mode) {
  if (mode == INTRA_ANGULAR26) return vertical_edge_ssd16(widened, ref);
  // line[-16..32], then zeros for the loads past it.
  alignas(32) uint8_t line_buffer[16 + 33 + 32];
  uint8_t* const line = line_buffer + 16;
  store16(line, load16(ref));
  store16(line + 16, load16(ref + 16));
  line[32] = ref[32];
  store32(line + 33, _mm256_setzero_si256());
  if (intra_pred_angle[mode] < 0)
    store16(line - 16, _mm_shuffle_epi8(load16(ref - 16), load16(kProjection16.index[mode - 11])));

  // Interleaved (p[i], p[i + 1]) for 16 consecutive i, in value order across the lanes.
  const __m256i pattern = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8,  //
                                           0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8);
  const __m256i scale = round_shift5_scale();
  const vertical_rows16& rows = kVerticalRows16.mode[mode - 18];
  __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 16
  for (int j = 0; j < 16; j++) {
    const uint8_t* p = line + rows.offset[j];
    const __m256i row = interpolate(_mm256_shuffle_epi8(load16x2(p, p + 8), pattern),
                                    _mm256_set1_epi16(int16_t(rows.weights[j])), scale);
    sum = add_squares(sum, row, load32(widened + 16 * j));
  }
  return horizontal_sum(sum);
}

}  // namespace

void dsp_install_avx2_angular_ssd(dsp_function_table* table) {
  table->angular_ssd[0] = angular_ssd8;
  table->angular_ssd[1] = angular_ssd16;
}

}  // namespace vorlan::hevc
