// Dequantisation and transform dispatch for 8-bit samples: the scaling of
// levels (H.265 8.6.2, 8.6.4.1 of version 1), the choice of the residual-add
// kernel, and the encoder's forward transform, flat quantisation and flat
// dequantisation. QP derivation lives with the slice decoding state.
#ifndef VORLAN_HEVC_TRANSFORM_H
#define VORLAN_HEVC_TRANSFORM_H

#include <cstddef>
#include <cstdint>

#include "hevc/dsp.h"

namespace vorlan::hevc {

// levelScale of 8.6.4.1 and the encoder's quantScale, both indexed by qP % 6.
extern const int levelScale[6];
extern const int quantScale[6];

// QpC as a function of qPi for 4:2:0 (Table 8-10); negative qPi stay as they are.
int chroma_qp_mapping(int qPi);

// The scaled transform coefficient of level c (8.6.2) with the flat matrix
// (m = 16 folded in) or with the scaling factor m. qP is 0..51 (8-bit samples),
// bdShift = BitDepth + log2(nT) - 5. Results are clipped to 16 bits; computed
// in 64 bits, so no level can overflow. Inline, so that a loop over the levels
// of a block computes the scale once.
inline int16_t scale_coefficient_flat(int c, int qP, int bdShift) {
  const int64_t scale = static_cast<int64_t>(levelScale[qP % 6]) << (qP / 6);
  const int64_t v = (c * scale + (int64_t{1} << (bdShift - 5))) >> (bdShift - 4);
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
int16_t scale_coefficient_with_matrix(int c, int m, int qP, int bdShift);

// matrixId of the scaling factor for a block of component cIdx (7.3.4): intra
// blocks use cIdx, inter blocks cIdx + 3, except 32x32 where inter luma is 1.
int scaling_matrix_id(int cIdx, bool intra, int log2_size);

// Adds the residual of a scaled nT x nT coefficient block (row pitch nT) to the
// prediction at dst: transform skip (4x4 only), the 4x4 DST for intra luma 4x4
// blocks, otherwise the DCT of the block's size.
void add_scaled_residual(const dsp_function_table& dsp, uint8_t* dst, ptrdiff_t stride,
                         const int16_t* coeffs, int nT, int cIdx, bool transform_skip_flag,
                         bool intra);

// One transform block of the decoder, after residual coding: its levels, as a
// list of values at positions x + y * nT.
struct transform_block {
  int nT;    // 4, 8, 16 or 32
  int cIdx;  // colour component
  int qP;    // Qp'Y, Qp'Cb or Qp'Cr, 0..51
  bool transform_skip_flag;
  bool intra;  // the coding block's CuPredMode is MODE_INTRA
  bool cu_transquant_bypass_flag;
  // The scaling factors m of the block's size and matrixId, at x + y * nT; null
  // when scaling_list_enabled_flag is 0.
  const uint8_t* scaling_factor;
};

// Scales the listed levels into the coefficient work area (nT x nT, pitch nT,
// all zero on entry), adds the residual to the prediction at dst and zeroes the
// listed positions again, so that only coded positions are ever touched. With
// cu_transquant_bypass_flag the levels are the residual itself.
void scale_and_add_residual(const dsp_function_table& dsp, uint8_t* dst, ptrdiff_t stride,
                            const transform_block& tb, const int16_t* levels,
                            const uint16_t* positions, int count, int16_t* coeffs);

// The encoder's block steps. Transform type 1 is the 4x4 DST, anything else the
// DCT of the block's size. Blocks are dense (row pitch 1 << log2_size), 16-byte
// aligned as every 16-bit working array.
void transform_forward_block(const dsp_function_table& dsp, int16_t* coeffs, int log2_size,
                             int trType, const int16_t* residual, ptrdiff_t residual_stride);
void transform_inverse_add_block(const dsp_function_table& dsp, uint8_t* dst, ptrdiff_t stride,
                                 const int16_t* coeffs, int log2_size, int trType);

// Flat quantisation (in place allowed), returning whether any level is not
// zero, and flat dequantisation, qP 0..51.
bool transform_quant_block(const dsp_function_table& dsp, int16_t* levels, const int16_t* coeffs, int log2_size,
                           int qP, bool intra);
void transform_dequant_block(const dsp_function_table& dsp, int16_t* coeffs, const int16_t* levels, int log2_size,
                             int qP);

}  // namespace vorlan::hevc

#endif
