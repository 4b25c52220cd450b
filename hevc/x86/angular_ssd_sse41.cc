// SSE4.1 intra predictions fused into the sum of squared differences
// against a widened block, one vertical mode (slots 115, 116) or every intra
// mode of a block (slots 117, 118): the rows of the angular kernels, ((32 - f)
// a + f b + 16) >> 5 by pmaddubsw and a rounding multiply, go straight from
// their 16-bit values into the differences; no prediction is stored.
#include <smmintrin.h>

#include <type_traits>
#include <utility>

#include "hevc/intra_pred.h"
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/intra_projection.h"
#include "hevc/x86/mode_ssd_lines.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

// sum + (row - widened)^2 over eight 16-bit values.
inline __m128i add_squares(__m128i sum, __m128i row, const int16_t* widened) {
  const __m128i d = _mm_sub_epi16(row, load16(widened));
  return _mm_add_epi32(sum, _mm_madd_epi16(d, d));
}

// sum + (row - widened)^2 as the next link of one chain: opaque to the
// compiler, which otherwise regroups the modes' sums into trees whose partial
// sums no longer fit in registers.
inline __m128i add_squares_in_turn(__m128i sum, __m128i row, const int16_t* widened) {
  sum = add_squares(sum, row, widened);
  __asm__("" : "+x"(sum));
  return sum;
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


// ---- every intra mode of a block ---------------------------------------------
// Each mode's code is fixed at compile time (its references, window, shuffles,
// weights and edge filter); the reference lines and the final sums are
// shared: four modes' sums become one vector of totals.

template <int Mode>
using mode_constant = std::integral_constant<int, Mode>;

// sums[first..first + 3] from the sum vectors of those modes.
template <int First, typename F, int... I>
inline void store_four_modes(uint32_t* sums, const F& mode_sum, std::integer_sequence<int, I...>) {
  const __m128i s[4] = {mode_sum(mode_constant<First + I>{})...};
  store16(sums + First, _mm_hadd_epi32(_mm_hadd_epi32(s[0], s[1]), _mm_hadd_epi32(s[2], s[3])));
}

// The angular modes 2..33 in groups of four, then mode 34.
template <typename F, int... G>
inline void store_angular_sums(uint32_t* sums, const F& mode_sum, std::integer_sequence<int, G...>) {
  (store_four_modes<2 + 4 * G>(sums, mode_sum, std::make_integer_sequence<int, 4>{}), ...);
  sums[34] = horizontal_sum(mode_sum(mode_constant<34>{}));
}

// Every mode's sum into sums, planar's and DC's given; returns the first mode
// with the smallest.
template <typename F>
inline int store_mode_sums(uint32_t* sums, uint32_t planar, uint32_t dc, const F& mode_sum) {
  sums[INTRA_PLANAR] = planar;
  sums[INTRA_DC] = dc;
  store_angular_sums(sums, mode_sum, std::make_integer_sequence<int, 8>{});
  int best = INTRA_PLANAR;
  for (int m = 1; m < 35; m++)
    if (sums[m] < sums[best]) best = m;
  return best;
}

// Byte shuffles that take 16-bit element k to element 0, the others kept
// apart by the blend that follows, k = 0..7.
struct element_shuffles {
  int8_t control[8][16];
};

constexpr element_shuffles make_element_shuffles() {
  element_shuffles t{};
  for (int k = 0; k < 8; k++)
    for (int b = 0; b < 16; b++) t.control[k][b] = int8_t(b < 2 ? 2 * k + b : -1);
  return t;
}

constexpr element_shuffles kToFirstElement = make_element_shuffles();

// v with element 0 replaced by element k of edge.
inline __m128i with_first_element(__m128i v, __m128i edge, int k) {
  return _mm_blend_epi16(v, _mm_shuffle_epi8(edge, load16(kToFirstElement.control[k])), 0x01);
}

// Byte shuffles that spread 16-bit element k over the register, k = 0..7.
struct spread_shuffles {
  int8_t control[8][16];
};

constexpr spread_shuffles make_spread_shuffles() {
  spread_shuffles t{};
  for (int k = 0; k < 8; k++)
    for (int b = 0; b < 16; b++) t.control[k][b] = int8_t(2 * k + (b & 1));
  return t;
}

constexpr spread_shuffles kSpread = make_spread_shuffles();

// Eight samples ref[-1 - y - 8 * half], y = 0..7, the left column from row
// 8 * half on, as 16-bit values.
inline __m128i left8(const uint8_t* ref, int half) {
  return _mm_cvtepu8_epi16(_mm_shuffle_epi8(load8(ref - 8 - 8 * half),
                                            _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1)));
}

// The sum vector of planar over an N x N block, N = 8 or 16, eight columns a
// register: ((N - 1 - x) left[y] + (x + 1) above[N] + (N - 1 - y) above[x] +
// (y + 1) left[N] + N) >> log2(2N) as row 0 without its left term plus y
// steps of (left[N] - above[x]).
template <int N>
inline __m128i planar_sum(const int16_t* widened, const uint8_t* ref) {
  constexpr int kShift = N == 8 ? 4 : 5;
  const __m128i top_right = _mm_set1_epi16(ref[1 + N]), bottom_left = _mm_set1_epi16(ref[-1 - N]);
  __m128i base[N / 8], step[N / 8], left_weights[N / 8];
  for (int h = 0; h < N / 8; h++) {
    const __m128i above = _mm_cvtepu8_epi16(load8(ref + 1 + 8 * h));
    const __m128i columns = _mm_add_epi16(_mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8), _mm_set1_epi16(int16_t(8 * h)));
    step[h] = _mm_sub_epi16(bottom_left, above);
    base[h] = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(columns, top_right), _mm_mullo_epi16(above, _mm_set1_epi16(N - 1))),
        _mm_add_epi16(bottom_left, _mm_set1_epi16(N)));
    left_weights[h] = _mm_sub_epi16(_mm_set1_epi16(N), columns);
  }
  const __m128i left[2] = {left8(ref, 0), left8(ref, N / 8 - 1)};
  __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int y = 0; y < N; y++) {
    const __m128i l = _mm_shuffle_epi8(left[y / 8], load16(kSpread.control[y % 8]));
#pragma GCC unroll 2
    for (int h = 0; h < N / 8; h++) {
      const __m128i row = _mm_srli_epi16(_mm_add_epi16(base[h], _mm_mullo_epi16(l, left_weights[h])), kShift);
      sum = add_squares_in_turn(sum, row, widened + N * y + 8 * h);
      base[h] = _mm_add_epi16(base[h], step[h]);
    }
  }
  return sum;
}

// The sum vector of DC over an N x N luma block, N = 8 or 16, eight columns a
// register: the first row (above + 3 dc + 2) >> 2 but for the corner, (left +
// 2 dc + above + 2) >> 2, the first column below it (left + 3 dc + 2) >> 2.
template <int N>
inline __m128i dc_sum(const int16_t* widened, const uint8_t* ref) {
  const int dc = dc_value<N>(ref);
  const __m128i value = _mm_set1_epi16(int16_t(dc)), bias = _mm_set1_epi16(int16_t(3 * dc + 2));
  const __m128i column[2] = {_mm_srli_epi16(_mm_add_epi16(left8(ref, 0), bias), 2),
                             _mm_srli_epi16(_mm_add_epi16(left8(ref, N / 8 - 1), bias), 2)};
  __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 2
  for (int h = 0; h < N / 8; h++) {
    __m128i row = _mm_srli_epi16(_mm_add_epi16(_mm_cvtepu8_epi16(load8(ref + 1 + 8 * h)), bias), 2);
    if (h == 0) row = _mm_insert_epi16(row, (ref[-1] + 2 * dc + ref[1] + 2) >> 2, 0);
    sum = add_squares_in_turn(sum, row, widened + 8 * h);
  }
#pragma GCC unroll 16
  for (int y = 1; y < N; y++) {
    sum = add_squares_in_turn(sum, with_first_element(value, column[y / 8], y % 8), widened + N * y);
#pragma GCC unroll 1
    for (int h = 1; h < N / 8; h++) sum = add_squares_in_turn(sum, value, widened + N * y + 8 * h);
  }
  return sum;
}

// The N x N block at block widened, densely.
template <int N>
inline void widen(int16_t* widened, const uint8_t* block, ptrdiff_t stride) {
  for (int y = 0; y < N; y++)
    for (int h = 0; h < N / 8; h++)
      store16(widened + N * y + 8 * h, _mm_cvtepu8_epi16(load8(block + y * stride + 8 * h)));
}

// The shuffles of the modes of whole-sample positions, which need no multiplies.
constexpr angular_table<8> kWholeSample8 = with_second_bytes_zeroed(kAngular8);
constexpr column_group_table<16> kWholeSampleColumnGroups16 = with_second_bytes_zeroed(kColumnGroups<16>);

int mode_ssd8(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref, const uint8_t* filtered) {
  alignas(16) int16_t widened[8 * 8];
  widen<8>(widened, block, stride);
  constexpr int kRowsOfLanes[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};
  return store_mode_sums(sums, horizontal_sum(planar_sum<8>(widened, filtered)),
                         horizontal_sum(dc_sum<8>(widened, ref)), [&](auto mode) {
    constexpr int M = decltype(mode)::value;
    const uint8_t* const r = reference_filtered(8, M) ? filtered : ref;
    const __m128i window = line_window8(r, M);
    constexpr bool kWholeSamples = intra_pred_angle[M] % 32 == 0;
    const angular_shuffles<8>& t = kAngular8.mode[M];
    const angular_shuffles<8>& shuffles = kWholeSamples ? kWholeSample8.mode[M] : t;
    __m128i edge = _mm_setzero_si128();
    if constexpr (M == INTRA_ANGULAR10 || M == INTRA_ANGULAR26) edge = _mm_cvtepu8_epi16(edge_samples(r, M));
    __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int e = 0; e < 8; e++) {
      const int row_index = kRowsOfLanes[e / 2][e % 2];
      const __m128i samples = _mm_shuffle_epi8(window, load16(shuffles.pairs[e / 2] + 16 * (e % 2)));
      __m128i row = kWholeSamples
                        ? samples
                        : round_shift5(_mm_maddubs_epi16(samples, load16(t.weights[e / 2] + 16 * (e % 2))));
      if (M == INTRA_ANGULAR10 && row_index == 0) row = edge;
      if (M == INTRA_ANGULAR26) row = with_first_element(row, edge, row_index);
      sum = add_squares_in_turn(sum, row, widened + 8 * row_index);
    }
    return sum;
  });
}

// The edge filter of modes 10 and 26 over a 16 x 16 luma block as 16-bit
// values, elements 8 * half on: clip(ref[1] + ((ref[-1 - y] - ref[0]) >> 1))
// down the first column for mode 26, element y, and the same with the sides
// exchanged along the first row for mode 10, element x.
template <int M>
inline __m128i edge16(const uint8_t* ref, int half) {
  constexpr bool kVertical = M == INTRA_ANGULAR26;
  const __m128i other = _mm_cvtepu8_epi16(kVertical ? _mm_shuffle_epi8(load8(ref - 8 - 8 * half),
                                                                       _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, -1, -1,
                                                                                     -1, -1, -1, -1, -1, -1))
                                                    : load8(ref + 1 + 8 * half));
  const __m128i v = _mm_add_epi16(_mm_srai_epi16(_mm_sub_epi16(other, _mm_set1_epi16(ref[0])), 1),
                                  _mm_set1_epi16(kVertical ? ref[1] : ref[-1]));
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// The sum vector of vertical mode M: row j from the pairs at offset[j].
template <int M>
inline __m128i vertical_sum16(const int16_t* widened, const uint8_t* ref, const pairs16& pairs) {
  constexpr vertical_rows16 rows = kVerticalRows16.mode[M - 18];
  __m128i sum = _mm_setzero_si128();
  if constexpr (M == INTRA_ANGULAR26) {
    // Every row the samples above, but for the edge-filtered first column.
    const __m128i above[2] = {_mm_cvtepu8_epi16(load8(ref + 1)), _mm_cvtepu8_epi16(load8(ref + 9))};
    const __m128i edge[2] = {edge16<M>(ref, 0), edge16<M>(ref, 1)};
#pragma GCC unroll 16
    for (int j = 0; j < 16; j++) {
      sum = add_squares_in_turn(sum, with_first_element(above[0], edge[j / 8], j % 8), widened + 16 * j);
      sum = add_squares_in_turn(sum, above[1], widened + 16 * j + 8);
    }
  } else {
#pragma GCC unroll 16
    for (int j = 0; j < 16; j++) {
      const int offset = rows.offset[j];
      const uint16_t* p = pairs.at() + offset;
      __m128i left, right;
      if (rows.weights[j] != 32) {
        const __m128i weights = _mm_set1_epi16(int16_t(rows.weights[j]));
        left = round_shift5(_mm_maddubs_epi16(load16(p), weights));
        right = round_shift5(_mm_maddubs_epi16(load16(p + 8), weights));
      } else if (offset >= 0) {  // a row of whole-sample positions: the samples above themselves
        left = _mm_cvtepu8_epi16(load8(ref + offset));
        right = _mm_cvtepu8_epi16(load8(ref + offset + 8));
      } else {  // or the first samples of projected pairs
        left = _mm_and_si128(load16(p), _mm_set1_epi16(0xFF));
        right = _mm_and_si128(load16(p + 8), _mm_set1_epi16(0xFF));
      }
      sum = add_squares_in_turn(add_squares_in_turn(sum, left, widened + 16 * j), right, widened + 16 * j + 8);
    }
  }
  return sum;
}

// The sum vector of horizontal mode M: row i of each group of eight columns
// from one load at line[first + 1 + i].
template <int M>
inline __m128i horizontal_sum16(const int16_t* widened, const uint8_t* ref, const line16& line) {
  constexpr bool kWholeSamples = intra_pred_angle[M] % 32 == 0;
  const column_groups<16>& g = kColumnGroups<16>.mode[M];
  const column_groups<16>& shuffles = kWholeSamples ? kWholeSampleColumnGroups16.mode[M] : g;
  const __m128i pairs[2] = {load16(shuffles.pairs[0]), load16(shuffles.pairs[1])};
  const __m128i weights[2] = {load16(g.weights[0]), load16(g.weights[1])};
  const uint8_t* const start[2] = {line.at() + g.first[0] + 1, line.at() + g.first[1] + 1};
  __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int i = 0; i < 16; i++)
#pragma GCC unroll 2
    for (int k = 0; k < 2; k++) {
      const __m128i samples = _mm_shuffle_epi8(load16(start[k] + i), pairs[k]);
      __m128i row = kWholeSamples ? samples : round_shift5(_mm_maddubs_epi16(samples, weights[k]));
      if (M == INTRA_ANGULAR10 && i == 0) row = edge16<M>(ref, k);
      sum = add_squares_in_turn(sum, row, widened + 16 * i + 8 * k);
    }
  return sum;
}

int mode_ssd16(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref, const uint8_t* filtered) {
  alignas(16) int16_t widened[16 * 16];
  widen<16>(widened, block, stride);
  // The lines of the horizontal modes and the pairs of the vertical ones, by filtered.
  line16 lines[2];
  fill_line16<false>(&lines[0], ref);
  fill_line16<false>(&lines[1], filtered);
  pairs16 pairs[2];
  fill_pairs16(&pairs[0], ref);
  fill_pairs16(&pairs[1], filtered);
  return store_mode_sums(sums, horizontal_sum(planar_sum<16>(widened, filtered)),
                         horizontal_sum(dc_sum<16>(widened, ref)), [&](auto mode) {
    constexpr int M = decltype(mode)::value;
    constexpr bool kFiltered = reference_filtered(16, M), kVertical = M >= 18;
    const uint8_t* const r = kFiltered ? filtered : ref;
    if constexpr (kVertical) {
      if constexpr (intra_pred_angle[M] < 0) project_pairs16<M>(&pairs[kFiltered], r);
      return vertical_sum16<M>(widened, r, pairs[kFiltered]);
    } else {
      if constexpr (intra_pred_angle[M] < 0) project16<M>(&lines[kFiltered], r);
      return horizontal_sum16<M>(widened, r, lines[kFiltered]);
    }
  });
}

}  // namespace

void dsp_install_sse41_angular_ssd(dsp_function_table* table) {
  table->angular_ssd[0] = angular_ssd8;
  table->angular_ssd[1] = angular_ssd16;
  table->mode_ssd[0] = mode_ssd8;
  table->mode_ssd[1] = mode_ssd16;
}

}  // namespace vorlan::hevc
