// Distortion measures of the encoder's decisions: sums of squared and absolute
// differences, and the transformed residual sums that estimate intra modes.
#ifndef VORLAN_HEVC_ENCODER_DISTORTION_H
#define VORLAN_HEVC_ENCODER_DISTORTION_H

#include <cstddef>
#include <cstdint>

#include "hevc/dsp.h"
#include "hevc/encoder/encoder_options.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

struct encoder_context;

unsigned int compute_ssd(const uint8_t* a, int stride_a, const uint8_t* b, int stride_b, int width,
                         int height);
int compute_sad(const uint8_t* a, int stride_a, const uint8_t* b, int stride_b, int width, int height);

// SSD of two square blocks through the kernel table (any log2 size from 0 to
// 5). Inline, as every transform-block trial takes one.
inline unsigned int square_ssd(const dsp_function_table& dsp, const uint8_t* a, int stride_a, const uint8_t* b,
                               int stride_b, int log2_size) {
  if (log2_size >= 2 && log2_size <= 5) return dsp.ssd[log2_size - 2](a, stride_a, b, stride_b);
  const int size = 1 << log2_size;
  return compute_ssd(a, stride_a, b, stride_b, size, size);
}

// SSD of plane cIdx of both pictures over the square block at (x, y) in that
// plane's samples.
inline unsigned int block_ssd(const dsp_function_table& dsp, const picture& a, const picture& b, int x, int y,
                              int log2_size, int cIdx) {
  const int sa = a.get_stride(cIdx), sb = b.get_stride(cIdx);
  return square_ssd(dsp, a.planes[cIdx] + size_t(y) * sa + x, sa, b.planes[cIdx] + size_t(y) * sb + x, sb,
                    log2_size);
}

// Compares a square prediction with the input block by the estimator.
float estimate_block_distortion(const encoder_context* ectx, const uint8_t* input, int input_stride,
                                const uint8_t* prediction, int prediction_stride, int log2_size,
                                TBBitrateEstimMethod method);

// Compares the luma prediction in the reconstruction at (x, y) with the input.
float estimate_intra_mode_distortion(const encoder_context* ectx, const picture& input, int x, int y,
                                     int log2_size, TBBitrateEstimMethod method);

}  // namespace vorlan::hevc

#endif
