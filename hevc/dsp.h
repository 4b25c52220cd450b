// The kernel table: every per-sample inner loop of decoder and encoder goes
// through one of these slots, so a context picks its kernels once (portable,
// then SSE4.1, then AVX2, as far as the processor goes) and callers never test
// the processor.
#ifndef VORLAN_HEVC_DSP_H
#define VORLAN_HEVC_DSP_H

#include <cstddef>
#include <cstdint>

namespace vorlan::hevc {

// Sample conventions of every kernel (8-bit H.265 only):
// - picture samples are uint8_t; inter predictions are int16_t at 14-bit
//   precision (a sample s at an integer position is s << 6);
// - residuals and coefficients are int16_t, blocks row after row;
// - strides count elements of the array they describe.
// Kernels trust their arguments; block sizes and fractions come from validated data.
//
// Memory each kernel may touch (portable, SSE4.1 and AVX2 alike; tests/kernel-check
// holds every kernel to it with canaries and guard pages):
// - 8-bit sources: the filter footprint (luma_margin_before/after for luma,
//   -1..+2 for chroma fractions other than 0), plus up to 8 bytes after the last
//   needed sample of a row; no row outside the footprint, no byte before it.
// - Destinations: exactly the block. The luma/chroma scratch: 71 rows of 64.
// - Distortion kernels read the N x N blocks, plus up to 8 bytes after the
//   last sample of a row; so do residual kernels, which write the N x N values,
//   and the fused transform and quantisation, which writes the N x N levels.
//   Intra kernels read ref[-2N..2N] and write the block. The sub-block scan
//   reads exactly the 4 x 4 levels and writes its sub_block_scan. The fused
//   angular Hadamard sums read their block as distortion kernels do and both
//   reference arrays as intra kernels do, and write the 33 sums.
// - The list-0 prediction of the fused bi-prediction: exactly the block; the
//   fused predictions write exactly the block of the picture.
// - Picture memory may have any alignment (it may come through allocation
//   hooks); 16-bit arrays follow the codec's convention: 16-byte aligned, with
//   a row pitch that is a multiple of 16 bytes.

using put_pred_bi_fn = void (*)(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src0,
                                const int16_t* src1, ptrdiff_t src_stride, int width, int height);
// What the residual writer takes from one 4x4 sub-block of levels, with its
// significant levels in decreasing scan order (k = 0 the highest position).
struct sub_block_scan {
  uint16_t abs_level[16];  // |level| of the k-th significant level; 0 from the count on
  uint32_t significant;    // bit n set for a nonzero level at scan position n
  uint32_t negative;       // bit k set when the k-th is negative
  uint32_t greater1;       // bit k set when abs_level[k] > 1
  uint32_t count;          // significant levels
};

// Positions x + 4 * y of a 4x4 sub-block in scan order n, indexed [scanIdx][n]
// (up-right diagonal, horizontal, vertical).
inline constexpr uint8_t sub_block_scan_raster[3][16] = {
    {0, 4, 1, 8, 5, 2, 12, 9, 6, 3, 13, 10, 7, 14, 11, 15},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
};

using put_pred_uni_fn = void (*)(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src,
                                 ptrdiff_t src_stride, int width, int height);
using put_weighted_pred_uni_fn = void (*)(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src,
                                          ptrdiff_t src_stride, int width, int height, int w, int o,
                                          int log2WD);
using put_weighted_pred_bi_fn = void (*)(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src0,
                                         const int16_t* src1, ptrdiff_t src_stride, int width,
                                         int height, int w0, int o0, int w1, int o1, int log2WD);
using chroma_interp_fn = void (*)(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                                  ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                                  int16_t* scratch);
using luma_interp_fn = void (*)(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                                ptrdiff_t src_stride, int width, int height, int16_t* scratch);
using transform_skip_add_fn = void (*)(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride);
using transquant_bypass_add_fn = void (*)(uint8_t* dst, const int16_t* residual, int nT,
                                          ptrdiff_t stride);
using inverse_transform_add_fn = void (*)(uint8_t* dst, const int16_t* coeffs, ptrdiff_t stride);
using forward_transform_fn = void (*)(int16_t* out, const int16_t* in, ptrdiff_t in_stride);
// Angular intra prediction (modes 2..34) of an N x N block from its reference
// samples ref[-2N..2N] around the corner entry ref[0] (the layout of
// intra_pred.h), with the edge filters of modes 10 and 26 when cIdx is 0.
using intra_angular_fn = void (*)(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx);
// Planar and DC intra prediction of an N x N block from the same reference
// samples; DC with its edge filter when cIdx is 0 and N is below 32.
using intra_planar_fn = void (*)(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref);
using intra_dc_fn = void (*)(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int cIdx);
// Flat quantisation of count values (in place allowed):
//   levels[i] = sign(c) x min((|c| x scale + offset) >> shift, 32767), c = coeffs[i];
// and flat dequantisation:
//   coeffs[i] = clip16((levels[i] x scale + (1 << (shift - 1))) >> shift).
// count is a multiple of 16; the arrays follow the 16-bit convention. Domain (what
// the codec passes, where the sums stay within 31 bits): quantisation scale at most
// 26214, offset below 2^28, shift 16..27; dequantisation scale below 2^16, shift 1..15.
// The quantisation returns whether any level is not zero (the block's coded flag),
// so that nobody reads the levels again to find out.
using quantize_fn = bool (*)(int16_t* levels, const int16_t* coeffs, int count, int scale, int offset, int shift);
using dequantize_fn = void (*)(int16_t* coeffs, const int16_t* levels, int count, int scale, int shift);
// The residual a - b of two square blocks of 8-bit samples, as a dense N x N
// block of 16-bit values.
using block_residual_fn = void (*)(int16_t* out, const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b,
                                   ptrdiff_t stride_b);
// Sum of squared or of absolute differences of two square blocks of 8-bit
// samples; or the sum of the magnitudes of the Hadamard transform of their
// difference, each coefficient saturated to 16 bits first (what the hadamard
// slot of the residual gives).
using block_distortion_fn = uint32_t (*)(const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b,
                                         ptrdiff_t stride_b);
// Sum of squared differences of a dense N x N block of samples widened to 16
// bits (each 0..255) and a dense N x N block of 8-bit samples: a block whose
// samples are compared with many predictions is widened once.
using widened_ssd_fn = uint32_t (*)(const int16_t* a, const uint8_t* b);
// The 4x4 sub-block of levels at `levels` (rows `stride` apart) in the 4x4
// scan scanIdx; reads the 16 levels and writes *out.
using scan_sub_block_fn = void (*)(sub_block_scan* out, const int16_t* levels, ptrdiff_t stride, int scanIdx);
// What the rate estimator needs of such a sub-block when all its levels are
// -1, 0 or 1: its significance in scan order (bit n for position n) and, from
// bit 16 on, how many levels are nonzero. Any other level makes it
// kSubBlockHasLargerLevels, for scan_sub_block to tell the rest.
using sub_block_significance_fn = uint32_t (*)(const int16_t* levels, ptrdiff_t stride, int scanIdx);
inline constexpr uint32_t kSubBlockHasLargerLevels = ~uint32_t{0};
// The sum of squared differences of a dense widened N x N block (as
// widened_ssd_fn) and the luma angular prediction of a vertical mode 18..34
// from ref (as intra_angular_fn with cIdx 0, edge filter of mode 26 included),
// the prediction never stored: the mode search compares many predictions with
// one input block.
using angular_ssd_fn = uint32_t (*)(const int16_t* widened, const uint8_t* ref, int mode);
// The Hadamard sums of the N x N block of 8-bit samples at `block` (as the
// satd slot of its size sums them) against each luma angular prediction of
// modes 2..34 (as intra_angular_fn with cIdx 0), into sums[mode - 2]; a mode
// that filters the references of its size (intra_reference_filtered) predicts
// from `filtered`, the others from `ref`. No prediction is stored: the mode
// search compares every angular prediction with one input block.
using angular_satd_fn = void (*)(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref,
                                 const uint8_t* filtered);
// The residual in - pred of two square blocks of 8-bit samples, its forward
// transform and its flat quantisation into dense levels, as the residual,
// forward transform and quantize slots give them one after the other (same
// scale, offset and shift as quantize); returns the coded flag. Reads as the
// residual kernels do: the residual of 8-bit samples never needs storing.
using transform_quantize_fn = bool (*)(int16_t* levels, const uint8_t* in, ptrdiff_t in_stride, const uint8_t* pred,
                                       ptrdiff_t pred_stride, int scale, int offset, int shift);
// The flat dequantisation of a dense N x N block of levels (as dequantize,
// same scale and shift) and the inverse transform of the result added to the
// prediction at dst (as the inverse add slots): the coefficients are never stored.
using dequantize_add_fn = void (*)(uint8_t* dst, ptrdiff_t stride, const int16_t* levels, int scale, int shift);
// The sums of squared differences of an N x N block of 8-bit samples (rows
// stride apart) and the luma intra prediction of every mode 0..34 (cIdx 0,
// edge filters included) at once, sums[mode], each mode predicting from ref
// or from filtered as intra_reference_filtered says at this size; returns the
// first mode with the smallest sum. The mode search shares the widened block,
// the set-up and the final sums among the modes.
using mode_ssd_fn = int (*)(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref,
                            const uint8_t* filtered);
// The chroma prediction (no edge filters) of mode 0..34 of the 4x4 Cb and Cr
// blocks of a coding block, each from its own reference samples (as the 4x4
// planar, DC and angular slots with cIdx 1): both planes share the mode, the
// picture's stride and the dispatch.
using intra_chroma_pair_fn = void (*)(uint8_t* dst_cb, uint8_t* dst_cr, ptrdiff_t stride, const uint8_t* ref_cb,
                                      const uint8_t* ref_cr, int mode);
// The Cb ([0]) and Cr ([1]) blocks of a coding block: input samples,
// prediction and levels of each, the planes of one picture sharing a stride.
struct chroma_pair_blocks {
  const uint8_t* in[2];
  const uint8_t* pred[2];
  int16_t* levels[2];
  ptrdiff_t in_stride, pred_stride;
};
// transform_quantize of the 4x4 DCT on both blocks of a pair (same scale,
// offset and shift); bit c of the result is block c's coded flag.
using transform_quantize_pair_fn = int (*)(const chroma_pair_blocks& blocks, int scale, int offset, int shift);
// The way back of both 4x4 blocks of a pair, each as dequantize_add of the
// 4x4 DCT with shift 1 (same scale), into the prediction at dst_cb and dst_cr.
using dequantize_add_pair_fn = void (*)(uint8_t* dst_cb, uint8_t* dst_cr, ptrdiff_t stride, const int16_t* levels_cb,
                                        const int16_t* levels_cr, int scale);
using luma_interp_bi_fn = void (*)(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* pred0,
                                   ptrdiff_t pred0_stride, const uint8_t* src, ptrdiff_t src_stride,
                                   int width, int height, int16_t* scratch);
using luma_interp_uni_fn = void (*)(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                                    ptrdiff_t src_stride, int width, int height, int16_t* scratch);
using chroma_interp_bi_fn = void (*)(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* pred0,
                                     ptrdiff_t pred0_stride, const uint8_t* src,
                                     ptrdiff_t src_stride, int width, int height, int xFrac,
                                     int yFrac, int16_t* scratch);
using chroma_interp_uni_fn = void (*)(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                                      ptrdiff_t src_stride, int width, int height, int xFrac,
                                      int yFrac, int16_t* scratch);

// Members are laid out in slot order (checked below), so slot n is the n-th pointer.
struct dsp_function_table {
  put_pred_bi_fn put_pred_bi;                      // 0
  put_pred_uni_fn put_pred_uni;                    // 1
  put_weighted_pred_uni_fn put_weighted_pred_uni;  // 2
  put_weighted_pred_bi_fn put_weighted_pred_bi;    // 3
  // 4 + (xFrac != 0) + 2 (yFrac != 0): copy, horizontal, vertical, both.
  chroma_interp_fn chroma_interp[4];               // 4..7
  luma_interp_fn luma_interp[4][4];                // 8..23, [xFrac][yFrac]
  transform_skip_add_fn transform_skip_add_4x4;    // 24
  transquant_bypass_add_fn transquant_bypass_add;  // 25
  inverse_transform_add_fn inverse_dst_add_4x4;    // 26
  inverse_transform_add_fn inverse_dct_add[4];     // 27..30, [log2 size - 2]
  forward_transform_fn forward_dst_4x4;            // 31
  forward_transform_fn forward_dct[4];             // 32..35, [log2 size - 2]
  forward_transform_fn hadamard[4];                // 36..39, [log2 size - 2]

  // Encoder kernels, slots 40..57: distortion, intra prediction and residuals
  // of N x N blocks, N = 4 << index (intra prediction serves the decoder too),
  // and quantisation.
  block_distortion_fn ssd[4];                      // 40..43, [log2 size - 2]
  block_distortion_fn sad[4];                      // 44..47, [log2 size - 2]
  intra_angular_fn intra_angular[4];               // 48..51, [log2 size - 2]
  quantize_fn quantize;                            // 52
  dequantize_fn dequantize;                        // 53
  block_residual_fn residual[4];                   // 54..57, [log2 size - 2]

  // Default bi-prediction fused into the luma interpolation: the list-1 block
  // filtered as luma_interp[xFrac][yFrac] and averaged with the list-0
  // prediction pred0 as put_pred_bi averages, straight into the picture.
  luma_interp_bi_fn luma_interp_bi[4][4];          // 58..73, [xFrac][yFrac]

  // Default uni-prediction fused into the luma interpolation: the block
  // filtered as luma_interp[xFrac][yFrac] and rounded as put_pred_uni rounds,
  // straight into the picture.
  luma_interp_uni_fn luma_interp_uni[4][4];        // 74..89, [xFrac][yFrac]

  // The same two fused forms of the chroma interpolation, indexed as
  // chroma_interp: 4 + (xFrac != 0) + 2 (yFrac != 0).
  chroma_interp_bi_fn chroma_interp_bi[4];         // 90..93
  chroma_interp_uni_fn chroma_interp_uni[4];       // 94..97

  // Planar and DC intra prediction, N = 4 << index.
  intra_planar_fn intra_planar[4];                 // 98..101, [log2 size - 2]
  intra_dc_fn intra_dc[4];                         // 102..105, [log2 size - 2]

  widened_ssd_fn ssd_widened[4];                   // 106..109, [log2 size - 2]

  // Residual, Hadamard transform and sum of magnitudes in one pass.
  block_distortion_fn satd[4];                     // 110..113, [log2 size - 2]
  scan_sub_block_fn scan_sub_block;                // 114
  // Vertical angular prediction fused into the widened SSD, N = 8 and 16.
  angular_ssd_fn angular_ssd[2];                   // 115, 116, [log2 size - 3]
  // Every angular prediction fused into its Hadamard sum, N = 4 and 8.
  angular_satd_fn angular_satd[2];                 // 117, 118, [log2 size - 2]
  // Residual, forward transform and quantisation in one pass: the 4x4 DST,
  // the 4x4, 8x8 and 16x16 DCT.
  transform_quantize_fn transform_quantize[4];     // 119..122
  // The way back of the three smaller ones: dequantisation and the inverse
  // transform added to the prediction, in the same order.
  dequantize_add_fn dequantize_add[3];             // 123..125
  // Every intra mode of a block fused into its SSD, N = 8 and 16.
  mode_ssd_fn mode_ssd[2];                         // 126, 127, [log2 size - 3]
  // The way back of the 16x16 DCT, as dequantize_add.
  dequantize_add_fn dequantize_add16;              // 128
  // transform_quantize for 32x32 blocks.
  transform_quantize_fn transform_quantize32;      // 129
  sub_block_significance_fn sub_block_significance;  // 130
  // The 4x4 chroma prediction of both planes in one call.
  intra_chroma_pair_fn intra_chroma_pair4;         // 131
  // The 4x4 chroma residual, transform and quantisation of both planes in one call.
  transform_quantize_pair_fn transform_quantize_pair4;  // 132
  // Its way back, for a pair whose blocks both have levels.
  dequantize_add_pair_fn dequantize_add_pair4;     // 133
};

constexpr int kDspSlotCount = 134;
// The encoder's slot groups, first and count.
constexpr int kDspDistortionSlot = 40;
constexpr int kDspDistortionSlotCount = 8;
constexpr int kDspIntraSlot = 48;
constexpr int kDspIntraSlotCount = 4;
constexpr int kDspQuantizeSlot = 52;
constexpr int kDspQuantizeSlotCount = 2;
constexpr int kDspResidualSlot = 54;
constexpr int kDspResidualSlotCount = 4;
// The fused bi-prediction slots, first and count.
constexpr int kDspLumaBiSlot = 58;
constexpr int kDspLumaBiSlotCount = 16;
// The fused uni-prediction slots, first and count.
constexpr int kDspLumaUniSlot = 74;
constexpr int kDspLumaUniSlotCount = 16;
// The fused chroma slots, bi-prediction then uni-prediction, first and count.
constexpr int kDspChromaBiSlot = 90;
constexpr int kDspChromaUniSlot = 94;
constexpr int kDspChromaFusedSlotCount = 8;
// The planar slots, then the DC slots, first and count of each.
constexpr int kDspIntraPlanarSlot = 98;
constexpr int kDspIntraDcSlot = 102;
constexpr int kDspIntraPlanarDcSlotCount = 4;
// The sums of squared differences against a widened block, first and count.
constexpr int kDspWidenedSsdSlot = 106;
constexpr int kDspWidenedSsdSlotCount = 4;
// The sums of transformed differences, first and count.
constexpr int kDspSatdSlot = 110;
constexpr int kDspSatdSlotCount = 4;
// The residual writer's view of a sub-block.
constexpr int kDspScanSubBlockSlot = 114;
// The fused angular predictions and SSD, 8 x 8 then 16 x 16.
constexpr int kDspAngularSsdSlot = 115;
constexpr int kDspAngularSsdSlotCount = 2;
// The fused angular predictions and Hadamard sums of all modes, 4 x 4 then 8 x 8.
constexpr int kDspAngularSatdSlot = 117;
constexpr int kDspAngularSatdSlotCount = 2;
// The fused residual, transform and quantisation: 4x4 DST, 4x4, 8x8 and 16x16 DCT.
constexpr int kDspTransformQuantizeSlot = 119;
constexpr int kDspTransformQuantizeSlotCount = 4;
// The fused dequantisation and inverse transform: 4x4 DST, 4x4 and 8x8 DCT.
constexpr int kDspDequantizeAddSlot = 123;
constexpr int kDspDequantizeAddSlotCount = 3;
// All intra modes fused with the SSD, 8 x 8 then 16 x 16.
constexpr int kDspModeSsdSlot = 126;
constexpr int kDspModeSsdSlotCount = 2;
// The fused dequantisation and inverse transform of 16x16 blocks.
constexpr int kDspDequantizeAdd16Slot = 128;
// The fused residual, transform and quantisation of 32x32 blocks.
constexpr int kDspTransformQuantize32Slot = 129;
// The rate estimator's view of a sub-block of levels of at most 1.
constexpr int kDspSubBlockSignificanceSlot = 130;
// The 4x4 chroma prediction of the Cb and Cr blocks together.
constexpr int kDspIntraChromaPair4Slot = 131;
// The fused 4x4 chroma residual, transform and quantisation of both planes.
constexpr int kDspTransformQuantizePair4Slot = 132;
// The fused 4x4 chroma dequantisation and inverse transform of both planes.
constexpr int kDspDequantizeAddPair4Slot = 133;
static_assert(sizeof(dsp_function_table) == kDspSlotCount * sizeof(void (*)()),
              "the kernel table holds exactly its slots");
static_assert(offsetof(dsp_function_table, chroma_interp) == 4 * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, luma_interp) == 8 * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, transform_skip_add_4x4) == 24 * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, forward_dst_4x4) == 31 * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, hadamard) == 36 * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, ssd) == kDspDistortionSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, luma_interp_bi) == kDspLumaBiSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, luma_interp_uni) == kDspLumaUniSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, chroma_interp_bi) == kDspChromaBiSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, chroma_interp_uni) == kDspChromaUniSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, intra_planar) == kDspIntraPlanarSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, intra_dc) == kDspIntraDcSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, ssd_widened) == kDspWidenedSsdSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, satd) == kDspSatdSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, scan_sub_block) == kDspScanSubBlockSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, angular_ssd) == kDspAngularSsdSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, angular_satd) == kDspAngularSatdSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, transform_quantize) == kDspTransformQuantizeSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, dequantize_add) == kDspDequantizeAddSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, mode_ssd) == kDspModeSsdSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, dequantize_add16) == kDspDequantizeAdd16Slot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, transform_quantize32) ==
                      kDspTransformQuantize32Slot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, sub_block_significance) ==
                      kDspSubBlockSignificanceSlot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, intra_chroma_pair4) == kDspIntraChromaPair4Slot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, transform_quantize_pair4) ==
                      kDspTransformQuantizePair4Slot * sizeof(void (*)()) &&
                  offsetof(dsp_function_table, dequantize_add_pair4) == kDspDequantizeAddPair4Slot * sizeof(void (*)()),
              "slot numbers follow the member order");

// The luma filters' footprint around a position, indexed by fraction 0..3; the
// zero taps of fL[1] and fL[3] shorten it (8.5.3.3.3.1).
constexpr int luma_margin_before[4] = {0, 3, 3, 2};
constexpr int luma_margin_after[4] = {0, 3, 4, 4};

// The interpolation filters of H.265 8.5.3.3.3: fL[xFrac] and fC[xFrac].
inline constexpr int8_t luma_filter[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0},
    {-1, 4, -10, 58, 17, -5, 1, 0},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {0, 1, -5, 17, 58, -10, 4, -1},
};
inline constexpr int8_t chroma_filter[8][4] = {
    {0, 64, 0, 0},    {-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4},
    {-4, 36, 36, -4}, {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2},
};

// Installs a portable kernel in each slot.
void dsp_init_portable(dsp_function_table* table);

// Replaces the slots that have SSE4.1 kernels when CPUID leaf 1 reports SSE4.1
// (ECX bit 19); leaves the table untouched otherwise. Asks the processor every time.
void dsp_init_sse41(dsp_function_table* table);

// Replaces the slots that have AVX2 kernels when the processor and the operating
// system support AVX2 (see cpu_has_avx2); leaves the table untouched otherwise.
// Meant to run after dsp_init_sse41: slots without an AVX2 kernel keep theirs.
void dsp_init_avx2(dsp_function_table* table);

// The instruction sets a table can be filled up to, in order of capability.
enum class kernel_level { portable, sse41, avx2 };

// The highest level the processor supports.
kernel_level cpu_kernel_level();

// Fills the table up to `level`, or up to what the processor supports if that is lower.
void dsp_init_up_to(dsp_function_table* table, kernel_level level);

// What base_context runs on its own table: every level the processor supports,
// capped by the environment (for tests and for comparing tables):
// VORLAN_HEVC_KERNELS = "portable", "sse4.1" or "avx2" names the highest level,
// and VORLAN_HEVC_PORTABLE_KERNELS set to a value other than "" or "0" means
// "portable".
void dsp_init(dsp_function_table* table);

// The level dsp_init fills tables up to: what the processor supports, capped
// by the environment as above.
kernel_level dsp_level();

// True when the processor reports SSE4.1 (CPUID leaf 1, sub-leaf 0, ECX bit 19).
bool cpu_has_sse41();

// True when CPUID leaf 7 reports AVX2 (EBX bit 5) and the operating system saves
// the YMM registers (OSXSAVE, and XCR0 bits 1 and 2).
bool cpu_has_avx2();

}  // namespace vorlan::hevc

#endif
