// Portable forward transforms of the encoder (slots 31..39): the DST and DCT
// with the matrices of H.265 8.6.4.2, and unnormalised Hadamard transforms for
// the SATD distortion measure; and the residual, transform and quantisation in
// one (slots 117..120). Outputs are dense N x N blocks.
#include "hevc/dsp_clip.h"
#include "hevc/dsp_flat_quantize.h"
#include "hevc/dsp_portable.h"
#include "hevc/dsp_walsh_hadamard.h"
#include "hevc/transform_matrix.h"

namespace vorlan::hevc {

namespace {

// Column pass shifted by L - 1, row pass by L + 6 (L = log2 N). For residuals of
// 8-bit samples neither pass leaves 16 bits (row sums of |M| are at most 64 N);
// the final store saturates so that no other input can wrap.
template <int N, int L, typename Matrix>
void forward_transform(int16_t* out, const int16_t* in, ptrdiff_t in_stride, Matrix M) {
  int16_t t[N][N];
  for (int x = 0; x < N; ++x)
    for (int k = 0; k < N; ++k) {
      int sum = 0;
      for (int n = 0; n < N; ++n) sum += M(k, n) * in[n * in_stride + x];
      t[k][x] = clip16((sum + (1 << (L - 2))) >> (L - 1));
    }
  for (int y = 0; y < N; ++y)
    for (int k = 0; k < N; ++k) {
      int sum = 0;
      for (int n = 0; n < N; ++n) sum += M(k, n) * t[y][n];
      out[y * N + k] = clip16((sum + (1 << (L + 5))) >> (L + 6));
    }
}

void forward_dst_4x4(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  forward_transform<4, 2>(out, in, in_stride, [](int k, int n) { return dst_matrix_4x4[k][n]; });
}

template <int N, int L>
void forward_dct_generic(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  forward_transform<N, L>(out, in, in_stride,
                          [](int k, int n) { return dct_matrix_32x32[k * (32 / N)][n]; });
}

// H[k][n] = (-1)^popcount(k & n) (Sylvester order); out = H x in x H, rows first.
// 16x16 and 32x32 results of ordinary residuals exceed 16 bits (up to 261120):
// intermediates stay 32-bit and the output saturates instead of wrapping, so a
// large SATD term never turns into a small one.
void hadamard4_line(const int* a, int* out) {
  const int b0 = a[0] + a[2], b1 = a[1] + a[3], b2 = a[0] - a[2], b3 = a[1] - a[3];
  out[0] = b0 + b1;
  out[1] = b0 - b1;
  out[2] = b2 + b3;
  out[3] = b2 - b3;
}

void hadamard8_line(const int* a, int* out) {
  const int b0 = a[0] + a[4], b1 = a[1] + a[5], b2 = a[2] + a[6], b3 = a[3] + a[7];
  const int b4 = a[0] - a[4], b5 = a[1] - a[5], b6 = a[2] - a[6], b7 = a[3] - a[7];
  const int c0 = b0 + b2, c1 = b1 + b3, c2 = b0 - b2, c3 = b1 - b3;
  const int c4 = b4 + b6, c5 = b5 + b7, c6 = b4 - b6, c7 = b5 - b7;
  out[0] = c0 + c1;
  out[1] = c0 - c1;
  out[2] = c2 + c3;
  out[3] = c2 - c3;
  out[4] = c4 + c5;
  out[5] = c4 - c5;
  out[6] = c6 + c7;
  out[7] = c6 - c7;
}

template <int N, void (*line)(const int*, int*)>
void hadamard_small(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  int rows[N][N];
  for (int y = 0; y < N; ++y) {
    int a[N];
    for (int x = 0; x < N; ++x) a[x] = in[y * in_stride + x];
    line(a, rows[y]);
  }
  for (int x = 0; x < N; ++x) {
    int a[N], b[N];
    for (int y = 0; y < N; ++y) a[y] = rows[y][x];
    line(a, b);
    for (int y = 0; y < N; ++y) out[y * N + x] = clip16(b[y]);
  }
}

void hadamard_generic(int16_t* out, int N, const int16_t* in, ptrdiff_t in_stride) {
  int t[32 * 32];
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) t[y * N + x] = in[y * in_stride + x];
    walsh_hadamard(t + y * N, N, 1);
  }
  for (int x = 0; x < N; ++x) walsh_hadamard(t + x, N, N);
  for (int i = 0; i < N * N; ++i) out[i] = clip16(t[i]);
}

template <int N>
void hadamard_large(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  hadamard_generic(out, N, in, in_stride);
}

template <int N, void (*Transform)(int16_t*, const int16_t*, ptrdiff_t)>
bool transform_quantize(int16_t* levels, const uint8_t* in, ptrdiff_t in_stride, const uint8_t* pred,
                        ptrdiff_t pred_stride, int scale, int offset, int shift) {
  int16_t residual[N * N];
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) residual[y * N + x] = int16_t(in[y * in_stride + x] - pred[y * pred_stride + x]);
  Transform(levels, residual, N);
  return flat_quantize(levels, levels, N * N, scale, offset, shift);
}

int transform_quantize_pair4(const chroma_pair_blocks& b, int scale, int offset, int shift) {
  int coded = 0;
  for (int c = 0; c < 2; ++c)
    if (transform_quantize<4, forward_dct_generic<4, 2>>(b.levels[c], b.in[c], b.in_stride, b.pred[c], b.pred_stride,
                                                          scale, offset, shift))
      coded |= 1 << c;
  return coded;
}

}  // namespace

void dsp_install_portable_forward(dsp_function_table* table) {
  table->forward_dst_4x4 = forward_dst_4x4;
  table->forward_dct[0] = forward_dct_generic<4, 2>;
  table->forward_dct[1] = forward_dct_generic<8, 3>;
  table->forward_dct[2] = forward_dct_generic<16, 4>;
  table->forward_dct[3] = forward_dct_generic<32, 5>;
  table->hadamard[0] = hadamard_small<4, hadamard4_line>;
  table->hadamard[1] = hadamard_small<8, hadamard8_line>;
  table->hadamard[2] = hadamard_large<16>;
  table->hadamard[3] = hadamard_large<32>;
  table->transform_quantize[0] = transform_quantize<4, forward_dst_4x4>;
  table->transform_quantize[1] = transform_quantize<4, forward_dct_generic<4, 2>>;
  table->transform_quantize[2] = transform_quantize<8, forward_dct_generic<8, 3>>;
  table->transform_quantize[3] = transform_quantize<16, forward_dct_generic<16, 4>>;
  table->transform_quantize32 = transform_quantize<32, forward_dct_generic<32, 5>>;
  table->transform_quantize_pair4 = transform_quantize_pair4;
}

}  // namespace vorlan::hevc
