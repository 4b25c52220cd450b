#include "hevc/encoder/distortion.h"

#include <cstdlib>

#include "hevc/encoder/encoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

// A fixed count lets the compiler take the sum in vector registers. Each
// level times its sign (-1 or 1) is a product it adds up in pairs; even
// -32768 comes out as +32768, the product being taken in 32 bits.
template <int Count>
int sum_of_magnitudes(const int16_t* levels) {
  int total = 0;
#pragma GCC unroll 4
  for (int i = 0; i < Count; i++) {
    const int16_t sign = int16_t((levels[i] >> 15) | 1);
    total += levels[i] * sign;
  }
  return total;
}

int sum_of_magnitudes(const int16_t* levels, int log2_size) {
  switch (log2_size) {
    case 2:
      return sum_of_magnitudes<16>(levels);
    case 3:
      return sum_of_magnitudes<64>(levels);
    case 4:
      return sum_of_magnitudes<256>(levels);
    default:
      return sum_of_magnitudes<1024>(levels);
  }
}

// The sum of the magnitudes of the transformed residual, added up in single
// precision in coefficient order. Out of line: its two blocks stay off the
// stack of the fused estimates.
[[gnu::noinline]] float transformed_distortion(forward_transform_fn transform, const dsp_function_table& dsp,
                                               const uint8_t* in, int in_stride, const uint8_t* pred,
                                               int pred_stride, int log2_size) {
  alignas(16) int16_t residual[32 * 32];
  alignas(16) int16_t coeffs[32 * 32];
  const int size = 1 << log2_size;
  dsp.residual[log2_size - 2](residual, in, in_stride, pred, pred_stride);
  transform(coeffs, residual, size);
  // Below 2^24 every partial sum is exact in single precision, so the
  // integer total is what adding up in floats gives.
  const int total = sum_of_magnitudes(coeffs, log2_size);
  if (total < (1 << 24)) return float(total);
  float sum = 0;
  for (int i = 0; i < size * size; i++) sum += float(std::abs(coeffs[i]));
  return sum;
}

// Above 2^24 the floats are added in coefficient order.
[[gnu::noinline]] float satd_32x32(const dsp_function_table& dsp, const uint8_t* in, int in_stride,
                                   const uint8_t* pred, int pred_stride) {
  const uint32_t total = dsp.satd[3](in, in_stride, pred, pred_stride);
  if (total < (1u << 24)) return float(total);
  return transformed_distortion(dsp.hadamard[3], dsp, in, in_stride, pred, pred_stride, 5);
}

}  // namespace

unsigned int compute_ssd(const uint8_t* a, int stride_a, const uint8_t* b, int stride_b, int width,
                         int height) {
  unsigned int sum = 0;
  for (int y = 0; y < height; y++, a += stride_a, b += stride_b)
    for (int x = 0; x < width; x++) {
      const int d = a[x] - b[x];
      sum += unsigned(d * d);
    }
  return sum;
}

int compute_sad(const uint8_t* a, int stride_a, const uint8_t* b, int stride_b, int width, int height) {
  int sum = 0;
  for (int y = 0; y < height; y++, a += stride_a, b += stride_b)
    for (int x = 0; x < width; x++) sum += std::abs(a[x] - b[x]);
  return sum;
}

float estimate_block_distortion(const encoder_context* ectx, const uint8_t* in, int in_stride,
                                const uint8_t* pred, int pred_stride, int log2_size, TBBitrateEstimMethod method) {
  switch (method) {
    case TBBitrateEstim_SSD:
      return float(square_ssd(ectx->dsp, in, in_stride, pred, pred_stride, log2_size));
    case TBBitrateEstim_SAD:
      return float(ectx->dsp.sad[log2_size - 2](in, in_stride, pred, pred_stride));
    case TBBitrateEstim_SATD_Hadamard:
      // Below 2^24 the integer total is what adding up in floats gives, and
      // up to 16x16 (256 magnitudes of at most 32768) it stays below.
      if (log2_size < 5) return float(ectx->dsp.satd[log2_size - 2](in, in_stride, pred, pred_stride));
      return satd_32x32(ectx->dsp, in, in_stride, pred, pred_stride);
    case TBBitrateEstim_SATD_DCT:
      return transformed_distortion(ectx->dsp.forward_dct[log2_size - 2], ectx->dsp, in, in_stride, pred,
                                    pred_stride, log2_size);
  }
  return 0.0f;
}

float estimate_intra_mode_distortion(const encoder_context* ectx, const picture& input, int x, int y,
                                     int log2_size, TBBitrateEstimMethod method) {
  const picture& img = *ectx->img;
  return estimate_block_distortion(ectx, input.planes[0] + size_t(y) * input.luma_stride + x, input.luma_stride,
                                   img.planes[0] + size_t(y) * img.luma_stride + x, img.luma_stride, log2_size,
                                   method);
}

}  // namespace vorlan::hevc
