#include "hevc/quantization.h"

#include <algorithm>

#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/slice_header.h"
#include "hevc/sps.h"
#include "hevc/thread_context.h"
#include "hevc/transform.h"

namespace vorlan::hevc {

void derive_quantization_parameters(thread_context* tctx, int xCb, int yCb) {
  const int QpY = derive_quantization_parameters_unstored(tctx, xCb, yCb);
  picture& img = *tctx->img;
  img.set_qp_y(xCb, yCb, img.cb_at(xCb, yCb).log2_cb_size(), QpY);
}

int derive_quantization_parameters_unstored(thread_context* tctx, int xCb, int yCb) {
  const seq_parameter_set& sps = *tctx->sps;
  const pic_parameter_set& pps = *tctx->pps;
  const slice_segment_header& shdr = *tctx->shdr;
  picture& img = *tctx->img;

  const int qg_mask = (1 << pps.Log2MinCuQpDeltaSize) - 1;
  const int xQg = xCb - (xCb & qg_mask), yQg = yCb - (yCb & qg_mask);
  if (xQg != tctx->xQg || yQg != tctx->yQg) {
    tctx->xQg = xQg;
    tctx->yQg = yQg;
    tctx->qPY_PREV = tctx->last_QpY;
  }

  const int log2_ctb = sps.CtbLog2SizeY;
  const int ctb_mask = (1 << log2_ctb) - 1;
  const int W = sps.PicWidthInCtbsY;
  const bool ctb_aligned = (xQg & ctb_mask) == 0 && (yQg & ctb_mask) == 0;
  // Only a group at the top-left of a CTB can be first, which spares most
  // coding units the divisions.
  const bool first_in_slice = ctb_aligned && xQg == (shdr.SliceAddrRs % W) << log2_ctb &&
                              yQg == (shdr.SliceAddrRs / W) << log2_ctb;
  const bool first_in_tile =
      pps.tiles_enabled_flag && ctb_aligned && pps.is_tile_start(xQg >> log2_ctb, yQg >> log2_ctb);
  const bool first_in_row = pps.entropy_coding_sync_enabled_flag && xQg == 0 && ctb_aligned;
  // A valid stream keeps the prediction in range; a damaged one must not take
  // QpY out of the range the scaling tables serve.
  const int qPY_PRED = std::clamp(first_in_slice || first_in_tile || first_in_row
                                      ? shdr.SliceQpY
                                      : tctx->qPY_PREV,
                                  -sps.QpBdOffsetY, 51);

  // The left and upper neighbour groups count only inside the current CTB;
  // there they always precede in z-scan order and share slice and tile, which
  // is the availability of 6.4.1.
  const int qPY_A = (xQg & ctb_mask) != 0 ? img.cb_at(xQg - 1, yQg).QpY : qPY_PRED;
  const int qPY_B = (yQg & ctb_mask) != 0 ? img.cb_at(xQg, yQg - 1).QpY : qPY_PRED;

  const int QpBdOffsetY = sps.QpBdOffsetY;
  const int QpY = ((((qPY_A + qPY_B + 1) >> 1) + tctx->CuQpDeltaVal + 52 + 2 * QpBdOffsetY) %
                   (52 + QpBdOffsetY)) -
                  QpBdOffsetY;
  tctx->QpPrimeY = QpY + QpBdOffsetY;
  tctx->last_QpY = QpY;
  return QpY;
}

namespace {

// Qp'Cb or Qp'Cr of the current coding unit, derived from its Qp'Y only for
// the chroma blocks that have levels: most coding units have none.
int chroma_qp_prime(const thread_context* tctx, int cIdx) {
  const seq_parameter_set& sps = *tctx->sps;
  const pic_parameter_set& pps = *tctx->pps;
  const slice_segment_header& shdr = *tctx->shdr;
  const int QpY = tctx->QpPrimeY - sps.QpBdOffsetY;
  const int offset = cIdx == 1 ? pps.pps_cb_qp_offset + shdr.slice_cb_qp_offset
                               : pps.pps_cr_qp_offset + shdr.slice_cr_qp_offset;
  const int qPi = std::clamp(QpY + offset, -sps.QpBdOffsetC, 57);
  return chroma_qp_mapping(qPi) + sps.QpBdOffsetC;
}

}  // namespace

void scale_and_reconstruct_block(thread_context* tctx, int x, int y, int nT, int cIdx,
                                 bool transform_skip_flag, bool intra) {
  const seq_parameter_set& sps = *tctx->sps;
  picture& img = *tctx->img;
  const int stride = img.get_stride(cIdx);
  uint8_t* dst = img.planes[cIdx] + size_t(y) * stride + x;
  int16_t* block = tctx->coeff_block;
  const int16_t* values = tctx->coeffs[cIdx].value;
  const uint16_t* positions = tctx->coeffs[cIdx].position;
  const int count = tctx->coeffs[cIdx].count;

  if (tctx->cu_transquant_bypass_flag) {
    for (int i = 0; i < count; i++) block[positions[i]] = values[i];
    tctx->dsp->transquant_bypass_add(dst, block, nT, stride);
  } else {
    const int qP = cIdx == 0 ? tctx->QpPrimeY : chroma_qp_prime(tctx, cIdx);
    const int log2 = nT == 4 ? 2 : nT == 8 ? 3 : nT == 16 ? 4 : 5;
    const int bdShift = (cIdx == 0 ? sps.BitDepthY : sps.BitDepthC) + log2 - 5;
    if (!sps.scaling_list_enabled_flag) {
      for (int i = 0; i < count; i++)
        block[positions[i]] = scale_coefficient_flat(values[i], qP, bdShift);
    } else {
      const scaling_list& lists = tctx->pps->scaling_list_;
      const int matrixId = scaling_matrix_id(cIdx, intra, log2);
      const uint8_t* m = log2 == 2   ? lists.ScalingFactor4x4[matrixId]
                         : log2 == 3 ? lists.ScalingFactor8x8[matrixId]
                         : log2 == 4 ? lists.ScalingFactor16x16[matrixId]
                                     : lists.ScalingFactor32x32[matrixId];
      // Both the block and the factors are stored row after row with pitch nT.
      for (int i = 0; i < count; i++)
        block[positions[i]] = scale_coefficient_with_matrix(values[i], m[positions[i]], qP, bdShift);
    }
    add_scaled_residual(*tctx->dsp, dst, stride, block, nT, cIdx, transform_skip_flag, intra);
  }

  for (int i = 0; i < count; i++) block[positions[i]] = 0;
}

}  // namespace vorlan::hevc
