// transform_tree() and transform_unit() (H.265 7.3.8.8, 7.3.8.10, 4:2:0) with
// the reconstruction of each transform block as soon as its levels are known.
#include <algorithm>

#include "hevc/cabac_decoder.h"
#include "hevc/coding_tree.h"
#include "hevc/error_queue.h"
#include "hevc/intra_pred.h"
#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/quantization.h"
#include "hevc/residual_coding.h"
#include "hevc/sps.h"
#include "hevc/thread_context.h"

namespace vorlan::hevc {

// The calling side of residual_coding(): (x0, y0) is the luma position of the
// block (for chroma, of the luma block of its coding unit), which gives the
// coding unit's prediction mode and intra mode for the scan order.
int residual_coding(thread_context* tctx, int x0, int y0, int log2TrafoSize, int cIdx) {
  picture& img = *tctx->img;
  if (cIdx == 0) img.set_luma_coded(x0, y0, log2TrafoSize);

  residual_block_params params;
  params.log2TrafoSize = log2TrafoSize;
  params.cIdx = cIdx;
  params.scanIdx = 0;
  if (img.cb_at(x0, y0).pred_mode() == MODE_INTRA)
    params.scanIdx = cIdx == 0
                         ? scan_index_intra_luma(log2TrafoSize, img.intra_pred_mode_at(x0, y0))
                         : scan_index_intra_chroma(log2TrafoSize, tctx->IntraPredModeC);
  params.transform_skip_enabled_flag = tctx->pps->transform_skip_enabled_flag;
  params.cu_transquant_bypass_flag = tctx->cu_transquant_bypass_flag;
  params.sign_data_hiding_enabled_flag = tctx->pps->sign_data_hiding_enabled_flag;
  tctx->transform_skip_flag[cIdx] = uint8_t(
      decode_residual_block(&tctx->cabac, &tctx->ctx_model, params, &tctx->coeffs[cIdx]));
  return 0;
}

static int decode_bin(thread_context* tctx, int ctx_idx) {
  return cabac_decode_bin(&tctx->cabac, &tctx->ctx_model[ctx_idx]);
}

// Prediction (intra coding units) and residual of one transform block of
// component cIdx at (x, y) of its plane.
static void reconstruct_block(thread_context* tctx, int x, int y, int nT, int cIdx, int cbf,
                              bool inter, int intra_mode) {
  if (!inter) intra_predict_block(*tctx->dsp, *tctx->img, x, y, intra_mode, nT, cIdx);
  if (cbf) scale_and_reconstruct_block(tctx, x, y, nT, cIdx, tctx->transform_skip_flag[cIdx], !inter);
}

void read_transform_tree(thread_context* tctx, int x0, int y0, int xBase, int yBase, int xCUBase,
                         int yCUBase, int log2TrafoSize, int trafoDepth, int blkIdx,
                         int MaxTrafoDepth, int IntraSplitFlag, bool inter, int parent_cbf_cb,
                         int parent_cbf_cr) {
  const seq_parameter_set& sps = *tctx->sps;
  picture& img = *tctx->img;

  int split_transform_flag;
  if (log2TrafoSize <= sps.Log2MaxTrafoSize && log2TrafoSize > sps.Log2MinTrafoSize &&
      trafoDepth < MaxTrafoDepth && !(IntraSplitFlag && trafoDepth == 0)) {
    split_transform_flag = decode_bin(tctx, CONTEXT_MODEL_SPLIT_TRANSFORM_FLAG + 5 - log2TrafoSize);
  } else {
    const bool interSplitFlag = sps.max_transform_hierarchy_depth_inter == 0 && inter &&
                                img.cb_at(xCUBase, yCUBase).part_mode() != PART_2Nx2N &&
                                trafoDepth == 0;
    split_transform_flag = log2TrafoSize > sps.Log2MaxTrafoSize ||
                           (IntraSplitFlag && trafoDepth == 0) || interSplitFlag;
  }
  if (split_transform_flag) img.tu_info.at(x0, y0) |= uint8_t(1 << trafoDepth);

  int cbf_cb, cbf_cr;
  if (log2TrafoSize > 2) {
    cbf_cb = parent_cbf_cb ? decode_bin(tctx, CONTEXT_MODEL_CBF_CHROMA + trafoDepth) : 0;
    cbf_cr = parent_cbf_cr ? decode_bin(tctx, CONTEXT_MODEL_CBF_CHROMA + trafoDepth) : 0;
  } else {
    // 4x4 luma blocks carry no chroma of their own: the fourth codes the
    // chroma of all four with the flags of their parent.
    cbf_cb = trafoDepth > 0 ? parent_cbf_cb : 0;
    cbf_cr = trafoDepth > 0 ? parent_cbf_cr : 0;
  }

  if (split_transform_flag) {
    const int half = 1 << (log2TrafoSize - 1);
    const int xs[4] = {x0, x0 + half, x0, x0 + half};
    const int ys[4] = {y0, y0, y0 + half, y0 + half};
    for (int i = 0; i < 4; i++)
      read_transform_tree(tctx, xs[i], ys[i], x0, y0, xCUBase, yCUBase, log2TrafoSize - 1,
                          trafoDepth + 1, i, MaxTrafoDepth, IntraSplitFlag, inter, cbf_cb, cbf_cr);
    return;
  }

  int cbf_luma = 1;
  if (!inter || trafoDepth != 0 || cbf_cb || cbf_cr)
    cbf_luma = decode_bin(tctx, CONTEXT_MODEL_CBF_LUMA + (trafoDepth == 0 ? 1 : 0));

  read_transform_unit(tctx, x0, y0, xBase, yBase, xCUBase, yCUBase, log2TrafoSize, trafoDepth,
                      blkIdx, cbf_luma, cbf_cb, cbf_cr);

  const int nT = 1 << log2TrafoSize;
  reconstruct_block(tctx, x0, y0, nT, 0, cbf_luma, inter, img.intra_pred_mode_at(x0, y0));
  if (nT >= 8 || blkIdx == 3) {
    const int xc = nT >= 8 ? x0 / 2 : xBase / 2, yc = nT >= 8 ? y0 / 2 : yBase / 2;
    const int nC = nT >= 8 ? nT / 2 : 4;
    reconstruct_block(tctx, xc, yc, nC, 1, cbf_cb, inter, tctx->IntraPredModeC);
    reconstruct_block(tctx, xc, yc, nC, 2, cbf_cr, inter, tctx->IntraPredModeC);
  }
}

int read_transform_unit(thread_context* tctx, int x0, int y0, int xBase, int yBase, int xCUBase,
                        int yCUBase, int log2TrafoSize, int trafoDepth, int blkIdx, int cbf_luma,
                        int cbf_cb, int cbf_cr) {
  tctx->transform_skip_flag[0] = tctx->transform_skip_flag[1] = tctx->transform_skip_flag[2] = 0;
  if (!cbf_luma && !cbf_cb && !cbf_cr) return 0;

  if (tctx->pps->cu_qp_delta_enabled_flag && !tctx->IsCuQpDeltaCoded) {
    const int cu_qp_delta_abs = decode_cu_qp_delta_abs(tctx);
    const int cu_qp_delta_sign_flag = cu_qp_delta_abs ? cabac_decode_bypass(&tctx->cabac) : 0;
    tctx->IsCuQpDeltaCoded = 1;
    // Outside the range of 7.4.9.14 QpY would leave the tables; the delta is
    // clamped so that a damaged stream still decodes with a valid QP.
    const int QpBdOffsetY = tctx->sps->QpBdOffsetY;
    const int limit = cu_qp_delta_sign_flag ? -min_cu_qp_delta(QpBdOffsetY)
                                            : max_cu_qp_delta(QpBdOffsetY);
    if (cu_qp_delta_abs > limit) report_slice_data_error(tctx, HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE, true);
    const int magnitude = std::min(cu_qp_delta_abs, limit);
    tctx->CuQpDeltaVal = cu_qp_delta_sign_flag ? -magnitude : magnitude;
    derive_quantization_parameters(tctx, xCUBase, yCUBase);
  }

  if (cbf_luma) residual_coding(tctx, x0, y0, log2TrafoSize, 0);
  if (log2TrafoSize > 2) {
    if (cbf_cb) residual_coding(tctx, x0, y0, log2TrafoSize - 1, 1);
    if (cbf_cr) residual_coding(tctx, x0, y0, log2TrafoSize - 1, 2);
  } else if (blkIdx == 3) {
    if (cbf_cb) residual_coding(tctx, xBase, yBase, 2, 1);
    if (cbf_cr) residual_coding(tctx, xBase, yBase, 2, 2);
  }
  return 0;
}

}  // namespace vorlan::hevc
