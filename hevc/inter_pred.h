// Motion-compensated prediction of one prediction block (H.265 8.5.3.3):
// reference block fetch with the picture's edges repeated outward, fractional
// sample interpolation and weighted sample prediction through the kernel table.
#ifndef VORLAN_HEVC_INTER_PRED_H
#define VORLAN_HEVC_INTER_PRED_H

#include <cstddef>
#include <cstdint>

#include "hevc/block_metadata.h"
#include "hevc/inter_slice.h"

namespace vorlan::hevc {

// Predicts the nPbW x nPbH luma block at (xP, yP) and its two chroma blocks at
// (xP / 2, yP / 2) into pic from motion. Blocks are at most 64 x 64. Problems
// are warnings; a block that cannot be predicted at all is written mid-grey.
void inter_predict_block(const inter_slice& slice, picture& pic, int xP, int yP, int nPbW,
                         int nPbH, const pb_motion& motion);

// The interpolated width x height luma block at (xP, yP) + mv (quarter samples)
// of a pic_width x pic_height plane, as 14-bit values into dst.
void mc_luma_block(const dsp_function_table& dsp, int mvx, int mvy, int xP, int yP, int16_t* dst,
                   ptrdiff_t dst_stride, const uint8_t* ref, ptrdiff_t ref_stride, int width,
                   int height, int pic_width, int pic_height);

// The same for a 4:2:0 chroma plane of chroma_width x chroma_height; xP, yP
// and the vector are in luma units, width and height in chroma samples.
void mc_chroma_block(const dsp_function_table& dsp, int mvx, int mvy, int xP, int yP,
                     int16_t* dst, ptrdiff_t dst_stride, const uint8_t* ref, ptrdiff_t ref_stride,
                     int width, int height, int chroma_width, int chroma_height);

}  // namespace vorlan::hevc

#endif
