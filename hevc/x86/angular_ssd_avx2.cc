// AVX2 intra predictions fused into the sum of squared differences against
// a widened block, one vertical mode (slots 115, 116) or every intra mode of a
// block (slots 117, 118): the rows of the AVX2 angular kernels, ((32 - f) a
// + f b + 16) >> 5 by pmaddubsw and a rounding multiply, go straight from
// their 16-bit values into the differences; no prediction is stored.
#include <immintrin.h>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "hevc/intra_pred.h"
#include "hevc/x86/avx2_common.h"
#include "hevc/x86/avx2_transpose.h"
#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/intra_projection.h"
#include "hevc/x86/mode_ssd_lines.h"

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

// sum + (row - widened)^2 as the next link of one chain: opaque to the
// compiler, which otherwise regroups the 33 modes' sums into trees whose
// partial sums no longer fit in registers.
inline __m256i add_squares_in_turn(__m256i sum, __m256i row, __m256i widened) {
  sum = add_squares(sum, row, widened);
  __asm__("" : "+x"(sum));
  return sum;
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

// The same for the modes of whole-sample positions, which need no multiplies.
constexpr angular_table<8> kWholeSample8RowPairs = with_second_bytes_zeroed(kAngular8RowPairs);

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


// ---- every intra mode of a block ---------------------------------------------
// Each mode's code is fixed at compile time (its references, window, shuffles,
// weights and edge filter); the widened block, the reference lines and the
// final sums are shared: eight modes' sums become one vector of totals.

// The totals of eight vectors of 32-bit sums, element k the total of s[k].
inline __m256i totals8(const __m256i s[8]) {
  const __m256i s01 = _mm256_hadd_epi32(s[0], s[1]), s23 = _mm256_hadd_epi32(s[2], s[3]);
  const __m256i s45 = _mm256_hadd_epi32(s[4], s[5]), s67 = _mm256_hadd_epi32(s[6], s[7]);
  // Per lane the lane's totals of s[0..3] and of s[4..7].
  const __m256i low = _mm256_hadd_epi32(s01, s23), high = _mm256_hadd_epi32(s45, s67);
  return _mm256_add_epi32(_mm256_permute2x128_si256(low, high, 0x20), _mm256_permute2x128_si256(low, high, 0x31));
}

template <int Mode>
using mode_constant = std::integral_constant<int, Mode>;

// The sums of modes first..first + 7 from their sum vectors.
template <int First, typename F, int... I>
[[gnu::always_inline]] inline __m256i eight_modes(const F& mode_sum, std::integer_sequence<int, I...>) {
  const __m256i s[8] = {mode_sum(mode_constant<First + I>{})...};
  return totals8(s);
}

// The totals of three vectors of 32-bit sums in elements 0, 1 and 2.
inline __m128i totals3(__m256i a, __m256i b, __m256i c) {
  // Per lane the lane's totals of a, b, c and c.
  const __m256i t = _mm256_hadd_epi32(_mm256_hadd_epi32(a, b), _mm256_hadd_epi32(c, c));
  return _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
}

// Every mode's sum into sums, planar's and DC's from their sum vectors, the
// angular modes 2..33 in groups of eight, then mode 34; returns the first
// mode with the smallest, found among the vectors of sums.
template <typename F>
[[gnu::always_inline]] inline int store_mode_sums(uint32_t* sums, __m256i planar_sum, __m256i dc_sum,
                                                  const F& mode_sum) {
  constexpr auto kEight = std::make_integer_sequence<int, 8>{};
  const __m256i groups[4] = {eight_modes<2>(mode_sum, kEight), eight_modes<10>(mode_sum, kEight),
                             eight_modes<18>(mode_sum, kEight), eight_modes<26>(mode_sum, kEight)};
  const __m128i others = totals3(planar_sum, dc_sum, mode_sum(mode_constant<34>{}));
  const uint32_t planar = uint32_t(_mm_cvtsi128_si32(others)), dc = uint32_t(_mm_extract_epi32(others, 1));
  const uint32_t last = uint32_t(_mm_extract_epi32(others, 2));
  sums[INTRA_PLANAR] = planar;
  sums[INTRA_DC] = dc;
  for (int g = 0; g < 4; g++) store32(sums + 2 + 8 * g, groups[g]);
  sums[34] = last;

  __m256i smallest = _mm256_min_epu32(_mm256_min_epu32(groups[0], groups[1]), _mm256_min_epu32(groups[2], groups[3]));
  smallest = _mm256_min_epu32(smallest, _mm256_permute2x128_si256(smallest, smallest, 0x01));
  smallest = _mm256_min_epu32(smallest, _mm256_shuffle_epi32(smallest, _MM_SHUFFLE(1, 0, 3, 2)));
  smallest = _mm256_min_epu32(smallest, _mm256_shuffle_epi32(smallest, _MM_SHUFFLE(2, 3, 0, 1)));
  const uint32_t best = std::min(std::min(planar, dc), std::min(last, uint32_t(_mm256_cvtsi256_si32(smallest))));
  if (planar == best) return INTRA_PLANAR;
  if (dc == best) return INTRA_DC;
  const __m256i b = _mm256_set1_epi32(int(best));
  uint32_t equal = 0;
  for (int g = 0; g < 4; g++)
    equal |= uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(groups[g], b)))) << (8 * g);
  return equal ? 2 + __builtin_ctz(equal) : 34;
}

// Edge sample 2e of the 16-bit values in both lanes to element 0 of the low
// lane, 2e + 1 to element 0 of the high lane.
template <int E>
inline __m256i edge_pair(__m256i edge) {
  return _mm256_shuffle_epi8(edge, _mm256_setr_epi8(4 * E, 4 * E + 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                    -1, -1, 4 * E + 2, 4 * E + 3, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                    -1, -1, -1, -1, -1));
}

// Byte shuffles that spread 16-bit element 2e of a lane over the low lane
// and element 2e + 1 over the high lane, e = 0..3.
struct left_pair_shuffles {
  int8_t control[4][32];
};

constexpr left_pair_shuffles make_left_pair_shuffles() {
  left_pair_shuffles t{};
  for (int e = 0; e < 4; e++)
    for (int b = 0; b < 32; b++) t.control[e][b] = int8_t(4 * e + (b >= 16 ? 2 : 0) + (b & 1));
  return t;
}

constexpr left_pair_shuffles kLeftPairs = make_left_pair_shuffles();

// The first row of the DC prediction of a luma block (N < 32) as 16-bit
// values, (above + 3 dc + 2) >> 2 but for the corner, (left + 2 dc + above +
// 2) >> 2; and its first column from the second row on, (left + 3 dc + 2) >> 2.
inline __m256i dc_edge(__m256i side, int dc) {
  return _mm256_srli_epi16(_mm256_add_epi16(side, _mm256_set1_epi16(int16_t(3 * dc + 2))), 2);
}
inline int dc_corner(const uint8_t* ref, int dc) { return (ref[-1] + 2 * dc + ref[1] + 2) >> 2; }

// The sum vector of planar over an 8 x 8 block, two rows a register:
// ((7 - x) left[y] + (x + 1) above[8] + (7 - y) above[x] + (y + 1) left[8] + 8) >> 4
// as row 0 without its left term plus y steps of (left[8] - above[x]).
inline __m256i planar_sum8(const __m256i w[4], const uint8_t* ref) {
  const __m256i above = _mm256_broadcastsi128_si256(_mm_cvtepu8_epi16(load8(ref + 1)));
  const __m256i left = _mm256_broadcastsi128_si256(_mm_cvtepu8_epi16(
      _mm_shuffle_epi8(load8(ref - 8), _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1))));
  const __m256i top_right = _mm256_set1_epi16(ref[9]), bottom_left = _mm256_set1_epi16(ref[-9]);
  const __m256i step = _mm256_sub_epi16(bottom_left, above);
  const __m256i columns = _mm256_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8);
  const __m256i left_weights = _mm256_setr_epi16(7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0);
  // Rows 0 and 1.
  __m256i base = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(columns, top_right), _mm256_mullo_epi16(above, _mm256_set1_epi16(7))),
      _mm256_add_epi16(bottom_left, _mm256_set1_epi16(8)));
  base = _mm256_add_epi16(base, _mm256_blend_epi32(_mm256_setzero_si256(), step, 0xF0));
  const __m256i two_steps = _mm256_add_epi16(step, step);
  __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int e = 0; e < 4; e++) {
    // left[2e] in the low lane, left[2e + 1] in the high lane.
    const __m256i l = _mm256_shuffle_epi8(left, load32(kLeftPairs.control[e]));
    const __m256i row = _mm256_srli_epi16(_mm256_add_epi16(base, _mm256_mullo_epi16(l, left_weights)), 4);
    sum = add_squares(sum, row, w[e]);
    base = _mm256_add_epi16(base, two_steps);
  }
  return sum;
}

// The sum vector of DC over an 8 x 8 luma block, two rows a register.
inline __m256i dc_sum8(const __m256i w[4], const uint8_t* ref) {
  const int dc = dc_value<8>(ref);
  const __m256i value = _mm256_set1_epi16(int16_t(dc));
  const __m128i first_row = _mm_insert_epi16(
      _mm_srli_epi16(_mm_add_epi16(_mm_cvtepu8_epi16(load8(ref + 1)), _mm_set1_epi16(int16_t(3 * dc + 2))), 2),
      dc_corner(ref, dc), 0);
  const __m256i first_column = dc_edge(_mm256_broadcastsi128_si256(_mm_cvtepu8_epi16(_mm_shuffle_epi8(
                                           load8(ref - 8), _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1,
                                                                         -1, -1, -1, -1)))),
                                       dc);
  __m256i rows[4] = {_mm256_blend_epi16(value, edge_pair<0>(first_column), 0x01),
                     _mm256_blend_epi16(value, edge_pair<1>(first_column), 0x01),
                     _mm256_blend_epi16(value, edge_pair<2>(first_column), 0x01),
                     _mm256_blend_epi16(value, edge_pair<3>(first_column), 0x01)};
  rows[0] = _mm256_blend_epi32(rows[0], _mm256_castsi128_si256(first_row), 0x0F);
  __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int e = 0; e < 4; e++) sum = add_squares(sum, rows[e], w[e]);
  return sum;
}

// The projection indices of kProjection8 in both lanes, by mode - 11.
struct projection_pairs {
  int8_t index[15][32];
};

constexpr projection_pairs make_projection_pairs() {
  projection_pairs t{};
  for (int m = 0; m < 15; m++)
    for (int b = 0; b < 32; b++) t.index[m][b] = kProjection8.index[m][b % 16];
  return t;
}

constexpr projection_pairs kProjection8Pairs = make_projection_pairs();

// Whether negative mode M projects none of the entries its rows read: the
// window is then the near part alone.
constexpr bool projects_nothing8(int M) {
  for (int8_t index : kProjection8.index[M - 11])
    if (index != -128) return false;
  return true;
}

// line_window8(ref, M) in both lanes, the loads of the sides in their lanes
// first: a negative mode's projection and blend work on both lanes at once.
template <int M>
inline __m256i line_window8x2(const uint8_t* ref, const int8_t (*projection)[32]) {
  constexpr bool kVertical = M >= 18;
  const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  auto both_lanes = [](const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  };
  if constexpr (intra_pred_angle[M] >= 0) {
    return kVertical ? both_lanes(ref + 1) : _mm256_shuffle_epi8(both_lanes(ref - 16), reverse);
  } else {
    const __m256i near = kVertical ? both_lanes(ref - 7) : _mm256_shuffle_epi8(both_lanes(ref - 8), reverse);
    if constexpr (projects_nothing8(M)) return near;
    const __m256i projected =
        _mm256_shuffle_epi8(both_lanes(kVertical ? ref - 16 : ref + 1), load32(projection[M - 11]));
    const __m256i near_part = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                               0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    return _mm256_blendv_epi8(projected, near, near_part);
  }
}

int mode_ssd8(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref, const uint8_t* filtered) {
  // Rows 2e and 2e + 1 widened in entry e, as kAngular8RowPairs predicts them.
  __m256i w[4];
  for (int e = 0; e < 4; e++)
    w[e] = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load8(block + 2 * e * stride), load8(block + (2 * e + 1) * stride)));
  const __m256i scale = round_shift5_scale();
  // The tables as memory operands: as constants the compiler keeps the ones
  // that repeat in registers, where they crowd out the modes' own values.
  const angular_table<8>* fractional = &kAngular8RowPairs;
  const angular_table<8>* whole = &kWholeSample8RowPairs;
  const int8_t(*projection)[32] = kProjection8Pairs.index;
  __asm__("" : "+r"(fractional), "+r"(whole), "+r"(projection));
  return store_mode_sums(sums, planar_sum8(w, filtered), dc_sum8(w, ref), [&](auto mode) {
    constexpr int M = decltype(mode)::value;
    const uint8_t* const r = reference_filtered(8, M) ? filtered : ref;
    const __m256i window = line_window8x2<M>(r, projection);
    __m256i rows[4];
    if constexpr (intra_pred_angle[M] % 32 == 0) {
#pragma GCC unroll 4
      for (int e = 0; e < 4; e++) rows[e] = _mm256_shuffle_epi8(window, load32(whole->mode[M].pairs[e]));
    } else {
      const angular_shuffles<8>& t = fractional->mode[M];
#pragma GCC unroll 4
      for (int e = 0; e < 4; e++)
        rows[e] = interpolate(_mm256_shuffle_epi8(window, load32(t.pairs[e])), load32(t.weights[e]), scale);
    }
    if constexpr (M == INTRA_ANGULAR10) {
      rows[0] = _mm256_blend_epi32(rows[0], _mm256_cvtepu8_epi16(edge_samples(r, M)), 0x0F);
    } else if constexpr (M == INTRA_ANGULAR26) {
      const __m256i edge = _mm256_broadcastsi128_si256(_mm_cvtepu8_epi16(edge_samples(r, M)));
      rows[0] = _mm256_blend_epi16(rows[0], edge_pair<0>(edge), 0x01);
      rows[1] = _mm256_blend_epi16(rows[1], edge_pair<1>(edge), 0x01);
      rows[2] = _mm256_blend_epi16(rows[2], edge_pair<2>(edge), 0x01);
      rows[3] = _mm256_blend_epi16(rows[3], edge_pair<3>(edge), 0x01);
    }
    // The widened rows as memory operands of the subtractions, loaded anew
    // for each mode: kept in registers they crowd out the mode's own values.
    const __m256i* wm = w;
    __asm__("" : "+r"(wm));
    __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int e = 0; e < 4; e++) sum = add_squares_in_turn(sum, rows[e], wm[e]);
    return sum;
  });
}

// The edge filter of modes 10 and 26 over a 16 x 16 luma block as 16-bit
// values: clip(ref[1] + ((ref[-1 - y] - ref[0]) >> 1)) down the first column
// for mode 26, element y, and the same with the sides exchanged along the
// first row for mode 10, element x.
template <int M>
inline __m256i edge16(const uint8_t* ref) {
  constexpr bool kVertical = M == INTRA_ANGULAR26;
  const __m256i other = _mm256_cvtepu8_epi16(kVertical ? reversed16(ref - 16) : load16(ref + 1));
  const __m256i v = _mm256_add_epi16(_mm256_srai_epi16(_mm256_sub_epi16(other, _mm256_set1_epi16(ref[0])), 1),
                                     _mm256_set1_epi16(kVertical ? ref[1] : ref[-1]));
  return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// Byte shuffles that take 16-bit element k of the low lane to element 0 and
// zero every other element, k = 0..7.
struct first_element_shuffles {
  int8_t control[8][32];
};

constexpr first_element_shuffles make_first_element_shuffles() {
  first_element_shuffles t{};
  for (int k = 0; k < 8; k++)
    for (int b = 0; b < 32; b++) t.control[k][b] = int8_t(b < 2 ? 2 * k + b : -1);
  return t;
}

constexpr first_element_shuffles kFirstElement = make_first_element_shuffles();

// The sum vector of vertical mode V against the rows at widened: row j from
// the pairs at offset[j], line[k] = line_samples[k] for k >= 0. A horizontal
// mode comes as its vertical twin 36 - M over the transposed block, its
// references mirrored about the corner (its pairs and line from the left
// samples); the edge filter of mode 26 (of mode 10) is edge, the first column.
template <int V>
inline __m256i vertical_sum16(const int16_t* widened, const uint8_t* line_samples, const pairs16& pairs, __m256i edge,
                              __m256i scale) {
  __m256i sum = _mm256_setzero_si256();
  if constexpr (V == INTRA_ANGULAR26) {
    // Every row the samples above, but for the edge-filtered first column.
    const __m256i first_zero = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i above = _mm256_and_si256(_mm256_cvtepu8_epi16(load16(line_samples + 1)), first_zero);
    const __m256i halves[2] = {_mm256_permute2x128_si256(edge, edge, 0x00),
                               _mm256_permute2x128_si256(edge, edge, 0x11)};
#pragma GCC unroll 16
    for (int j = 0; j < 16; j++) {
      const __m256i edge_sample = _mm256_shuffle_epi8(halves[j / 8], load32(kFirstElement.control[j % 8]));
      const __m256i row = _mm256_or_si256(above, edge_sample);
      sum = add_squares_in_turn(sum, row, load32(widened + 16 * j));
    }
  } else {
    constexpr vertical_rows16 rows = kVerticalRows16.mode[V - 18];
#pragma GCC unroll 16
    for (int j = 0; j < 16; j++) {
      const int offset = rows.offset[j];
      __m256i row;
      if (rows.weights[j] != 32)
        row = interpolate(load32(pairs.at() + offset), _mm256_set1_epi16(int16_t(rows.weights[j])), scale);
      else if (offset >= 0)  // a row of whole-sample positions: the line itself
        row = _mm256_cvtepu8_epi16(load16(line_samples + offset));
      else  // or the first samples of projected pairs
        row = _mm256_and_si256(load32(pairs.at() + offset), _mm256_set1_epi16(0xFF));
      sum = add_squares_in_turn(sum, row, load32(widened + 16 * j));
    }
  }
  return sum;
}

// Byte shuffles that spread 16-bit element k of a lane over the lane, k = 0..7.
struct spread_shuffles {
  int8_t control[8][32];
};

constexpr spread_shuffles make_spread_shuffles() {
  spread_shuffles t{};
  for (int k = 0; k < 8; k++)
    for (int b = 0; b < 32; b++) t.control[k][b] = int8_t(2 * k + (b & 1));
  return t;
}

constexpr spread_shuffles kSpread = make_spread_shuffles();

// The sum vector of planar over a 16 x 16 block, one row a register:
// ((15 - x) left[y] + (x + 1) above[16] + (15 - y) above[x] + (y + 1) left[16] + 16) >> 5
// as row 0 without its left term plus y steps of (left[16] - above[x]).
inline __m256i planar_sum16(const int16_t* widened, const uint8_t* ref) {
  const __m256i above = _mm256_cvtepu8_epi16(load16(ref + 1));
  const __m256i left = _mm256_cvtepu8_epi16(reversed16(ref - 16));
  const __m256i left_halves[2] = {_mm256_permute2x128_si256(left, left, 0x00),
                                  _mm256_permute2x128_si256(left, left, 0x11)};
  const __m256i top_right = _mm256_set1_epi16(ref[17]), bottom_left = _mm256_set1_epi16(ref[-17]);
  const __m256i step = _mm256_sub_epi16(bottom_left, above);
  const __m256i columns = _mm256_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const __m256i left_weights = _mm256_setr_epi16(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  __m256i base = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(columns, top_right), _mm256_mullo_epi16(above, _mm256_set1_epi16(15))),
      _mm256_add_epi16(bottom_left, _mm256_set1_epi16(16)));
  __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 16
  for (int y = 0; y < 16; y++) {
    const __m256i l = _mm256_shuffle_epi8(left_halves[y / 8], load32(kSpread.control[y % 8]));
    const __m256i row = _mm256_srli_epi16(_mm256_add_epi16(base, _mm256_mullo_epi16(l, left_weights)), 5);
    sum = add_squares_in_turn(sum, row, load32(widened + 16 * y));
    base = _mm256_add_epi16(base, step);
  }
  return sum;
}

// The sum vector of DC over a 16 x 16 luma block, one row a register.
inline __m256i dc_sum16(const int16_t* widened, const uint8_t* ref) {
  const int dc = dc_value<16>(ref);
  const __m256i bias = _mm256_set1_epi16(int16_t(3 * dc + 2));
  const __m256i first_row = _mm256_insert_epi16(
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_cvtepu8_epi16(load16(ref + 1)), bias), 2), dc_corner(ref, dc), 0);
  const __m256i column = _mm256_srli_epi16(_mm256_add_epi16(_mm256_cvtepu8_epi16(reversed16(ref - 16)), bias), 2);
  const __m256i column_halves[2] = {_mm256_permute2x128_si256(column, column, 0x00),
                                    _mm256_permute2x128_si256(column, column, 0x11)};
  const __m256i first_zero = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i value = _mm256_and_si256(_mm256_set1_epi16(int16_t(dc)), first_zero);
  __m256i sum = add_squares(_mm256_setzero_si256(), first_row, load32(widened));
#pragma GCC unroll 15
  for (int y = 1; y < 16; y++) {
    const __m256i row =
        _mm256_or_si256(value, _mm256_shuffle_epi8(column_halves[y / 8], load32(kFirstElement.control[y % 8])));
    sum = add_squares_in_turn(sum, row, load32(widened + 16 * y));
  }
  return sum;
}

// Columns 0..7 (Half 0) or 8..15 (Half 1) of the widened rows i and i + 8 in
// the two lanes, transposed: each transposed pair of tiles is one transposed
// row a register. One half at a time, so that the tiles fit in the registers.
template <int Half>
inline void transpose_half16(int16_t* transposed, const int16_t* widened) {
  __m256i tiles[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; i++)
    tiles[i] = _mm256_permute2x128_si256(load32(widened + 16 * i), load32(widened + 16 * (i + 8)),
                                         Half ? 0x31 : 0x20);
  transpose_8x8_lanes(tiles);
#pragma GCC unroll 8
  for (int j = 0; j < 8; j++) store32(transposed + 16 * (8 * Half + j), tiles[j]);
}

// The 16 x 16 block at block widened, densely, and transposed.
inline void widen_and_transpose16(int16_t* widened, int16_t* transposed, const uint8_t* block, ptrdiff_t stride) {
#pragma GCC unroll 16
  for (int y = 0; y < 16; y++) store32(widened + 16 * y, _mm256_cvtepu8_epi16(load16(block + y * stride)));
  transpose_half16<0>(transposed, widened);
  transpose_half16<1>(transposed, widened);
}

int mode_ssd16(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref, const uint8_t* filtered) {
  alignas(32) int16_t widened[16 * 16], transposed[16 * 16];
  widen_and_transpose16(widened, transposed, block, stride);
  // The left samples as the line of the horizontal modes, by filtered; the
  // pairs by filtered, then vertical.
  line16 lines[2];
  fill_line16<false>(&lines[0], ref);
  fill_line16<false>(&lines[1], filtered);
  pairs16 pairs[2][2];
  fill_pairs16(&pairs[0][0], lines[0].at());
  fill_pairs16(&pairs[0][1], ref);
  fill_pairs16(&pairs[1][0], lines[1].at());
  fill_pairs16(&pairs[1][1], filtered);
  const __m256i scale = round_shift5_scale();
  return store_mode_sums(sums, planar_sum16(widened, filtered), dc_sum16(widened, ref), [&](auto mode) {
    constexpr int M = decltype(mode)::value;
    constexpr bool kFiltered = reference_filtered(16, M), kVertical = M >= 18;
    const uint8_t* const r = kFiltered ? filtered : ref;
    pairs16& p = pairs[kFiltered][kVertical];
    if constexpr (intra_pred_angle[M] < 0) project_pairs16<M>(&p, r);
    __m256i edge = _mm256_setzero_si256();
    if constexpr (M == INTRA_ANGULAR10 || M == INTRA_ANGULAR26) edge = edge16<M>(r);
    return vertical_sum16<kVertical ? M : 36 - M>(kVertical ? widened : transposed,
                                                  kVertical ? r : lines[kFiltered].at(), p, edge, scale);
  });
}

}  // namespace

void dsp_install_avx2_angular_ssd(dsp_function_table* table) {
  table->angular_ssd[0] = angular_ssd8;
  table->angular_ssd[1] = angular_ssd16;
  table->mode_ssd[0] = mode_ssd8;
  table->mode_ssd[1] = mode_ssd16;
}

}  // namespace vorlan::hevc
