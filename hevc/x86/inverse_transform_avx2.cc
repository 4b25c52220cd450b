// AVX2 inverse transforms and add: the 4x4 DST and DCT (slots 26, 27) with the
// whole block in one register, the 8x8 DCT (slot 28) in four, the 16x16 and
// 32x32 DCT (slots 29, 30) as the SSE4.1 kernels' partial butterfly on 16
// columns a pass and a row pass that needs no transpose. The same exact
// 32-bit sums and saturating packs as there, so the pictures equal the
// portable kernels'. Zero rows and columns past the last nonzero coefficient
// of the large blocks are skipped as there. The dequantisation fused before
// the 4x4 and 8x8 transforms hands its coefficients over in registers, before
// the 16x16 one it takes the place of the first load.
#include <immintrin.h>

#include <array>
#include <utility>

#include "hevc/x86/avx2_common.h"
#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/inverse_transform_factors.h"
#include "hevc/x86/quantize_avx2.h"
#include "hevc/x86/transform4x4_avx2.h"

namespace vorlan::hevc {

namespace {

// The pairs (M[2p][y], M[2p + 1][y]): the inverse multiplies by the transpose.
template <bool DST>
struct transposed_pairs {
  int32_t pair[4][2];
  static constexpr int matrix(int k, int n) { return DST ? dst_matrix_4x4[k][n] : dct_coefficient(4, k, n); }
  constexpr transposed_pairs() : pair() {
    for (int y = 0; y < 4; ++y)
      for (int p = 0; p < 2; ++p)
        pair[y][p] = matrix(2 * p + 1, y) * 65536 + (matrix(2 * p, y) & 0xffff);
  }
};

template <bool DST>
constexpr transposed_pairs<DST> kTransposed{};

// Column pass shifted by 7, row pass by 12; the residual (at most
// 4 x 90 x 32768 >> 12 in magnitude) fits 16 bits before the saturating add.
// c holds the coefficients row after row.
template <bool DST>
[[gnu::always_inline]] inline void add_inverse4(uint8_t* dst, ptrdiff_t stride, __m256i c) {
  const __m256i residual = transform4x4<7, 12>(kTransposed<DST>.pair, c);
  const __m256i sum = _mm256_adds_epi16(_mm256_cvtepu8_epi16(load_rows4x4(dst, stride)), residual);
  store_rows4x4(dst, stride, _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)));
}

template <bool DST>
void inverse_add4(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  add_inverse4<DST>(dst, stride, load32(coeffs));
}

// The dequantisation's parameters in registers.
struct dequantizer {
  __m256i scale, round;
  __m128i shift;
  dequantizer(int s, int n)
      : scale(_mm256_set1_epi32(s)), round(_mm256_set1_epi32(1 << (n - 1))), shift(_mm_cvtsi32_si128(n)) {}
  __m256i coefficients(const int16_t* levels) const { return dequantize16(load32(levels), scale, round, shift); }
};

template <bool DST>
void dequantize_add4(uint8_t* dst, ptrdiff_t stride, const int16_t* levels, int scale, int shift) {
  add_inverse4<DST>(dst, stride, dequantizer(scale, shift).coefficients(levels));
}

// Both blocks of a chroma pair, the dequantiser's constants set up once.
void dequantize_add_pair4(uint8_t* dst_cb, uint8_t* dst_cr, ptrdiff_t stride, const int16_t* levels_cb,
                          const int16_t* levels_cr, int scale) {
  const dequantizer d(scale, 1);
  add_inverse4<false>(dst_cb, stride, d.coefficients(levels_cb));
  add_inverse4<false>(dst_cr, stride, d.coefficients(levels_cr));
}

// The 8x8 DCT with the whole block in four registers, two rows each, and no
// transpose. The column pass multiplies interleaved pairs of coefficient rows
// (each row in both lanes) by matrix pairs of one output row per lane: lanes
// give output rows (0 | 1) and (2 | 3) as E + O, and (7 | 6), (5 | 4) as E - O.
// The row pass works on each row where it is: it broadcasts pairs of its
// values to every 32-bit lane and multiplies them by the matrix pairs of
// outputs 0..3, again E + O for 0..3 and E - O for 7..4.
struct dct8_factors {
  // [row pair][k pair (0, 2), (4, 6), (1, 3), (5, 7)]: lane 0 for output
  // row 2p, lane 1 for row 2p + 1.
  alignas(32) int16_t column[2][4][16];
  // [k pair as above]: (M[k][x], M[k + 2][x]) for x = 0..3, in both lanes.
  alignas(32) int16_t row[4][16];
  constexpr dct8_factors() : column(), row() {
    constexpr int kFirst[4] = {0, 4, 1, 5};
    for (int j = 0; j < 4; ++j) {
      const int k = kFirst[j];
      for (int i = 0; i < 8; ++i) {
        const int lane = i / 4, x = i % 4;
        for (int p = 0; p < 2; ++p) {
          column[p][j][2 * i] = static_cast<int16_t>(dct_coefficient(8, k, 2 * p + lane));
          column[p][j][2 * i + 1] = static_cast<int16_t>(dct_coefficient(8, k + 2, 2 * p + lane));
        }
        row[j][2 * i] = static_cast<int16_t>(dct_coefficient(8, k, x));
        row[j][2 * i + 1] = static_cast<int16_t>(dct_coefficient(8, k + 2, x));
      }
    }
  }
};

constexpr dct8_factors kDct8{};

inline __m256i factor_load(const int16_t* f) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(f)); }

// Rows (y | y') of the column pass's result to the same rows of residual.
inline __m256i dct8_row_pass(__m256i g) {
  // Per lane: values 0, 2, 4, 6, 1, 3, 5, 7, so that every 32-bit lane is a pair.
  const __m256i order =
      _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,
                       0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  const __m256i pairs = _mm256_shuffle_epi8(g, order);
  const __m256i even = _mm256_add_epi32(
      _mm256_madd_epi16(_mm256_shuffle_epi32(pairs, 0x00), factor_load(kDct8.row[0])),
      _mm256_madd_epi16(_mm256_shuffle_epi32(pairs, 0x55), factor_load(kDct8.row[1])));
  const __m256i odd = _mm256_add_epi32(
      _mm256_madd_epi16(_mm256_shuffle_epi32(pairs, 0xaa), factor_load(kDct8.row[2])),
      _mm256_madd_epi16(_mm256_shuffle_epi32(pairs, 0xff), factor_load(kDct8.row[3])));
  const __m256i e = _mm256_add_epi32(even, _mm256_set1_epi32(2048));
  const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(e, odd), 12);
  const __m256i high = _mm256_shuffle_epi32(_mm256_srai_epi32(_mm256_sub_epi32(e, odd), 12), 0x1b);
  return _mm256_packs_epi32(low, high);
}

// Adds the two rows of residual (low lane | high lane) to the picture rows at low and high.
inline void add_rows8x2(uint8_t* low, uint8_t* high, __m256i residual) {
  const __m128i prediction = _mm_unpacklo_epi64(load8(low), load8(high));
  const __m256i sum = _mm256_adds_epi16(_mm256_cvtepu8_epi16(prediction), residual);
  const __m128i pixels = _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  store8(low, pixels);
  store8(high, _mm_srli_si128(pixels, 8));
}

// The pairs of coefficient rows the column pass multiplies, interleaved
// (punpcklwd / punpckhwd: columns 0..3 / 4..7), each in both lanes.
struct dct8_row_pairs {
  __m256i p02l, p02h, p46l, p46h, p13l, p13h, p57l, p57h;
};

[[gnu::always_inline]] inline void add_inverse8(uint8_t* dst, ptrdiff_t stride, const dct8_row_pairs& q) {
  const __m256i round = _mm256_set1_epi32(64);
  __m256i top[2], bottom[2];
  for (int p = 0; p < 2; ++p) {
    const auto& f = kDct8.column[p];
    const __m256i f02 = factor_load(f[0]), f46 = factor_load(f[1]), f13 = factor_load(f[2]), f57 = factor_load(f[3]);
    const __m256i el = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(q.p02l, f02), _mm256_madd_epi16(q.p46l, f46)), round);
    const __m256i eh = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(q.p02h, f02), _mm256_madd_epi16(q.p46h, f46)), round);
    const __m256i ol = _mm256_add_epi32(_mm256_madd_epi16(q.p13l, f13), _mm256_madd_epi16(q.p57l, f57));
    const __m256i oh = _mm256_add_epi32(_mm256_madd_epi16(q.p13h, f13), _mm256_madd_epi16(q.p57h, f57));
    // Signed saturation is Clip16 after the first pass.
    top[p] = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(el, ol), 7),
                                _mm256_srai_epi32(_mm256_add_epi32(eh, oh), 7));
    bottom[p] = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_sub_epi32(el, ol), 7),
                                   _mm256_srai_epi32(_mm256_sub_epi32(eh, oh), 7));
  }
  // top[0] = rows (0 | 1), top[1] = (2 | 3), bottom[1] = (5 | 4), bottom[0] = (7 | 6).
  add_rows8x2(dst, dst + stride, dct8_row_pass(top[0]));
  add_rows8x2(dst + 2 * stride, dst + 3 * stride, dct8_row_pass(top[1]));
  add_rows8x2(dst + 5 * stride, dst + 4 * stride, dct8_row_pass(bottom[1]));
  add_rows8x2(dst + 7 * stride, dst + 6 * stride, dct8_row_pass(bottom[0]));
}

void inverse_dct_add8(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  // Each row in both lanes straight from memory.
  __m256i row[8];
  for (int k = 0; k < 8; ++k)
    row[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(coeffs + 8 * k)));
  add_inverse8(dst, stride,
               {_mm256_unpacklo_epi16(row[0], row[2]), _mm256_unpackhi_epi16(row[0], row[2]),
                _mm256_unpacklo_epi16(row[4], row[6]), _mm256_unpackhi_epi16(row[4], row[6]),
                _mm256_unpacklo_epi16(row[1], row[3]), _mm256_unpackhi_epi16(row[1], row[3]),
                _mm256_unpacklo_epi16(row[5], row[7]), _mm256_unpackhi_epi16(row[5], row[7])});
}

void dequantize_add8(uint8_t* dst, ptrdiff_t stride, const int16_t* levels, int scale, int shift) {
  const dequantizer d(scale, shift);
  // The dequantisation leaves rows (k | k + 1) in the lanes; interleaving rows
  // (0 | 1) with (2 | 3) gives the pairs of rows 0, 2 in the low lane and of
  // rows 1, 3 in the high one, which lane copies spread.
  const __m256i c01 = d.coefficients(levels), c23 = d.coefficients(levels + 16);
  const __m256i c45 = d.coefficients(levels + 32), c67 = d.coefficients(levels + 48);
  const __m256i low0213 = _mm256_unpacklo_epi16(c01, c23), high0213 = _mm256_unpackhi_epi16(c01, c23);
  const __m256i low4657 = _mm256_unpacklo_epi16(c45, c67), high4657 = _mm256_unpackhi_epi16(c45, c67);
  auto low_lane = [](__m256i v) { return _mm256_permute2x128_si256(v, v, 0x00); };
  auto high_lane = [](__m256i v) { return _mm256_permute2x128_si256(v, v, 0x11); };
  add_inverse8(dst, stride,
               {low_lane(low0213), low_lane(high0213), low_lane(low4657), low_lane(high4657), high_lane(low0213),
                high_lane(high0213), high_lane(low4657), high_lane(high4657)});
}

inline __m256i load_aligned32(const int16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store_aligned32(int16_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }

// Transforms 16 columns (16-bit arrays are only 16-byte aligned, hence the
// unaligned loads): in holds N rows (pitch N) of which this reads columns
// 0..15 of the first 4 x P rows, the others being zero; out gets N rows of 16
// values (pitch N). Unpacking 16-value rows gives columns 0..3 and 8..11 in one
// register and 4..7 and 12..15 in the other, which packssdw puts back in order.
template <int N, int P>
void transform_pass16(const int16_t* in, int16_t* out, int shift, int rounding) {
  const __m256i round = _mm256_set1_epi32(rounding);
  __m256i even_lo[P], even_hi[P], odd_lo[P], odd_hi[P];
  // Unrolled, so that the interleaved rows live in registers rather than in an array.
#pragma GCC unroll 8
  for (int j = 0; j < P; ++j) {
    const __m256i e0 = load32(in + (4 * j) * N);
    const __m256i e2 = load32(in + (4 * j + 2) * N);
    const __m256i o1 = load32(in + (4 * j + 1) * N);
    const __m256i o3 = load32(in + (4 * j + 3) * N);
    even_lo[j] = _mm256_unpacklo_epi16(e0, e2);
    even_hi[j] = _mm256_unpackhi_epi16(e0, e2);
    odd_lo[j] = _mm256_unpacklo_epi16(o1, o3);
    odd_hi[j] = _mm256_unpackhi_epi16(o1, o3);
  }
  const __m128i shift_count = _mm_cvtsi32_si128(shift);
  for (int y = 0; y < N / 2; ++y) {
    const auto& f = kFactors<N>.pair[y];
    __m256i elo = _mm256_setzero_si256(), ehi = elo, olo = elo, ohi = elo;
#pragma GCC unroll 8
    for (int j = 0; j < P; ++j) {
      const __m256i fe = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(f[j])));
      const __m256i fo = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(f[N / 4 + j])));
      elo = _mm256_add_epi32(elo, _mm256_madd_epi16(even_lo[j], fe));
      ehi = _mm256_add_epi32(ehi, _mm256_madd_epi16(even_hi[j], fe));
      olo = _mm256_add_epi32(olo, _mm256_madd_epi16(odd_lo[j], fo));
      ohi = _mm256_add_epi32(ohi, _mm256_madd_epi16(odd_hi[j], fo));
    }
    elo = _mm256_add_epi32(elo, round);
    ehi = _mm256_add_epi32(ehi, round);
    store_aligned32(out + y * N, _mm256_packs_epi32(_mm256_sra_epi32(_mm256_add_epi32(elo, olo), shift_count),
                                                    _mm256_sra_epi32(_mm256_add_epi32(ehi, ohi), shift_count)));
    store_aligned32(out + (N - 1 - y) * N,
                    _mm256_packs_epi32(_mm256_sra_epi32(_mm256_sub_epi32(elo, olo), shift_count),
                                       _mm256_sra_epi32(_mm256_sub_epi32(ehi, ohi), shift_count)));
  }
}

using pass_fn = void (*)(const int16_t* in, int16_t* out, int shift, int rounding);

// kPasses<N>[P - 1] transforms with the first 4 x P input rows.
template <int N, size_t... I>
constexpr std::array<pass_fn, sizeof...(I)> pass_table(std::index_sequence<I...>) {
  return {{&transform_pass16<N, int(I) + 1>...}};
}
template <int N>
constexpr std::array<pass_fn, N / 4> kPasses = pass_table<N>(std::make_index_sequence<N / 4>());

// Rows of the block up to its last nonzero one, and columns up to the last
// group of 8 holding a nonzero coefficient.
template <int N>
inline void nonzero_extent(const int16_t* coeffs, int* rows, int* columns) {
  __m256i column_any[N / 16] = {};
  *rows = 0;
  for (int y = 0; y < N; ++y) {
    __m256i row_any = _mm256_setzero_si256();
    for (int g = 0; g < N / 16; ++g) {
      const __m256i v = load32(coeffs + y * N + 16 * g);
      row_any = _mm256_or_si256(row_any, v);
      column_any[g] = _mm256_or_si256(column_any[g], v);
    }
    if (!_mm256_testz_si256(row_any, row_any)) *rows = y + 1;
  }
  *columns = 0;
  for (int g = 0; g < N / 16; ++g) {
    const __m128i left = _mm256_castsi256_si128(column_any[g]), right = _mm256_extracti128_si256(column_any[g], 1);
    if (!_mm_testz_si128(left, left)) *columns = 16 * g + 8;
    if (!_mm_testz_si128(right, right)) *columns = 16 * g + 16;
  }
}

// The 16x16 DCT without transposes. Within each half of a row, coefficient
// columns are kept even first, then odd (0, 2, 4, 6, 1, 3, 5, 7, then the
// same from 8): the column pass leaves each row of its result in that order,
// so that the row pass finds every pair of values it multiplies, (4j, 4j + 2)
// and (4j + 1, 4j + 3), in one 32-bit element and broadcasts it. Both passes
// are the partial butterfly of the pass above, the same exact 32-bit sums and
// saturating packs.
inline __m256i broadcast_pair(const int16_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm256_set1_epi32(v);
}

inline __m256i columns_even_odd(__m256i row) {
  const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,
                                         0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  return _mm256_shuffle_epi8(row, order);
}

// The offsets in a row in that order of the even pairs (4j, 4j + 2) and of
// the odd pairs (4j + 1, 4j + 3).
constexpr int kEvenPairAt[4] = {0, 2, 8, 10};
constexpr int kOddPairAt[4] = {4, 6, 12, 14};

struct dct16_factors {
  // [y][j]: the pair j of kFactors<16> for output row y, in every 32-bit element.
  alignas(32) int16_t column[8][8][16];
  // [j][x]: the same pair for output column x = 0..7, one column an element.
  alignas(32) int16_t row[8][16];
  constexpr dct16_factors() : column(), row() {
    for (int j = 0; j < 8; ++j) {
      const int k = j < 4 ? 4 * j : 4 * (j - 4) + 1;
      for (int i = 0; i < 8; ++i) {
        for (int y = 0; y < 8; ++y) {
          column[y][j][2 * i] = static_cast<int16_t>(dct_coefficient(16, k, y));
          column[y][j][2 * i + 1] = static_cast<int16_t>(dct_coefficient(16, k + 2, y));
        }
        row[j][2 * i] = static_cast<int16_t>(dct_coefficient(16, k, i));
        row[j][2 * i + 1] = static_cast<int16_t>(dct_coefficient(16, k + 2, i));
      }
    }
  }
};

constexpr dct16_factors kDct16{};

// The even half of the column pass split once more: rows 0, 4, 8, 12 (EE)
// are symmetric and rows 2, 6, 10, 14 (EO) antisymmetric about the middle of
// the eight even outputs, so E is EE + EO for outputs y < 4 and EE - EO for
// 7 - y, the same exact sums from half the products.
struct dct16_even_factors {
  // [y][j]: (M[8j][y], M[8j + 4][y]) and (M[8j + 2][y], M[8j + 6][y]) in every 32-bit element, y < 4.
  alignas(32) int16_t ee[4][2][16];
  alignas(32) int16_t eo[4][2][16];
  constexpr dct16_even_factors() : ee(), eo() {
    for (int y = 0; y < 4; ++y)
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 8; ++i) {
          ee[y][j][2 * i] = static_cast<int16_t>(dct_coefficient(16, 8 * j, y));
          ee[y][j][2 * i + 1] = static_cast<int16_t>(dct_coefficient(16, 8 * j + 4, y));
          eo[y][j][2 * i] = static_cast<int16_t>(dct_coefficient(16, 8 * j + 2, y));
          eo[y][j][2 * i + 1] = static_cast<int16_t>(dct_coefficient(16, 8 * j + 6, y));
        }
  }
};

constexpr dct16_even_factors kDct16Even{};

// The column pass of coefficient rows c (pitch 16, the first 4 x P of them
// nonzero, the others not read) into g, shift 7.
template <int P>
void inverse_columns16(const int16_t* c, int16_t* g) {
  constexpr int EvenPairs = (P + 1) / 2;
  auto row = [c](int k) { return k < 4 * P ? load_aligned32(c + 16 * k) : _mm256_setzero_si256(); };
  __m256i ee_lo[EvenPairs], ee_hi[EvenPairs], eo_lo[EvenPairs], eo_hi[EvenPairs];
#pragma GCC unroll 2
  for (int j = 0; j < EvenPairs; ++j) {
    const __m256i r0 = row(8 * j), r4 = row(8 * j + 4), r2 = row(8 * j + 2), r6 = row(8 * j + 6);
    ee_lo[j] = _mm256_unpacklo_epi16(r0, r4);
    ee_hi[j] = _mm256_unpackhi_epi16(r0, r4);
    eo_lo[j] = _mm256_unpacklo_epi16(r2, r6);
    eo_hi[j] = _mm256_unpackhi_epi16(r2, r6);
  }
  __m256i odd_lo[P], odd_hi[P];
#pragma GCC unroll 4
  for (int j = 0; j < P; ++j) {
    const __m256i o1 = row(4 * j + 1), o3 = row(4 * j + 3);
    odd_lo[j] = _mm256_unpacklo_epi16(o1, o3);
    odd_hi[j] = _mm256_unpackhi_epi16(o1, o3);
  }
  auto odd_sums = [&](int y, __m256i& lo, __m256i& hi) {
    lo = hi = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int j = 0; j < P; ++j) {
      const __m256i fo = factor_load(kDct16.column[y][4 + j]);
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(odd_lo[j], fo));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(odd_hi[j], fo));
    }
  };
  auto store_pair = [g](int y, __m256i elo, __m256i ehi, __m256i olo, __m256i ohi) {
    store_aligned32(g + 16 * y, _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(elo, olo), 7),
                                                   _mm256_srai_epi32(_mm256_add_epi32(ehi, ohi), 7)));
    store_aligned32(g + 16 * (15 - y), _mm256_packs_epi32(_mm256_srai_epi32(_mm256_sub_epi32(elo, olo), 7),
                                                          _mm256_srai_epi32(_mm256_sub_epi32(ehi, ohi), 7)));
  };
  const __m256i round = _mm256_set1_epi32(64);
#pragma GCC unroll 4
  for (int y = 0; y < 4; ++y) {
    __m256i eelo = round, eehi = round, eolo = _mm256_setzero_si256(), eohi = eolo;
#pragma GCC unroll 2
    for (int j = 0; j < EvenPairs; ++j) {
      const __m256i fee = factor_load(kDct16Even.ee[y][j]), feo = factor_load(kDct16Even.eo[y][j]);
      eelo = _mm256_add_epi32(eelo, _mm256_madd_epi16(ee_lo[j], fee));
      eehi = _mm256_add_epi32(eehi, _mm256_madd_epi16(ee_hi[j], fee));
      eolo = _mm256_add_epi32(eolo, _mm256_madd_epi16(eo_lo[j], feo));
      eohi = _mm256_add_epi32(eohi, _mm256_madd_epi16(eo_hi[j], feo));
    }
    __m256i olo, ohi;
    odd_sums(y, olo, ohi);
    store_pair(y, _mm256_add_epi32(eelo, eolo), _mm256_add_epi32(eehi, eohi), olo, ohi);
    odd_sums(7 - y, olo, ohi);
    store_pair(7 - y, _mm256_sub_epi32(eelo, eolo), _mm256_sub_epi32(eehi, eohi), olo, ohi);
  }
}

// The row pass of g, shift 12, added to the picture: columns 0..7 of a row
// are E + O, columns 15..8 E - O. Only the pairs j < Q can be nonzero, i.e.
// coefficient columns below 4 x Q.
template <int Q>
void inverse_rows16_add(const int16_t* g, uint8_t* dst, ptrdiff_t stride) {
  const __m256i round = _mm256_set1_epi32(2048);
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
#pragma GCC unroll 4
  for (int y = 0; y < 16; ++y, dst += stride) {
    const int16_t* r = g + 16 * y;
    __m256i e = round, o = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int j = 0; j < Q; ++j) {
      e = _mm256_add_epi32(e, _mm256_madd_epi16(broadcast_pair(r + kEvenPairAt[j]), factor_load(kDct16.row[j])));
      o = _mm256_add_epi32(o, _mm256_madd_epi16(broadcast_pair(r + kOddPairAt[j]), factor_load(kDct16.row[4 + j])));
    }
    const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(e, o), 12);
    const __m256i high = _mm256_permutevar8x32_epi32(_mm256_srai_epi32(_mm256_sub_epi32(e, o), 12), reverse);
    // packssdw leaves columns 0..3, 8..11 | 4..7, 12..15.
    const __m256i residual = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i sum = _mm256_adds_epi16(_mm256_cvtepu8_epi16(load16(dst)), residual);
    store16(dst, _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)));
  }
}

constexpr void (*kInverseColumns16[4])(const int16_t*, int16_t*) = {
    inverse_columns16<1>, inverse_columns16<2>, inverse_columns16<3>, inverse_columns16<4>};
constexpr void (*kInverseRows16Add[4])(const int16_t*, uint8_t*, ptrdiff_t) = {
    inverse_rows16_add<1>, inverse_rows16_add<2>, inverse_rows16_add<3>, inverse_rows16_add<4>};

// The groups of four rows of a 16x16 block up to the last holding a nonzero
// value (0 for a zero block), and the groups of four columns likewise.
inline void extent16(const int16_t* v, int* row_groups, int* column_groups) {
  __m256i any = _mm256_setzero_si256();
  *row_groups = 0;
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) {
    const int16_t* r = v + 64 * q;
    const __m256i group = _mm256_or_si256(_mm256_or_si256(load32(r), load32(r + 16)),
                                          _mm256_or_si256(load32(r + 32), load32(r + 48)));
    any = _mm256_or_si256(any, group);
    if (!_mm256_testz_si256(group, group)) *row_groups = q + 1;
  }
  const int zero_groups = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(any, _mm256_setzero_si256())));
  *column_groups = 32 - __builtin_clz((~zero_groups & 0xf) | 1);
}

// A zero value stays zero through the dequantisation, so the rows and
// columns past the last nonzero level are skipped the same way. rows(c, v, P)
// puts the first 4 x P rows of values v into c, columns in the order above.
template <typename Rows>
[[gnu::always_inline]] inline void inverse16_add(uint8_t* dst, ptrdiff_t stride, const int16_t* values, Rows rows) {
  int row_groups, column_groups;
  extent16(values, &row_groups, &column_groups);
  if (row_groups == 0) return;
  alignas(32) int16_t c[16 * 16];
  alignas(32) int16_t g[16 * 16];
  rows(c, values, row_groups);
  kInverseColumns16[row_groups - 1](c, g);
  kInverseRows16Add[column_groups - 1](g, dst, stride);
}

void inverse_dct_add16(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  inverse16_add(dst, stride, coeffs, [](int16_t* c, const int16_t* v, int groups) {
    for (int k = 0; k < 4 * groups; ++k) store_aligned32(c + 16 * k, columns_even_odd(load32(v + 16 * k)));
  });
}

// The dequantisation leaves the coefficients in the order above.
void dequantize_add16(uint8_t* dst, ptrdiff_t stride, const int16_t* levels, int scale, int shift) {
  const dequantizer d(scale, shift);
  inverse16_add(dst, stride, levels, [&d](int16_t* c, const int16_t* v, int groups) {
    for (int k = 0; k < 4 * groups; ++k)
      store_aligned32(c + 16 * k, dequantize16_even_odd(load32(v + 16 * k), d.scale, d.round, d.shift));
  });
}

// The 32x32 DCT without transposes, as the 16x16 one with one stage more in
// the row pass: within each group of eight, coefficient columns are kept in
// the order 0, 4, 2, 6, 1, 3, 5, 7, so that the pairs (8j, 8j + 4) of EE,
// (8j + 2, 8j + 6) of EO and (4i + 1, 4i + 3) of O each sit in one 32-bit
// element. Output columns x and 15 - x are EE + EO and EE - EO = E for
// x < 8, then x and 31 - x are E + O and E - O.
inline __m256i columns_32_order(__m256i row) {
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,
                                         0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  return _mm256_shuffle_epi8(row, order);
}

struct dct32_row_factors {
  // [j][x]: (M[8j][x], M[8j + 4][x]) and (M[8j + 2][x], M[8j + 6][x]), x = 0..7.
  alignas(32) int16_t ee[4][16];
  alignas(32) int16_t eo[4][16];
  // [i][h][x]: (M[4i + 1][8h + x], M[4i + 3][8h + x]), x = 0..7.
  alignas(32) int16_t o[8][2][16];
  constexpr dct32_row_factors() : ee(), eo(), o() {
    for (int x = 0; x < 8; ++x) {
      for (int j = 0; j < 4; ++j) {
        ee[j][2 * x] = static_cast<int16_t>(dct_coefficient(32, 8 * j, x));
        ee[j][2 * x + 1] = static_cast<int16_t>(dct_coefficient(32, 8 * j + 4, x));
        eo[j][2 * x] = static_cast<int16_t>(dct_coefficient(32, 8 * j + 2, x));
        eo[j][2 * x + 1] = static_cast<int16_t>(dct_coefficient(32, 8 * j + 6, x));
      }
      for (int i = 0; i < 8; ++i)
        for (int h = 0; h < 2; ++h) {
          o[i][h][2 * x] = static_cast<int16_t>(dct_coefficient(32, 4 * i + 1, 8 * h + x));
          o[i][h][2 * x + 1] = static_cast<int16_t>(dct_coefficient(32, 4 * i + 3, 8 * h + x));
        }
    }
  }
};

constexpr dct32_row_factors kDct32Rows{};

// The row pass of g (pitch 32, the column pass's result), shift 12, added to
// the picture. Only the coefficient columns below 8 x Q can be nonzero.
template <int Q>
void inverse_rows32_add(const int16_t* g, uint8_t* dst, ptrdiff_t stride) {
  const __m256i round = _mm256_set1_epi32(2048);
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  for (int y = 0; y < 32; ++y, dst += stride) {
    const int16_t* r = g + 32 * y;
    __m256i ee = round, eo = _mm256_setzero_si256(), o_low = eo, o_high = eo;
#pragma GCC unroll 4
    for (int j = 0; j < Q; ++j) {
      ee = _mm256_add_epi32(ee, _mm256_madd_epi16(broadcast_pair(r + 8 * j), factor_load(kDct32Rows.ee[j])));
      eo = _mm256_add_epi32(eo, _mm256_madd_epi16(broadcast_pair(r + 8 * j + 2), factor_load(kDct32Rows.eo[j])));
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        const __m256i pair = broadcast_pair(r + 8 * j + 4 + 2 * h);
        o_low = _mm256_add_epi32(o_low, _mm256_madd_epi16(pair, factor_load(kDct32Rows.o[2 * j + h][0])));
        o_high = _mm256_add_epi32(o_high, _mm256_madd_epi16(pair, factor_load(kDct32Rows.o[2 * j + h][1])));
      }
    }
    const __m256i e_low = _mm256_add_epi32(ee, eo);
    const __m256i e_high = _mm256_permutevar8x32_epi32(_mm256_sub_epi32(ee, eo), reverse);
    const __m256i out0 = _mm256_srai_epi32(_mm256_add_epi32(e_low, o_low), 12);
    const __m256i out1 = _mm256_srai_epi32(_mm256_add_epi32(e_high, o_high), 12);
    const __m256i out2 = _mm256_permutevar8x32_epi32(_mm256_srai_epi32(_mm256_sub_epi32(e_high, o_high), 12), reverse);
    const __m256i out3 = _mm256_permutevar8x32_epi32(_mm256_srai_epi32(_mm256_sub_epi32(e_low, o_low), 12), reverse);
    // packssdw leaves columns 0..3, 8..11 | 4..7, 12..15 of each half.
    const __m256i left = _mm256_permute4x64_epi64(_mm256_packs_epi32(out0, out1), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i right = _mm256_permute4x64_epi64(_mm256_packs_epi32(out2, out3), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i p = load32(dst);
    const __m256i lo = _mm256_adds_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(p)), left);
    const __m256i hi = _mm256_adds_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(p, 1)), right);
    store32(dst, _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), _MM_SHUFFLE(3, 1, 2, 0)));
  }
}

constexpr void (*kInverseRows32Add[4])(const int16_t*, uint8_t*, ptrdiff_t) = {
    inverse_rows32_add<1>, inverse_rows32_add<2>, inverse_rows32_add<3>, inverse_rows32_add<4>};

// The column pass of the 16x16 partial butterfly on each group of 16 columns
// up to the last nonzero one, over the rows up to the last nonzero one.
void inverse_dct_add32(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  int rows, columns;
  nonzero_extent<32>(coeffs, &rows, &columns);
  if (rows == 0) return;
  alignas(32) int16_t c[32 * 32];
  alignas(32) int16_t g[32 * 32];
  const int column_groups = (columns + 15) / 16;
  for (int k = 0; k < rows; ++k)
    for (int x = 0; x < 16 * column_groups; x += 16)
      store_aligned32(c + 32 * k + x, columns_32_order(load32(coeffs + 32 * k + x)));
  const int first_rows = (rows + 3) & ~3;
  for (int k = rows; k < first_rows; ++k)
    for (int x = 0; x < 16 * column_groups; x += 16) store_aligned32(c + 32 * k + x, _mm256_setzero_si256());
  const pass_fn columns_pass = kPasses<32>[first_rows / 4 - 1];
  for (int x = 0; x < 16 * column_groups; x += 16) columns_pass(c + x, g + x, 7, 64);
  kInverseRows32Add[columns / 8 - 1](g, dst, stride);
}

}  // namespace

void dsp_install_avx2_inverse(dsp_function_table* table) {
  table->inverse_dst_add_4x4 = inverse_add4<true>;
  table->inverse_dct_add[0] = inverse_add4<false>;
  table->inverse_dct_add[1] = inverse_dct_add8;
  table->inverse_dct_add[2] = inverse_dct_add16;
  table->inverse_dct_add[3] = inverse_dct_add32;
  table->dequantize_add[0] = dequantize_add4<true>;
  table->dequantize_add[1] = dequantize_add4<false>;
  table->dequantize_add[2] = dequantize_add8;
  table->dequantize_add16 = dequantize_add16;
  table->dequantize_add_pair4 = dequantize_add_pair4;
}

}  // namespace vorlan::hevc
