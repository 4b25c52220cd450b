// Portable residual-add kernels (slots 24..30): transform skip, transquant
// bypass and the inverse DST/DCT of H.265 8.6.4.2 for 8-bit samples, each adding
// its residual to the prediction already in the picture; and the
// dequantisation fused before the small inverse transforms (slots 121..123).
#include "hevc/dsp_clip.h"
#include "hevc/dsp_flat_quantize.h"
#include "hevc/dsp_portable.h"
#include "hevc/transform_matrix.h"

namespace vorlan::hevc {

namespace {

// H.265 version 1, 8.6.2: r = ((c << 7) + 2048) >> 12, which is (c + 16) >> 5.
void transform_skip_add_4x4(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  for (int y = 0; y < 4; ++y, dst += stride)
    for (int x = 0; x < 4; ++x) dst[x] = clip1(dst[x] + ((coeffs[y * 4 + x] + 16) >> 5));
}

void transquant_bypass_add(uint8_t* dst, const int16_t* residual, int nT, ptrdiff_t stride) {
  for (int y = 0; y < nT; ++y, dst += stride)
    for (int x = 0; x < nT; ++x) dst[x] = clip1(dst[x] + residual[y * nT + x]);
}

// 8.6.4.2: column pass with Clip16((e + 64) >> 7), row pass (sum + 2048) >> 12
// (bdShift 12), no clipping before the final Clip1 against the prediction.
// The 4-term sums are written out: the block is too small for anything else
// to pay.
inline int dst_sum(int n, int v0, int v1, int v2, int v3) {
  return dst_matrix_4x4[0][n] * v0 + dst_matrix_4x4[1][n] * v1 + dst_matrix_4x4[2][n] * v2 +
         dst_matrix_4x4[3][n] * v3;
}

void inverse_dst_add_4x4(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  int16_t g[4][4];
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y)
      g[y][x] =
          clip16((dst_sum(y, coeffs[x], coeffs[4 + x], coeffs[8 + x], coeffs[12 + x]) + 64) >> 7);
  for (int y = 0; y < 4; ++y, dst += stride)
    for (int x = 0; x < 4; ++x)
      dst[x] = clip1(dst[x] + ((dst_sum(x, g[y][0], g[y][1], g[y][2], g[y][3]) + 2048) >> 12));
}

// Most high frequencies are zero after quantisation, so each sum stops at the
// last non-zero input of its column (first pass) or row (second pass).
void inverse_dct_add_generic(uint8_t* dst, ptrdiff_t stride, int N, const int16_t* coeffs) {
  int16_t g[32 * 32];
  const int step = 32 / N;
  for (int x = 0; x < N; ++x) {
    int last = N - 1;
    while (last >= 0 && coeffs[last * N + x] == 0) --last;
    for (int y = 0; y < N; ++y) {
      int e = 0;
      for (int k = 0; k <= last; ++k) e += dct_matrix_32x32[k * step][y] * coeffs[k * N + x];
      g[y * N + x] = clip16((e + 64) >> 7);
    }
  }
  for (int y = 0; y < N; ++y, dst += stride) {
    const int16_t* row = g + y * N;
    int last = N - 1;
    while (last >= 0 && row[last] == 0) --last;
    for (int x = 0; x < N; ++x) {
      int r = 0;
      for (int k = 0; k <= last; ++k) r += dct_matrix_32x32[k * step][x] * row[k];
      dst[x] = clip1(dst[x] + ((r + 2048) >> 12));
    }
  }
}

template <int N>
void inverse_dct_add(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  inverse_dct_add_generic(dst, stride, N, coeffs);
}

// The 4-point DCT (rows 0, 8, 16, 24 of the 32-point matrix: 64, 83, 36) in its
// even/odd form; the same sums as the generic kernel, for the most frequent size.
inline void dct4_butterfly(int c0, int c1, int c2, int c3, int out[4]) {
  const int e0 = 64 * c0 + 64 * c2, e1 = 64 * c0 - 64 * c2;
  const int o0 = 83 * c1 + 36 * c3, o1 = 36 * c1 - 83 * c3;
  out[0] = e0 + o0;
  out[1] = e1 + o1;
  out[2] = e1 - o1;
  out[3] = e0 - o0;
}

template <>
void inverse_dct_add<4>(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride) {
  int16_t g[4][4];
  for (int x = 0; x < 4; ++x) {
    int e[4];
    dct4_butterfly(coeffs[x], coeffs[4 + x], coeffs[8 + x], coeffs[12 + x], e);
    for (int y = 0; y < 4; ++y) g[y][x] = clip16((e[y] + 64) >> 7);
  }
  for (int y = 0; y < 4; ++y, dst += stride) {
    int r[4];
    dct4_butterfly(g[y][0], g[y][1], g[y][2], g[y][3], r);
    for (int x = 0; x < 4; ++x) dst[x] = clip1(dst[x] + ((r[x] + 2048) >> 12));
  }
}

template <int N, void (*Inverse)(uint8_t*, const int16_t*, ptrdiff_t)>
void dequantize_add(uint8_t* dst, ptrdiff_t stride, const int16_t* levels, int scale, int shift) {
  int16_t coeffs[N * N];
  flat_dequantize(coeffs, levels, N * N, scale, shift);
  Inverse(dst, coeffs, stride);
}

void dequantize_add_pair4(uint8_t* dst_cb, uint8_t* dst_cr, ptrdiff_t stride, const int16_t* levels_cb,
                          const int16_t* levels_cr, int scale) {
  dequantize_add<4, inverse_dct_add<4>>(dst_cb, stride, levels_cb, scale, 1);
  dequantize_add<4, inverse_dct_add<4>>(dst_cr, stride, levels_cr, scale, 1);
}

}  // namespace

void dsp_install_portable_inverse(dsp_function_table* table) {
  table->transform_skip_add_4x4 = transform_skip_add_4x4;
  table->transquant_bypass_add = transquant_bypass_add;
  table->inverse_dst_add_4x4 = inverse_dst_add_4x4;
  table->inverse_dct_add[0] = inverse_dct_add<4>;
  table->inverse_dct_add[1] = inverse_dct_add<8>;
  table->inverse_dct_add[2] = inverse_dct_add<16>;
  table->inverse_dct_add[3] = inverse_dct_add<32>;
  table->dequantize_add[0] = dequantize_add<4, inverse_dst_add_4x4>;
  table->dequantize_add[1] = dequantize_add<4, inverse_dct_add<4>>;
  table->dequantize_add[2] = dequantize_add<8, inverse_dct_add<8>>;
  table->dequantize_add16 = dequantize_add<16, inverse_dct_add<16>>;
  table->dequantize_add_pair4 = dequantize_add_pair4;
}

}  // namespace vorlan::hevc
