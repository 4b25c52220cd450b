// Distortion measures of the encoder's decisions: sums of squared and absolute
// differences, and the transformed residual sums that estimate intra modes.
#ifndef VORLAN_HEVC_ENCODER_DISTORTION_H
#define VORLAN_HEVC_ENCODER_DISTORTION_H

#include <cstdint>

#include "hevc/dsp.h"
#include "hevc/encoder/encoder_options.h"

namespace vorlan::hevc {

struct encoder_context;
struct picture;

unsigned int compute_ssd(const uint8_t* a, int stride_a, const uint8_t* b, int stride_b, int width,
                         int height);
int compute_sad(const uint8_t* a, int stride_a, const uint8_t* b, int stride_b, int width, int height);

// SSD of two square blocks through the kernel table (any log2 size from 0 to 5).
unsigned int square_ssd(const dsp_function_table& dsp, const uint8_t* a, int stride_a, const uint8_t* b,
                        int stride_b, int log2_size);

// SSD of plane cIdx of both pictures over the square block at (x, y) in that
// plane's samples.
unsigned int block_ssd(const dsp_function_table& dsp, const picture& a, const picture& b, int x, int y,
                       int log2_size, int cIdx);

// Compares a square prediction with the input block by the estimator.
float estimate_block_distortion(const encoder_context* ectx, const uint8_t* input, int input_stride,
                                const uint8_t* prediction, int prediction_stride, int log2_size,
                                TBBitrateEstimMethod method);

// Compares the luma prediction in the reconstruction at (x, y) with the input.
float estimate_intra_mode_distortion(const encoder_context* ectx, const picture& input, int x, int y,
                                     int log2_size, TBBitrateEstimMethod method);

}  // namespace vorlan::hevc

#endif
