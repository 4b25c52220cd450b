// Dequantisation and transform dispatch for 8-bit samples: the scaling of
// levels (H.265 8.6.2, 8.6.4.1 of version 1), the choice of the residual-add
// kernel, and the encoder's forward transform, flat quantisation and flat
// dequantisation. QP derivation lives with the slice decoding state.
#ifndef VORLAN_HEVC_TRANSFORM_H
#define VORLAN_HEVC_TRANSFORM_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "hevc/dsp.h"

namespace vorlan::hevc {

// levelScale of 8.6.4.1 and the encoder's quantScale, both indexed by qP % 6.
inline constexpr int levelScale[6] = {40, 45, 51, 57, 64, 72};
inline constexpr int quantScale[6] = {26214, 23302, 20560, 18396, 16384, 14564};

// What the encoder's flat quantisation and dequantisation take from qP
// (0..51), looked up once per block instead of dividing by 6.
struct flat_qp_scales {
  int quant_scale;  // quantScale[qP % 6]
  int level_scale;  // levelScale[qP % 6] << (qP / 6)
  int per;          // qP / 6
};
constexpr std::array<flat_qp_scales, 52> make_flat_qp_scales() {
  std::array<flat_qp_scales, 52> scales{};
  for (int qP = 0; qP < 52; ++qP) scales[size_t(qP)] = {quantScale[qP % 6], levelScale[qP % 6] << (qP / 6), qP / 6};
  return scales;
}
inline constexpr std::array<flat_qp_scales, 52> flat_qp_scales_by_qp = make_flat_qp_scales();

// QpC as a function of qPi for 4:2:0 (Table 8-10); negative qPi stay as they are.
// Inline: every chroma trial of the encoder asks for it.
inline int chroma_qp_mapping(int qPi) {
  static constexpr int8_t kTable[13] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37};
  if (qPi < 30) return qPi;
  if (qPi > 42) return qPi - 6;
  return kTable[qPi - 30];
}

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
inline void transform_forward_block(const dsp_function_table& dsp, int16_t* coeffs, int log2_size, int trType,
                                    const int16_t* residual, ptrdiff_t residual_stride) {
  if (trType == 1)
    dsp.forward_dst_4x4(coeffs, residual, residual_stride);
  else
    dsp.forward_dct[log2_size - 2](coeffs, residual, residual_stride);
}
inline void transform_inverse_add_block(const dsp_function_table& dsp, uint8_t* dst, ptrdiff_t stride,
                                        const int16_t* coeffs, int log2_size, int trType) {
  if (trType == 1)
    dsp.inverse_dst_add_4x4(dst, coeffs, stride);
  else
    dsp.inverse_dct_add[log2_size - 2](dst, coeffs, stride);
}

// Flat quantisation (in place allowed), returning whether any level is not
// zero, and flat dequantisation, qP 0..51. Inline, so that a caller's constant
// arguments fold into the kernel's parameters.
//
// qBits = 21 + qP / 6 - log2 size, i.e. 14 + qP / 6 + transformShift with
// transformShift = 7 - log2 size; the rounding offset is 171/512 for intra and
// 85/512 for inter blocks.
inline bool transform_quant_block(const dsp_function_table& dsp, int16_t* levels, const int16_t* coeffs,
                                  int log2_size, int qP, bool intra) {
  const flat_qp_scales& scales = flat_qp_scales_by_qp[size_t(qP)];
  const int qBits = 21 + scales.per - log2_size;
  return dsp.quantize(levels, coeffs, 1 << (2 * log2_size), scales.quant_scale, (intra ? 171 : 85) << (qBits - 9),
                      qBits);
}
// The residual in - pred of a block, its forward transform and its flat
// quantisation into dense levels, returning whether any level is not zero, in
// one fused kernel.
inline bool transform_quant_residual_block(const dsp_function_table& dsp, int16_t* levels, int log2_size, int trType,
                                           const uint8_t* in, ptrdiff_t in_stride, const uint8_t* pred,
                                           ptrdiff_t pred_stride, int qP, bool intra) {
  const flat_qp_scales& scales = flat_qp_scales_by_qp[size_t(qP)];
  const int qBits = 21 + scales.per - log2_size;
  const transform_quantize_fn kernel =
      log2_size == 5 ? dsp.transform_quantize32 : dsp.transform_quantize[trType == 1 ? 0 : log2_size - 1];
  return kernel(levels, in, in_stride, pred, pred_stride, scales.quant_scale, (intra ? 171 : 85) << (qBits - 9),
                qBits);
}
// The same for the 4x4 Cb and Cr blocks of a pair in one call (the 4x4 DCT);
// bit c of the result is block c's coded flag.
inline int transform_quant_residual_pair4(const dsp_function_table& dsp, const chroma_pair_blocks& blocks, int qP,
                                          bool intra) {
  const flat_qp_scales& scales = flat_qp_scales_by_qp[size_t(qP)];
  const int qBits = 21 + scales.per - 2;
  return dsp.transform_quantize_pair4(blocks, scales.quant_scale, (intra ? 171 : 85) << (qBits - 9), qBits);
}
// 8.6.2 with the flat matrix and bdShift = 8 + log2 size - 5.
inline void transform_dequant_block(const dsp_function_table& dsp, int16_t* coeffs, const int16_t* levels,
                                    int log2_size, int qP) {
  dsp.dequantize(coeffs, levels, 1 << (2 * log2_size), flat_qp_scales_by_qp[size_t(qP)].level_scale, log2_size - 1);
}
// The flat dequantisation of dense levels and the inverse transform of the
// result added to the prediction at dst; inline to the fused kernels up to
// 16x16, as the forward way.
void transform_dequant_add_large(const dsp_function_table& dsp, uint8_t* dst, ptrdiff_t stride, const int16_t* levels,
                                 int log2_size, int qP);
inline void transform_dequant_add_block(const dsp_function_table& dsp, uint8_t* dst, ptrdiff_t stride,
                                        const int16_t* levels, int log2_size, int trType, int qP) {
  const int level_scale = flat_qp_scales_by_qp[size_t(qP)].level_scale;
  if (log2_size == 4) return dsp.dequantize_add16(dst, stride, levels, level_scale, 3);
  if (log2_size > 4) return transform_dequant_add_large(dsp, dst, stride, levels, log2_size, qP);
  dsp.dequantize_add[trType == 1 ? 0 : log2_size - 1](dst, stride, levels, level_scale, log2_size - 1);
}

}  // namespace vorlan::hevc

#endif
