// Portable prediction output (slots 0..3): 16-bit inter predictions to 8-bit
// samples, the default and explicit weighted sample prediction of H.265 8.5.3.3.4
// for 8-bit samples (shift1 = 6, shift2 = 7).
#include "hevc/dsp_clip.h"
#include "hevc/dsp_portable.h"

namespace vorlan::hevc {

namespace {

// Widths are always even, so two samples per step.
void put_pred_bi(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src0, const int16_t* src1,
                 ptrdiff_t src_stride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      dst[x] = clip1((src0[x] + src1[x] + 64) >> 7);
      dst[x + 1] = clip1((src0[x + 1] + src1[x + 1] + 64) >> 7);
    }
    dst += dst_stride;
    src0 += src_stride;
    src1 += src_stride;
  }
}

void put_pred_uni(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src, ptrdiff_t src_stride,
                  int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      dst[x] = clip1((src[x] + 32) >> 6);
      dst[x + 1] = clip1((src[x + 1] + 32) >> 6);
    }
    dst += dst_stride;
    src += src_stride;
  }
}

// Weights lie in -128..255 (7.4.7.3), so they are taken as 16-bit values: the
// products are then 16 x 16 -> 32-bit, which the compiler vectorises well.
//
// log2WD is the weight denominator + 6, never below 1, so the rounding form always applies.
void put_weighted_pred_uni(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src,
                           ptrdiff_t src_stride, int width, int height, int w, int o, int log2WD) {
  const int round = 1 << (log2WD - 1);
  const int16_t w16 = int16_t(w);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dst[x] = clip1(((src[x] * w16 + round) >> log2WD) + o);
    dst += dst_stride;
    src += src_stride;
  }
}

void put_weighted_pred_bi(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src0,
                          const int16_t* src1, ptrdiff_t src_stride, int width, int height, int w0,
                          int o0, int w1, int o1, int log2WD) {
  const int offset = (o0 + o1 + 1) * (1 << log2WD);  // offsets may be negative
  const int16_t w0_16 = int16_t(w0), w1_16 = int16_t(w1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      dst[x] = clip1((src0[x] * w0_16 + src1[x] * w1_16 + offset) >> (log2WD + 1));
    dst += dst_stride;
    src0 += src_stride;
    src1 += src_stride;
  }
}

}  // namespace

void dsp_install_portable_prediction(dsp_function_table* table) {
  table->put_pred_bi = put_pred_bi;
  table->put_pred_uni = put_pred_uni;
  table->put_weighted_pred_uni = put_weighted_pred_uni;
  table->put_weighted_pred_bi = put_weighted_pred_bi;
}

}  // namespace vorlan::hevc
