// SSE4.1 residual-add kernels: transform skip (slot 24), the inverse 4x4 DST
// (slot 26) and the inverse DCT of every size (slots 27..30). The pictures equal the portable kernels'
// for every input: all sums are exact 32-bit integers, the packs saturate where
// the portable kernel clips, and a residual beyond 16 bits ends in 0 or 255 on
// both. The picture is read and written with unaligned accesses of exactly the block.
// The dequantisation fused before the small transforms (slots 121..123) runs
// the same steps on coefficients it makes itself.
#include <array>
#include <utility>

#include "hevc/transform_matrix.h"
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/inverse_transform_factors.h"
#include "hevc/x86/quantize_sse41.h"
#include "hevc/x86/sse41_memory.h"
#include "hevc/x86/sse41_transpose.h"

namespace vorlan::hevc {

namespace {

// A coefficient above 32751 gives 1023 instead of 1024 through the saturating
// add; both drive any sample to 255.
void transform_skip_add_4x4(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  const __m128i round = _mm_set1_epi16(16);
  const __m128i r01 = _mm_srai_epi16(_mm_adds_epi16(load16(coeffs), round), 5);
  const __m128i r23 = _mm_srai_epi16(_mm_adds_epi16(load16(coeffs + 8), round), 5);
  const __m128i r[4] = {r01, _mm_srli_si128(r01, 8), r23, _mm_srli_si128(r23, 8)};
  for (int y = 0; y < 4; ++y, dst += stride) {
    const __m128i sum = _mm_adds_epi16(_mm_cvtepu8_epi16(load4(dst)), r[y]);
    store4(dst, _mm_packus_epi16(sum, sum));
  }
}

// The 4x4 inverse DST and DCT: each pass multiplies interleaved pairs of input
// rows by pairs of matrix entries, sum_k M[k][y] * in[k] for the four outputs
// y, in exact 32-bit sums. The first pass reads coefficient rows, the second
// the columns of its result (a transpose), so the second pass ends with
// columns that one more transpose turns back into rows.
struct matrix_4x4 {
  __m128i pair01[4], pair23[4];  // (M[0][y], M[1][y]) and (M[2][y], M[3][y])
};

inline __m128i entry_pair(int a, int b) {
  return _mm_set1_epi32((a & 0xffff) | static_cast<int32_t>(static_cast<uint32_t>(b) << 16));
}

template <typename Entry>
matrix_4x4 make_matrix_4x4(Entry m) {
  matrix_4x4 f;
  for (int y = 0; y < 4; ++y) {
    f.pair01[y] = entry_pair(m(0, y), m(1, y));
    f.pair23[y] = entry_pair(m(2, y), m(3, y));
  }
  return f;
}

// in01 holds input rows 0 and 1 (four values each), in23 rows 2 and 3; the
// four outputs come back as rows (four 32-bit values each), rounded and shifted.
template <int Shift>
inline void pass_4x4(__m128i in01, __m128i in23, const matrix_4x4& m, __m128i* out01,
                     __m128i* out23) {
  const __m128i a01 = _mm_unpacklo_epi16(in01, _mm_srli_si128(in01, 8));
  const __m128i a23 = _mm_unpacklo_epi16(in23, _mm_srli_si128(in23, 8));
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  __m128i o[4];
  for (int y = 0; y < 4; ++y)
    o[y] = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(a01, m.pair01[y]),
                                                      _mm_madd_epi16(a23, m.pair23[y])),
                                        round),
                          Shift);
  // Signed saturation is Clip16 after the first pass; the second pass's values
  // (at most 4 * 90 * 32768 >> 12) fit 16 bits as they are.
  *out01 = _mm_packs_epi32(o[0], o[1]);
  *out23 = _mm_packs_epi32(o[2], o[3]);
}

// Rows (r0 | r1), (r2 | r3) of a 4x4 block of 16-bit values to its columns.
inline void transpose_4x4(__m128i* p01, __m128i* p23) {
  const __m128i t0 = _mm_unpacklo_epi16(*p01, *p23), t1 = _mm_unpackhi_epi16(*p01, *p23);
  *p01 = _mm_unpacklo_epi16(t0, t1);
  *p23 = _mm_unpackhi_epi16(t0, t1);
}

void inverse_add_4x4(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride, const matrix_4x4& m) {
  __m128i g01, g23;
  pass_4x4<7>(load16(coeffs), load16(coeffs + 8), m, &g01, &g23);
  transpose_4x4(&g01, &g23);
  __m128i r01, r23;
  pass_4x4<12>(g01, g23, m, &r01, &r23);
  transpose_4x4(&r01, &r23);
  const __m128i r[4] = {r01, _mm_srli_si128(r01, 8), r23, _mm_srli_si128(r23, 8)};
  for (int y = 0; y < 4; ++y, dst += stride) {
    const __m128i sum = _mm_add_epi16(_mm_cvtepu8_epi16(load4(dst)), r[y]);
    store4(dst, _mm_packus_epi16(sum, sum));
  }
}

void inverse_dst_add_4x4(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  static const matrix_4x4 m = make_matrix_4x4([](int k, int n) { return dst_matrix_4x4[k][n]; });
  inverse_add_4x4(dst, coeffs, stride, m);
}

void inverse_dct_add_4x4(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  static const matrix_4x4 m = make_matrix_4x4([](int k, int n) { return dct_coefficient(4, k, n); });
  inverse_add_4x4(dst, coeffs, stride, m);
}

// One pass of the inverse transform, with the factors of
// inverse_transform_factors.h. Transforms 8 columns: in holds N rows (pitch N) of which this reads columns
// 0..7 of the first 4 x P rows, the others being zero; out gets N rows of 8
// values (pitch N). Rounds and shifts, then packs with signed saturation,
// which is Clip16.
template <int N, int P>
void transform_pass8(const int16_t* in, int16_t* out, int shift, int rounding) {
  const __m128i round = _mm_set1_epi32(rounding);
  __m128i even_lo[P], even_hi[P], odd_lo[P], odd_hi[P];
  // Unrolled, so that the interleaved rows live in registers rather than in an array.
#pragma GCC unroll 8
  for (int j = 0; j < P; ++j) {
    const __m128i e0 = load16(in + (4 * j) * N);
    const __m128i e2 = load16(in + (4 * j + 2) * N);
    const __m128i o1 = load16(in + (4 * j + 1) * N);
    const __m128i o3 = load16(in + (4 * j + 3) * N);
    even_lo[j] = _mm_unpacklo_epi16(e0, e2);
    even_hi[j] = _mm_unpackhi_epi16(e0, e2);
    odd_lo[j] = _mm_unpacklo_epi16(o1, o3);
    odd_hi[j] = _mm_unpackhi_epi16(o1, o3);
  }
  const __m128i shift_count = _mm_cvtsi32_si128(shift);
  for (int y = 0; y < N / 2; ++y) {
    const auto& f = kFactors<N>.pair[y];
    __m128i elo = _mm_setzero_si128(), ehi = elo, olo = elo, ohi = elo;
#pragma GCC unroll 8
    for (int j = 0; j < P; ++j) {
      const __m128i fe = _mm_load_si128(reinterpret_cast<const __m128i*>(f[j]));
      const __m128i fo = _mm_load_si128(reinterpret_cast<const __m128i*>(f[N / 4 + j]));
      elo = _mm_add_epi32(elo, _mm_madd_epi16(even_lo[j], fe));
      ehi = _mm_add_epi32(ehi, _mm_madd_epi16(even_hi[j], fe));
      olo = _mm_add_epi32(olo, _mm_madd_epi16(odd_lo[j], fo));
      ohi = _mm_add_epi32(ohi, _mm_madd_epi16(odd_hi[j], fo));
    }
    elo = _mm_add_epi32(elo, round);
    ehi = _mm_add_epi32(ehi, round);
    const __m128i top = _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(elo, olo), shift_count),
                                        _mm_sra_epi32(_mm_add_epi32(ehi, ohi), shift_count));
    const __m128i bottom = _mm_packs_epi32(_mm_sra_epi32(_mm_sub_epi32(elo, olo), shift_count),
                                           _mm_sra_epi32(_mm_sub_epi32(ehi, ohi), shift_count));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + y * N), top);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + (N - 1 - y) * N), bottom);
  }
}

inline void transpose8x8(const int16_t* in, ptrdiff_t in_pitch, int16_t* out, ptrdiff_t out_pitch) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i)
    r[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(in + i * in_pitch));
  transpose_8x8_registers(r);
  for (int i = 0; i < 8; ++i)
    _mm_store_si128(reinterpret_cast<__m128i*>(out + i * out_pitch), r[i]);
}

// Transposes the first `columns` columns (a multiple of 8) of every row.
template <int N>
inline void transpose(const int16_t* in, int16_t* out, int columns = N) {
  for (int by = 0; by < N; by += 8)
    for (int bx = 0; bx < columns; bx += 8) transpose8x8(in + by * N + bx, N, out + bx * N + by, N);
}

using pass_fn = void (*)(const int16_t* in, int16_t* out, int shift, int rounding);

// kPasses<N>[P - 1] transforms with the first 4 x P input rows.
template <int N, size_t... I>
constexpr std::array<pass_fn, sizeof...(I)> pass_table(std::index_sequence<I...>) {
  return {{&transform_pass8<N, int(I) + 1>...}};
}
template <int N>
constexpr std::array<pass_fn, N / 4> kPasses = pass_table<N>(std::make_index_sequence<N / 4>());

// Rows of the block up to its last nonzero one, and columns up to the last
// group of 8 holding a nonzero coefficient. Residual blocks are mostly zero
// beyond a small low-frequency corner, and zero rows and columns add nothing
// to the sums, so the passes skip them.
template <int N>
inline void nonzero_extent(const int16_t* coeffs, int* rows, int* columns) {
  __m128i column_any[N / 8] = {};
  *rows = 0;
  for (int y = 0; y < N; ++y) {
    __m128i row_any = _mm_setzero_si128();
    for (int g = 0; g < N / 8; ++g) {
      const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(coeffs + y * N + 8 * g));
      row_any = _mm_or_si128(row_any, v);
      column_any[g] = _mm_or_si128(column_any[g], v);
    }
    if (!_mm_testz_si128(row_any, row_any)) *rows = y + 1;
  }
  *columns = 0;
  for (int g = 0; g < N / 8; ++g)
    if (!_mm_testz_si128(column_any[g], column_any[g])) *columns = 8 * (g + 1);
}

// Column pass (shift 7), transpose, row pass (shift 12) on the transposed block,
// transpose back, then the saturating add to the prediction. The coefficient
// block is 16-byte aligned with a pitch of N values, as every 16-bit block is.
// Columns past the last nonzero one transform to zero in the first pass
// ((0 + 64) >> 7), so that pass and the transpose stop there, and the second
// pass reads only the rows that the transpose filled.
template <int N>
void inverse_dct_add(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  int rows, columns;
  nonzero_extent<N>(coeffs, &rows, &columns);
  if (rows == 0) return;
  alignas(16) int16_t a[N * N];
  alignas(16) int16_t b[N * N];
  const pass_fn first = kPasses<N>[(rows + 3) / 4 - 1];
  for (int x = 0; x < columns; x += 8) first(coeffs + x, a + x, 7, 64);
  transpose<N>(a, b, columns);
  const pass_fn second = kPasses<N>[columns / 4 - 1];
  for (int x = 0; x < N; x += 8) second(b + x, a + x, 12, 2048);
  transpose<N>(a, b);
  for (int y = 0; y < N; ++y, dst += stride) {
    const int16_t* r = b + y * N;
    if constexpr (N == 8) {
      const __m128i sum = _mm_adds_epi16(_mm_cvtepu8_epi16(load8(dst)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(r)));
      store8(dst, _mm_packus_epi16(sum, sum));
    } else {
      for (int x = 0; x < N; x += 16) {
        const __m128i p = load16(dst + x);
        const __m128i lo = _mm_adds_epi16(_mm_cvtepu8_epi16(p),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(r + x)));
        const __m128i hi =
            _mm_adds_epi16(_mm_cvtepu8_epi16(_mm_srli_si128(p, 8)),
                           _mm_load_si128(reinterpret_cast<const __m128i*>(r + x + 8)));
        store16(dst + x, _mm_packus_epi16(lo, hi));
      }
    }
  }
}

template <int N, void (*Inverse)(uint8_t*, const int16_t*, ptrdiff_t)>
void dequantize_add(uint8_t* dst, ptrdiff_t stride, const int16_t* levels, int scale, int shift) {
  alignas(16) int16_t coeffs[N * N];
  dequantize_levels(coeffs, levels, N * N, scale, shift);
  Inverse(dst, coeffs, stride);
}

void dequantize_add_pair4(uint8_t* dst_cb, uint8_t* dst_cr, ptrdiff_t stride, const int16_t* levels_cb,
                          const int16_t* levels_cr, int scale) {
  dequantize_add<4, inverse_dct_add_4x4>(dst_cb, stride, levels_cb, scale, 1);
  dequantize_add<4, inverse_dct_add_4x4>(dst_cr, stride, levels_cr, scale, 1);
}

}  // namespace

void dsp_install_sse41_inverse(dsp_function_table* table) {
  table->transform_skip_add_4x4 = transform_skip_add_4x4;
  table->inverse_dst_add_4x4 = inverse_dst_add_4x4;
  table->inverse_dct_add[0] = inverse_dct_add_4x4;
  table->inverse_dct_add[1] = inverse_dct_add<8>;
  table->inverse_dct_add[2] = inverse_dct_add<16>;
  table->inverse_dct_add[3] = inverse_dct_add<32>;
  table->dequantize_add[0] = dequantize_add<4, inverse_dst_add_4x4>;
  table->dequantize_add[1] = dequantize_add<4, inverse_dct_add_4x4>;
  table->dequantize_add[2] = dequantize_add<8, inverse_dct_add<8>>;
  table->dequantize_add16 = dequantize_add<16, inverse_dct_add<16>>;
  table->dequantize_add_pair4 = dequantize_add_pair4;
}

}  // namespace vorlan::hevc
