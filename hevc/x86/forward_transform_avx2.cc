// AVX2 forward DST and DCT (slots 31..35): the SSE4.1 kernels' exact 32-bit
// sums of pmaddwd over pairs of positions, eight sums a register.
// A butterfly would have to add inputs before multiplying, and any 16-bit
// input must come out as the portable kernel's, so the pairs stay unreduced.
// Column pass with the lanes over x, row pass with the lanes over the
// frequency k; packssdw saturates after each pass as the portable kernel does.
// The fused residual, transform and quantisation (slots 119..122, 129) keeps
// the residual of 4x4 and 8x8 blocks, their coefficients and levels in
// registers, and runs the column pass of 8x8, 16x16 and 32x32 residuals as a
// butterfly.
#include <immintrin.h>

#include "hevc/x86/avx2_common.h"
#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/forward_transform_pairs.h"
#include "hevc/x86/quantize_avx2.h"
#include "hevc/x86/transform4x4_avx2.h"

namespace vorlan::hevc {

namespace {

// packssdw works within 128-bit lanes: put its four quarters back in order.
inline __m256i pack_in_order(__m256i lo, __m256i hi) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
}

inline __m256i broadcast_pair(const int16_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm256_set1_epi32(v);
}

// 4x4 (L = 2): column pass shifted by 1, row pass by 8.
template <bool DST>
void forward_transform4(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  store32(out, transform4x4<1, 8>(kPairs<4, DST>.by_frequency, _mm_unpacklo_epi16(load8(in), load8(in + in_stride)),
                                  _mm_unpacklo_epi16(load8(in + 2 * in_stride), load8(in + 3 * in_stride))));
}

// The quantisation's parameters in registers, and the levels' magnitudes ORed.
struct quantizer {
  __m256i scale, offset;
  __m128i shift;
  __m256i coded = _mm256_setzero_si256();
  quantizer(int s, int o, int n)
      : scale(_mm256_set1_epi32(s)), offset(_mm256_set1_epi32(o)), shift(_mm_cvtsi32_si128(n)) {}
  __m256i levels(__m256i coeffs) { return quantize16(coeffs, scale, offset, shift, coded); }
  bool any_coded() const { return !_mm256_testz_si256(coded, coded); }
};

template <bool DST>
bool transform_quantize4(int16_t* levels, const uint8_t* in, ptrdiff_t in_stride, const uint8_t* pred,
                         ptrdiff_t pred_stride, int scale, int offset, int shift) {
  const __m256i residual =
      _mm256_sub_epi16(_mm256_cvtepu8_epi16(load_rows4x4(in, in_stride)),
                       _mm256_cvtepu8_epi16(load_rows4x4(pred, pred_stride)));
  const __m256i coeffs = transform4x4<1, 8>(kPairs<4, DST>.by_frequency, residual);
  quantizer q(scale, offset, shift);
  store32(levels, q.levels(coeffs));
  return q.any_coded();
}

// Both blocks of a chroma pair, each as transform_quantize4<false>: the
// transform's and the quantiser's constants are set up once.
int transform_quantize_pair4(const chroma_pair_blocks& b, int scale, int offset, int shift) {
  int coded = 0;
#pragma GCC unroll 2
  for (int c = 0; c < 2; ++c) {
    const __m256i residual = _mm256_sub_epi16(_mm256_cvtepu8_epi16(load_rows4x4(b.in[c], b.in_stride)),
                                              _mm256_cvtepu8_epi16(load_rows4x4(b.pred[c], b.pred_stride)));
    quantizer q(scale, offset, shift);
    store32(b.levels[c], q.levels(transform4x4<1, 8>(kPairs<4, false>.by_frequency, residual)));
    if (q.any_coded()) coded |= 1 << c;
  }
  return coded;
}

// t[k][x] = sat16((sum_n M[k][n] in[n][x] + 2^(L-2)) >> (L - 1)), 8 columns
// from the 8 rows of the block: the pairs of rows (2p, 2p + 1) hold columns
// 0..3 in the low lane, 4..7 in the high one; t[j] comes back as rows
// (2j | 2j + 1), one per lane.
template <int L>
[[gnu::always_inline]] inline void column_pass8(__m256i t[4], const __m128i (&in)[8]) {
  const coefficient_pairs<8, false>& pairs = kPairs<8, false>;
  const __m256i round = _mm256_set1_epi32(1 << (L - 2));
  __m256i rows[4];
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) {
    const __m128i a = in[2 * p], b = in[2 * p + 1];
    rows[p] = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(a, b)), _mm_unpackhi_epi16(a, b), 1);
  }
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    __m256i sum0 = round, sum1 = round;
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
      sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(rows[p], _mm256_set1_epi32(pairs.by_frequency[2 * j][p])));
      sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(rows[p], _mm256_set1_epi32(pairs.by_frequency[2 * j + 1][p])));
    }
    t[j] = pack_in_order(_mm256_srai_epi32(sum0, L - 1), _mm256_srai_epi32(sum1, L - 1));
  }
}

// The same from a residual of 8-bit samples, which fits 9 bits: the sums and
// differences of rows n and 7 - n fit 16 bits, and since M[k][7 - n] is
// (-1)^k M[k][n] even frequencies take half the products from the sums, odd
// ones from the differences. The 32-bit sums are the same, term for term.
template <int L>
[[gnu::always_inline]] inline void column_pass8_residual(__m256i t[4], const __m128i (&in)[8]) {
  const coefficient_pairs<8, false>& pairs = kPairs<8, false>;
  const __m256i round = _mm256_set1_epi32(1 << (L - 2));
  auto interleave = [](__m128i a, __m128i b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(a, b)), _mm_unpackhi_epi16(a, b), 1);
  };
  __m256i even[2], odd[2];
#pragma GCC unroll 2
  for (int p = 0; p < 2; ++p) {
    const __m128i a = in[2 * p], b = in[2 * p + 1], a_mirror = in[7 - 2 * p], b_mirror = in[6 - 2 * p];
    even[p] = interleave(_mm_add_epi16(a, a_mirror), _mm_add_epi16(b, b_mirror));
    odd[p] = interleave(_mm_sub_epi16(a, a_mirror), _mm_sub_epi16(b, b_mirror));
  }
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    const __m256i sum0 = _mm256_add_epi32(
        _mm256_add_epi32(round, _mm256_madd_epi16(even[0], _mm256_set1_epi32(pairs.by_frequency[2 * j][0]))),
        _mm256_madd_epi16(even[1], _mm256_set1_epi32(pairs.by_frequency[2 * j][1])));
    const __m256i sum1 = _mm256_add_epi32(
        _mm256_add_epi32(round, _mm256_madd_epi16(odd[0], _mm256_set1_epi32(pairs.by_frequency[2 * j + 1][0]))),
        _mm256_madd_epi16(odd[1], _mm256_set1_epi32(pairs.by_frequency[2 * j + 1][1])));
    t[j] = pack_in_order(_mm256_srai_epi32(sum0, L - 1), _mm256_srai_epi32(sum1, L - 1));
  }
}

// The row pass's pairs for frequencies 4h..4h + 3, repeated in both lanes.
struct dct8_row_pairs {
  alignas(32) int32_t pair[4][2][8];
  constexpr dct8_row_pairs() : pair() {
    for (int p = 0; p < 4; ++p)
      for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 8; ++i) pair[p][h][i] = kPairs<8, false>.by_pair[p][4 * h + i % 4];
  }
};

constexpr dct8_row_pairs kDct8Rows{};

// Rows (y | y + 1) of the column pass to the same rows of the result: each
// pair of a row is broadcast within its lane, so every lane sums its own row
// and packssdw leaves frequencies 0..3, 4..7 in order.
template <int L>
inline __m256i row_pass8(__m256i t) {
  const __m256i round = _mm256_set1_epi32(1 << (L + 5));
  const __m256i q[4] = {_mm256_shuffle_epi32(t, 0x00), _mm256_shuffle_epi32(t, 0x55), _mm256_shuffle_epi32(t, 0xaa),
                        _mm256_shuffle_epi32(t, 0xff)};
  __m256i low = round, high = round;
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) {
    low = _mm256_add_epi32(low, _mm256_madd_epi16(q[p], load32(kDct8Rows.pair[p][0])));
    high = _mm256_add_epi32(high, _mm256_madd_epi16(q[p], load32(kDct8Rows.pair[p][1])));
  }
  return _mm256_packs_epi32(_mm256_srai_epi32(low, L + 6), _mm256_srai_epi32(high, L + 6));
}

// The same for 16 columns at x: unpacking 16-value rows gives columns 0..3 and
// 8..11 in one register, 4..7 and 12..15 in the other, which packssdw puts
// back in order.
template <int N, int L>
void column_pass16(int16_t* t, const int16_t* in, ptrdiff_t in_stride, int x) {
  const coefficient_pairs<N, false>& pairs = kPairs<N, false>;
  const __m256i round = _mm256_set1_epi32(1 << (L - 2));
  __m256i lo[N / 2], hi[N / 2];
  for (int p = 0; p < N / 2; ++p) {
    const __m256i a = load32(in + (2 * p) * in_stride + x), b = load32(in + (2 * p + 1) * in_stride + x);
    lo[p] = _mm256_unpacklo_epi16(a, b);
    hi[p] = _mm256_unpackhi_epi16(a, b);
  }
  for (int k = 0; k < N; ++k) {
    __m256i sum_lo = round, sum_hi = round;
#pragma GCC unroll 16
    for (int p = 0; p < N / 2; ++p) {
      const __m256i c = _mm256_set1_epi32(pairs.by_frequency[k][p]);
      sum_lo = _mm256_add_epi32(sum_lo, _mm256_madd_epi16(lo[p], c));
      sum_hi = _mm256_add_epi32(sum_hi, _mm256_madd_epi16(hi[p], c));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(t + k * N + x),
                       _mm256_packs_epi32(_mm256_srai_epi32(sum_lo, L - 1), _mm256_srai_epi32(sum_hi, L - 1)));
  }
}

// out[y][k] = sat16((sum_n M[k][n] t[y][n] + 2^(L+5)) >> (L + 6)) for the
// eight frequencies from k, each pair (t[y][2p], t[y][2p + 1]) in every lane.
template <int N, int L>
inline __m256i row_sums(const int16_t* t_row, int k) {
  const coefficient_pairs<N, false>& pairs = kPairs<N, false>;
  __m256i sum = _mm256_set1_epi32(1 << (L + 5));
#pragma GCC unroll 16
  for (int p = 0; p < N / 2; ++p)
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(broadcast_pair(t_row + 2 * p), load32(&pairs.by_pair[p][k])));
  return _mm256_srai_epi32(sum, L + 6);
}

// The whole block stays in four registers between the passes.
void forward_dct8(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  __m128i rows[8];
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) rows[y] = load16(in + y * in_stride);
  __m256i t[4];
  column_pass8<3>(t, rows);
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) store32(out + 16 * j, row_pass8<3>(t[j]));
}

bool transform_quantize8(int16_t* levels, const uint8_t* in, ptrdiff_t in_stride, const uint8_t* pred,
                         ptrdiff_t pred_stride, int scale, int offset, int shift) {
  __m128i rows[8];
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y)
    rows[y] =
        _mm_sub_epi16(_mm_cvtepu8_epi16(load8(in + y * in_stride)), _mm_cvtepu8_epi16(load8(pred + y * pred_stride)));
  __m256i t[4];
  column_pass8_residual<3>(t, rows);
  quantizer q(scale, offset, shift);
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) store32(levels + 16 * j, q.levels(row_pass8<3>(t[j])));
  return q.any_coded();
}

// One butterfly stage in 16 bits: the sums and differences of the N values v
// paired with their mirrors.
template <int N>
[[gnu::always_inline]] inline void butterfly_stage(__m256i* sums, __m256i* differences, const __m256i* v) {
#pragma GCC unroll 16
  for (int n = 0; n < N / 2; ++n) {
    sums[n] = _mm256_add_epi16(v[n], v[N - 1 - n]);
    differences[n] = _mm256_sub_epi16(v[n], v[N - 1 - n]);
  }
}

// Frequency k of a 16x16 column pass from the values v[0..Count), paired as
// the matrix pairs are; unpacking 16-value rows gives columns 0..3 and 8..11
// in one register and 4..7 and 12..15 in the other, which packssdw puts back
// in order.
template <int Count>
[[gnu::always_inline]] inline void column_frequency16(int16_t* t, int k, const __m256i* v) {
  const coefficient_pairs<16, false>& pairs = kPairs<16, false>;
  __m256i lo = _mm256_set1_epi32(4), hi = lo;
#pragma GCC unroll 4
  for (int p = 0; p < Count / 2; ++p) {
    const __m256i c = _mm256_set1_epi32(pairs.by_frequency[k][p]);
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(v[2 * p], v[2 * p + 1]), c));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(v[2 * p], v[2 * p + 1]), c));
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(t + 16 * k),
                     _mm256_packs_epi32(_mm256_srai_epi32(lo, 3), _mm256_srai_epi32(hi, 3)));
}

// The column pass of a 16x16 residual of 8-bit samples as a butterfly, like
// column_pass8_residual: the residual fits 9 bits, so the sums and
// differences of mirrored rows, down to the four-point stage (at most 2040),
// fit 16 bits, and each frequency takes the products of its stage alone:
// odd ones of the differences o, 2 mod 4 of eo, 4 mod 8 of eeo, 0 and 8 of eee.
void column_pass16_residual(int16_t* t, const uint8_t* in, ptrdiff_t in_stride, const uint8_t* pred,
                            ptrdiff_t pred_stride) {
  __m256i r[16];
#pragma GCC unroll 16
  for (int y = 0; y < 16; ++y)
    r[y] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(load16(in + y * in_stride)),
                            _mm256_cvtepu8_epi16(load16(pred + y * pred_stride)));
  __m256i e[8], o[8], ee[4], eo[4], eee[2], eeo[2];
  butterfly_stage<16>(e, o, r);
  butterfly_stage<8>(ee, eo, e);
  butterfly_stage<4>(eee, eeo, ee);
  column_frequency16<2>(t, 0, eee);
  column_frequency16<2>(t, 8, eee);
  column_frequency16<2>(t, 4, eeo);
  column_frequency16<2>(t, 12, eeo);
#pragma GCC unroll 4
  for (int k = 2; k < 16; k += 4) column_frequency16<4>(t, k, eo);
#pragma GCC unroll 8
  for (int k = 1; k < 16; k += 2) column_frequency16<8>(t, k, o);
}

bool transform_quantize16(int16_t* levels, const uint8_t* in, ptrdiff_t in_stride, const uint8_t* pred,
                          ptrdiff_t pred_stride, int scale, int offset, int shift) {
  alignas(32) int16_t t[16 * 16];
  column_pass16_residual(t, in, in_stride, pred, pred_stride);
  quantizer q(scale, offset, shift);
  for (int y = 0; y < 16; ++y)
    store32(levels + 16 * y, q.levels(pack_in_order(row_sums<16, 4>(t + 16 * y, 0), row_sums<16, 4>(t + 16 * y, 8))));
  return q.any_coded();
}

// Keeps a running sum where it is: regrouped into a tree, the row sums of
// 32x32 blocks would need all sixteen broadcast pairs at once and spill them.
inline void in_order(__m256i& sum) { __asm__("" : "+x"(sum)); }

// The values of one butterfly stage of a 32x32 column pass, interleaved in
// pairs (v[2p], v[2p + 1]) as the matrix pairs are, once for all the
// frequencies that take them: columns 0..3 and 8..11 in lo, 4..7 and 12..15
// in hi.
template <int Count>
struct stage_pairs {
  __m256i lo[Count / 2], hi[Count / 2];
  explicit stage_pairs(const __m256i* v) {
#pragma GCC unroll 8
    for (int p = 0; p < Count / 2; ++p) {
      lo[p] = _mm256_unpacklo_epi16(v[2 * p], v[2 * p + 1]);
      hi[p] = _mm256_unpackhi_epi16(v[2 * p], v[2 * p + 1]);
    }
  }
};

// Frequency k of the 32x32 column pass (shift 4) of 16 columns, into row k
// of t (pitch 32).
template <int Count>
[[gnu::always_inline]] inline void column_frequency32(int16_t* t, int k, const stage_pairs<Count>& v) {
  const coefficient_pairs<32, false>& pairs = kPairs<32, false>;
  __m256i lo = _mm256_set1_epi32(8), hi = lo;
#pragma GCC unroll 8
  for (int p = 0; p < Count / 2; ++p) {
    const __m256i c = _mm256_set1_epi32(pairs.by_frequency[k][p]);
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(v.lo[p], c));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(v.hi[p], c));
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(t + 32 * k),
                     _mm256_packs_epi32(_mm256_srai_epi32(lo, 4), _mm256_srai_epi32(hi, 4)));
}

// The column pass of 16 columns of a 32x32 residual of 8-bit samples as a
// butterfly, one stage deeper than column_pass16_residual: down to the
// four-point stage (at most 4080) the sums and differences fit 16 bits.
void column_pass32_residual(int16_t* t, const uint8_t* in, ptrdiff_t in_stride, const uint8_t* pred,
                            ptrdiff_t pred_stride) {
  auto residual = [&](int y) {
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(load16(in + y * in_stride)),
                            _mm256_cvtepu8_epi16(load16(pred + y * pred_stride)));
  };
  __m256i e[16], o[16], ee[8], eo[8], eee[4], eeo[4], eeee[2], eeeo[2];
#pragma GCC unroll 16
  for (int n = 0; n < 16; ++n) {
    const __m256i a = residual(n), b = residual(31 - n);
    e[n] = _mm256_add_epi16(a, b);
    o[n] = _mm256_sub_epi16(a, b);
  }
  butterfly_stage<16>(ee, eo, e);
  butterfly_stage<8>(eee, eeo, ee);
  butterfly_stage<4>(eeee, eeeo, eee);
  const stage_pairs<2> p_eeee(eeee), p_eeeo(eeeo);
  column_frequency32(t, 0, p_eeee);
  column_frequency32(t, 16, p_eeee);
  column_frequency32(t, 8, p_eeeo);
  column_frequency32(t, 24, p_eeeo);
  const stage_pairs<4> p_eeo(eeo);
#pragma GCC unroll 4
  for (int k = 4; k < 32; k += 8) column_frequency32(t, k, p_eeo);
  const stage_pairs<8> p_eo(eo);
#pragma GCC unroll 8
  for (int k = 2; k < 32; k += 4) column_frequency32(t, k, p_eo);
  const stage_pairs<16> p_o(o);
#pragma GCC unroll 16
  for (int k = 1; k < 32; k += 2) column_frequency32(t, k, p_o);
}

bool transform_quantize32(int16_t* levels, const uint8_t* in, ptrdiff_t in_stride, const uint8_t* pred,
                          ptrdiff_t pred_stride, int scale, int offset, int shift) {
  alignas(32) int16_t t[32 * 32];
  column_pass32_residual(t, in, in_stride, pred, pred_stride);
  column_pass32_residual(t + 16, in + 16, in_stride, pred + 16, pred_stride);
  quantizer q(scale, offset, shift);
  const coefficient_pairs<32, false>& pairs = kPairs<32, false>;
  for (int y = 0; y < 32; ++y) {
    // Each pair of the row, once broadcast, goes to all four groups of
    // eight frequencies at once.
    __m256i sum[4];
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) sum[g] = _mm256_set1_epi32(1 << 10);
#pragma GCC unroll 16
    for (int p = 0; p < 16; ++p) {
      const __m256i pair = broadcast_pair(t + 32 * y + 2 * p);
#pragma GCC unroll 4
      for (int g = 0; g < 4; ++g) {
        sum[g] = _mm256_add_epi32(sum[g], _mm256_madd_epi16(pair, load32(&pairs.by_pair[p][8 * g])));
        in_order(sum[g]);
      }
    }
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h)
      store32(levels + 32 * y + 16 * h, q.levels(pack_in_order(_mm256_srai_epi32(sum[2 * h], 11),
                                                               _mm256_srai_epi32(sum[2 * h + 1], 11))));
  }
  return q.any_coded();
}

template <int N, int L>
void forward_dct_wide(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  alignas(32) int16_t t[N * N];
  for (int x = 0; x < N; x += 16) column_pass16<N, L>(t, in, in_stride, x);
  for (int y = 0; y < N; ++y)
    for (int k = 0; k < N; k += 16)
      store32(out + y * N + k, pack_in_order(row_sums<N, L>(t + y * N, k), row_sums<N, L>(t + y * N, k + 8)));
}

}  // namespace

void dsp_install_avx2_forward(dsp_function_table* table) {
  table->forward_dst_4x4 = forward_transform4<true>;
  table->forward_dct[0] = forward_transform4<false>;
  table->forward_dct[1] = forward_dct8;
  table->forward_dct[2] = forward_dct_wide<16, 4>;
  table->forward_dct[3] = forward_dct_wide<32, 5>;
  table->transform_quantize[0] = transform_quantize4<true>;
  table->transform_quantize[1] = transform_quantize4<false>;
  table->transform_quantize[2] = transform_quantize8;
  table->transform_quantize[3] = transform_quantize16;
  table->transform_quantize32 = transform_quantize32;
  table->transform_quantize_pair4 = transform_quantize_pair4;
}

}  // namespace vorlan::hevc
