/*
 * Parses slice data from the coding quadtree down to prediction units, motion vector differences,
 * intra modes and PCM samples. read_coding_quadtree recurses to the leaves and gives each to
 * read_coding_unit, which picks the skip, inter, PCM or intra path and, where a residual may
 * follow, ends in read_transform_tree. Bins come from the one arithmetic decoder in the thread
 * context, so the order of calls is the order of the bitstream, and one bin too many or too few
 * spoils everything after it. Depths and modes stored in the picture are read back when later
 * blocks choose contexts and derive their modes.
 */
#include "hevc/coding_tree.h"

#include <algorithm>

#include "hevc/bit_reader.h"
#include "hevc/cabac_decoder.h"
#include "hevc/inter_block.h"
#include "hevc/intra_pred.h"
#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/quantization.h"
#include "hevc/slice_header.h"
#include "hevc/sps.h"
#include "hevc/thread_context.h"

namespace vorlan::hevc {

namespace {

// ctx_idx is an absolute index into the thread's context models; callers add their increment to a
// CONTEXT_MODEL_ base.
int decode_bin(thread_context* tctx, int ctx_idx) {
  return cabac_decode_bin(&tctx->cabac, &tctx->ctx_model[ctx_idx]);
}

// Truncated unary with cMax whose first bins use the contexts first_ctx ..
// first_ctx + num_ctx_bins - 1 and the rest bypass bins.
int decode_truncated_unary(thread_context* tctx, int cMax, int first_ctx, int num_ctx_bins) {
  int value = 0;
  while (value < cMax) {
    // value doubles as the index of the bin being read. With cMax 3 and two context bins, the bins
    // 1, 1, 1 use first_ctx, first_ctx + 1 and bypass, and return 3 with no closing 0, since
    // reaching cMax ends the loop.
    const int bin = value < num_ctx_bins ? decode_bin(tctx, first_ctx + value)
                                         : cabac_decode_bypass(&tctx->cabac);
    if (!bin) break;
    value++;
  }
  return value;
}

// Motion and prediction of one prediction block; without a slice for inter
// prediction (slice data parsed on their own) only the syntax is read.
void predict_inter_block(thread_context* tctx, int xCb, int yCb, int xOff, int yOff, int nCbS,
                         int nPbW, int nPbH, int partIdx) {
  if (!tctx->inter) return;
  // The offsets within the coding block become picture positions here, while the coding block's
  // own origin and size are passed along too.
  const pb_position pb = {xCb, yCb, nCbS, xCb + xOff, yCb + yOff, nPbW, nPbH, partIdx};
  decode_inter_prediction_block(*tctx->inter, *tctx->img, pb, tctx->pu);
}

// The left and upper neighbours of a block at (x0, y0): inside the block's
// own CTB they are decoded before it and share its slice and tile, so only a
// neighbour across a CTB edge needs the picture's test.
bool left_available(const picture& img, int x0, int y0, int log2_ctb) {
  // With 64x64 CTBs, x0 = 72 has its neighbour 71 in the same column of CTBs and needs no lookup,
  // while x0 = 64 asks the picture. At x0 = 0 the neighbour is -1, which shifts to -1 and not 0,
  // so the picture's edge also takes the full test.
  return ((x0 - 1) >> log2_ctb) == (x0 >> log2_ctb) || img.neighbour_available(x0, y0, x0 - 1, y0);
}

bool up_available(const picture& img, int x0, int y0, int log2_ctb) {
  return ((y0 - 1) >> log2_ctb) == (y0 >> log2_ctb) || img.neighbour_available(x0, y0, x0, y0 - 1);
}

}  // namespace

// The context increment, 0 to 2, counts the available neighbours that were split deeper than this
// block.
int decode_split_cu_flag(thread_context* tctx, int x0, int y0, int cqtDepth) {
  const picture& img = *tctx->img;
  const int log2_ctb = tctx->sps->CtbLog2SizeY;
  // Availability is tested first because cb_at must not be asked for a position outside the
  // picture or one not yet decoded.
  const int condL = left_available(img, x0, y0, log2_ctb) && img.cb_at(x0 - 1, y0).ct_depth() > cqtDepth;
  const int condA = up_available(img, x0, y0, log2_ctb) && img.cb_at(x0, y0 - 1).ct_depth() > cqtDepth;
  return decode_bin(tctx, CONTEXT_MODEL_SPLIT_CU_FLAG + condL + condA);
}

// Counts skipped neighbours in the same way. It relies on read_coding_unit having stored MODE_SKIP
// for them, so that store must come before the next unit is parsed.
int decode_cu_skip_flag(thread_context* tctx, int x0, int y0) {
  const picture& img = *tctx->img;
  const int log2_ctb = tctx->sps->CtbLog2SizeY;
  const int condL = left_available(img, x0, y0, log2_ctb) && img.cb_at(x0 - 1, y0).pred_mode() == MODE_SKIP;
  const int condA = up_available(img, x0, y0, log2_ctb) && img.cb_at(x0, y0 - 1).pred_mode() == MODE_SKIP;
  return decode_bin(tctx, CONTEXT_MODEL_CU_SKIP_FLAG + condL + condA);
}

// Reads the partition shape as a short prefix code whose allowed endings depend on the block size.
// An inter block of 16x16 with a minimum of 8x8 and asymmetric partitions enabled reads 0, 1, 0
// and a bypass 1 as PART_2NxnD.
int decode_part_mode(thread_context* tctx, bool inter, int log2CbSize) {
  if (!inter) return decode_bin(tctx, CONTEXT_MODEL_PART_MODE) ? PART_2Nx2N : PART_NxN;

  if (decode_bin(tctx, CONTEXT_MODEL_PART_MODE)) return PART_2Nx2N;
  const bool horizontal = decode_bin(tctx, CONTEXT_MODEL_PART_MODE + 1);
  if (log2CbSize > tctx->sps->MinCbLog2SizeY) {
    // Without asymmetric partitions the || stops before the bin is read, as the stream does not
    // hold it. A 1 here means the symmetric split.
    if (!tctx->sps->amp_enabled_flag || decode_bin(tctx, CONTEXT_MODEL_PART_MODE + 3))
      return horizontal ? PART_2NxN : PART_Nx2N;
    const int position = cabac_decode_bypass(&tctx->cabac);
    if (horizontal) return position ? PART_2NxnD : PART_2NxnU;
    return position ? PART_nRx2N : PART_nLx2N;
  }
  if (horizontal) return PART_2NxN;
  // Inter NxN is not allowed for 8x8 coding blocks.
  if (log2CbSize == 3) return PART_Nx2N;
  // Reached only at the minimum coding block size when that is above 8x8; elsewhere the NxN choice
  // does not exist and no bin is spent on it.
  return decode_bin(tctx, CONTEXT_MODEL_PART_MODE + 2) ? PART_Nx2N : PART_NxN;
}

int decode_merge_idx(thread_context* tctx) {
  const int MaxNumMergeCand = tctx->shdr->MaxNumMergeCand;
  // A single candidate leaves nothing to choose and no bin is coded. With five, cMax is 4: one
  // context bin, then up to three bypass bins.
  if (MaxNumMergeCand <= 1) return 0;
  return decode_truncated_unary(tctx, MaxNumMergeCand - 1, CONTEXT_MODEL_MERGE_IDX, 1);
}

int decode_ref_idx(thread_context* tctx, int num_ref_idx_active) {
  if (num_ref_idx_active <= 1) return 0;
  // The first two bins have a context each and later ones are bypass. With four active pictures
  // cMax is 3, so 1, 1, 0 gives index 2.
  return decode_truncated_unary(tctx, num_ref_idx_active - 1, CONTEXT_MODEL_REF_IDX, 2);
}

int decode_cu_qp_delta_abs(thread_context* tctx) {
  // The prefix is truncated unary with a limit of 5: its first bin uses the first context and the
  // other four share the second. Five ones announce an Exp-Golomb suffix, so a suffix of 2 gives
  // 7.
  int prefix = 0;
  while (prefix < 5 && decode_bin(tctx, CONTEXT_MODEL_CU_QP_DELTA_ABS + (prefix > 0))) prefix++;
  if (prefix < 5) return prefix;
  // Far beyond any valid delta (the caller clamps), and no overflow.
  return prefix + std::min(cabac_decode_egk_bypass(&tctx->cabac, 0), 1 << 16);
}

// The caller passes a corner inside the picture; the recursion keeps this true by dropping
// quadrants that start outside.
void read_coding_quadtree(thread_context* tctx, int x0, int y0, int log2CbSize, int cqtDepth) {
  const seq_parameter_set& sps = *tctx->sps;
  const pic_parameter_set& pps = *tctx->pps;
  const int size = 1 << log2CbSize;

  // The flag is coded only where there is a choice. A block crossing the picture's edge is split
  // without a bin until it reaches the minimum size: in a picture 1080 high, a 64x64 block at y0 =
  // 1024 ends at 1088 and must split.
  int split_cu_flag;
  if (x0 + size <= sps.pic_width_in_luma_samples && y0 + size <= sps.pic_height_in_luma_samples &&
      log2CbSize > sps.MinCbLog2SizeY)
    split_cu_flag = decode_split_cu_flag(tctx, x0, y0, cqtDepth);
  else
    split_cu_flag = log2CbSize > sps.MinCbLog2SizeY;

  // Each node at least as large as a quantization group starts a new one, before any of its units
  // is read. With Log2MinCuQpDeltaSize 4, four 8x8 units under a 16x16 node share a single coded
  // delta, because the 8x8 nodes do not reset it.
  if (pps.cu_qp_delta_enabled_flag && log2CbSize >= pps.Log2MinCuQpDeltaSize) {
    tctx->IsCuQpDeltaCoded = 0;
    tctx->CuQpDeltaVal = 0;
  }

  if (split_cu_flag) {
    const int half = size / 2;
    const int xs[4] = {x0, x0 + half, x0, x0 + half};
    const int ys[4] = {y0, y0, y0 + half, y0 + half};
    // Quadrants go in z-order, upper left, upper right, lower left, lower right, which the
    // neighbour tests depend on. Nothing is coded for one that begins outside the picture.
    for (int i = 0; i < 4; i++)
      if (xs[i] < sps.pic_width_in_luma_samples && ys[i] < sps.pic_height_in_luma_samples)
        read_coding_quadtree(tctx, xs[i], ys[i], log2CbSize - 1, cqtDepth + 1);
    return;
  }

  read_coding_unit(tctx, x0, y0, log2CbSize, cqtDepth);
}

// (xOff, yOff, nPbW, nPbH) of each prediction block of an inter coding unit,
// in units of a quarter of the coding block.
struct prediction_block_layout {
  int count;
  int quarters[4][4];
};

// Indexed directly by part_mode, so the rows must keep the numeric order of the PART_ constants.
// For PART_2NxnU and a 32x32 block a quarter is 8, giving 32x8 at (0, 0) and 32x24 at (0, 8).
static const prediction_block_layout kInterPartitions[8] = {
    {1, {{0, 0, 4, 4}}},                                              // PART_2Nx2N
    {2, {{0, 0, 4, 2}, {0, 2, 4, 2}}},                                // PART_2NxN
    {2, {{0, 0, 2, 4}, {2, 0, 2, 4}}},                                // PART_Nx2N
    {4, {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}}},    // PART_NxN
    {2, {{0, 0, 4, 1}, {0, 1, 4, 3}}},                                // PART_2NxnU
    {2, {{0, 0, 4, 3}, {0, 3, 4, 1}}},                                // PART_2NxnD
    {2, {{0, 0, 1, 4}, {1, 0, 3, 4}}},                                // PART_nLx2N
    {2, {{0, 0, 3, 4}, {3, 0, 1, 4}}},                                // PART_nRx2N
};

static void read_intra_modes(thread_context* tctx, int x0, int y0, int log2CbSize,
                             int IntraSplitFlag) {
  picture& img = *tctx->img;
  const int num_blocks = IntraSplitFlag ? 4 : 1;
  const int log2PbSize = IntraSplitFlag ? log2CbSize - 1 : log2CbSize;
  const int pb_offset = 1 << log2PbSize;

  int prev_intra_luma_pred_flag[4];
  // The stream holds the flags of all blocks first and only then their indices or remainders, so
  // these loops cannot be merged.
  for (int i = 0; i < num_blocks; i++)
    prev_intra_luma_pred_flag[i] = decode_bin(tctx, CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG);
  int mpm_idx_or_rem[4];
  for (int i = 0; i < num_blocks; i++)
    mpm_idx_or_rem[i] = prev_intra_luma_pred_flag[i] ? cabac_decode_tu_bypass(&tctx->cabac, 2)
                                                     : int(cabac_decode_fl_bypass(&tctx->cabac, 5));

  const int log2_ctb = tctx->sps->CtbLog2SizeY;
  // Tested once for the unit's corner. Blocks further right or down have that neighbour inside the
  // unit itself, which the x > x0 and y > y0 terms below cover.
  const bool left_is_available = left_available(img, x0, y0, log2_ctb);
  const bool up_is_available = up_available(img, x0, y0, log2_ctb);
  const int map_log2 = img.intra_mode.log2_unit_size();
  for (int i = 0; i < num_blocks; i++) {
    const int x = x0 + (i & 1) * pb_offset, y = y0 + (i >> 1) * pb_offset;
    int candModeList[3];
    const int map_index = (y >> map_log2) * img.intra_mode.width_in_units() + (x >> map_log2);
    intra_derive_mpm_candidates(candModeList, x, y, map_index, left_is_available || x > x0,
                                up_is_available || y > y0, img);
    int mode;
    if (prev_intra_luma_pred_flag[i]) {
      mode = candModeList[mpm_idx_or_rem[i]];
    } else {
      // The remainder, 0 to 31, counts the modes left after removing the three candidates, and
      // stepping over them works only in ascending order. With 0, 1, 26 a remainder of 24 becomes
      // 25, 26, then 27; taken as 26, 0, 1 it would end at 26, itself a candidate.
      std::sort(candModeList, candModeList + 3);
      mode = mpm_idx_or_rem[i];
      for (int c = 0; c < 3; c++)
        if (mode >= candModeList[c]) mode++;
    }
    // Stored inside the loop because the next block of a split unit derives its candidates from
    // this mode.
    img.set_intra_pred_mode(x, y, log2PbSize, mode);
  }

  // A first bin of 0 leaves 4, a value the two bypass bins (0 to 3) cannot produce.
  int intra_chroma_pred_mode = 4;
  if (decode_bin(tctx, CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE))
    intra_chroma_pred_mode = int(cabac_decode_fl_bypass(&tctx->cabac, 2));
  // The luma mode of the first block serves the whole unit's chroma, split or not, so this has to
  // follow the loop that stores it.
  tctx->IntraPredModeC = intra_chroma_mode(intra_chroma_pred_mode, img.intra_pred_mode_at(x0, y0));
}

// Each early return matches a point where the syntax of the unit ends: after a skipped unit's
// merge index, after a zero rqt_root_cbf and after PCM samples.
void read_coding_unit(thread_context* tctx, int x0, int y0, int log2CbSize, int ctDepth) {
  const seq_parameter_set& sps = *tctx->sps;
  const pic_parameter_set& pps = *tctx->pps;
  const slice_segment_header& shdr = *tctx->shdr;
  picture& img = *tctx->img;
  const int nCbS = 1 << log2CbSize;

  // The metadata of the coding unit is stored once its prediction mode is
  // known: nothing before reads the unit's own entries.
  const int QpY = derive_quantization_parameters_unstored(tctx, x0, y0);

  // Cleared for every unit, since the thread context still holds the previous unit's flag and the
  // bin is read only when the PPS enables it.
  tctx->cu_transquant_bypass_flag = 0;
  if (pps.transquant_bypass_enabled_flag) {
    tctx->cu_transquant_bypass_flag = uint8_t(decode_bin(tctx, CONTEXT_MODEL_CU_TRANSQUANT_BYPASS_FLAG));
    if (tctx->cu_transquant_bypass_flag) img.set_cu_transquant_bypass(x0, y0, log2CbSize, true);
  }

  const bool intra_slice = shdr.slice_type == SLICE_TYPE_I;
  if (!intra_slice && decode_cu_skip_flag(tctx, x0, y0)) {
    // A skipped unit has no merge_flag in the stream, so it is set by hand for the prediction that
    // reads pu.
    tctx->pu.merge_idx = uint8_t(decode_merge_idx(tctx));
    tctx->pu.merge_flag = 1;
    img.set_coding_unit(x0, y0, log2CbSize, ctDepth, QpY, MODE_SKIP);
    img.set_part_mode(x0, y0, PART_2Nx2N);
    predict_inter_block(tctx, x0, y0, 0, 0, nCbS, nCbS, nCbS, 0);
    return;
  }

  const bool intra = intra_slice || decode_bin(tctx, CONTEXT_MODEL_PRED_MODE_FLAG);
  img.set_coding_unit(x0, y0, log2CbSize, ctDepth, QpY, intra ? MODE_INTRA : MODE_INTER);

  // An intra unit can be split only at the minimum coding block size; above it no bin is coded and
  // PART_2Nx2N is implied.
  const int part_mode = !intra || log2CbSize == sps.MinCbLog2SizeY
                            ? decode_part_mode(tctx, !intra, log2CbSize)
                            : PART_2Nx2N;
  img.set_part_mode(x0, y0, part_mode);
  const int IntraSplitFlag = intra && part_mode == PART_NxN;

  int MaxTrafoDepth;
  if (!intra) {
    const prediction_block_layout& layout = kInterPartitions[part_mode];
    const int q = nCbS / 4;
    for (int partIdx = 0; partIdx < layout.count; partIdx++) {
      const int* b = layout.quarters[partIdx];
      read_prediction_unit(tctx, x0, y0, b[0] * q, b[1] * q, b[2] * q, b[3] * q, ctDepth, nCbS,
                           partIdx);
    }
    // A merged 2Nx2N unit without a residual would have been coded as skipped, so the flag is
    // implied to be 1 there. merge_flag is that of the last prediction unit read, which for
    // PART_2Nx2N is the only one.
    const int rqt_root_cbf = part_mode == PART_2Nx2N && tctx->pu.merge_flag
                                 ? 1
                                 : decode_bin(tctx, CONTEXT_MODEL_RQT_ROOT_CBF);
    if (!rqt_root_cbf) return;
    MaxTrafoDepth = sps.max_transform_hierarchy_depth_inter;
  } else {
    // The terminating bin is the pcm_flag and stands last in the condition, so it is consumed only
    // when PCM is enabled and the size lies within its limits.
    if (part_mode == PART_2Nx2N && sps.pcm_enabled_flag && log2CbSize >= sps.Log2MinIpcmCbSizeY &&
        log2CbSize <= sps.Log2MaxIpcmCbSizeY && cabac_decode_terminate(&tctx->cabac)) {
      img.set_pcm_flag(x0, y0, log2CbSize, true);
      read_pcm_samples(tctx, x0, y0, log2CbSize);
      return;
    }
    read_intra_modes(tctx, x0, y0, log2CbSize, IntraSplitFlag);
    // Splitting into four intra blocks takes one transform level of its own, so a maximum of 0
    // still allows depth 1.
    MaxTrafoDepth = sps.max_transform_hierarchy_depth_intra + IntraSplitFlag;
  }

  read_transform_tree(tctx, x0, y0, x0, y0, x0, y0, log2CbSize, 0, 0, MaxTrafoDepth,
                      IntraSplitFlag, !intra, 1, 1);
}

// Fills the thread's one pu and predicts from it at once, before the next unit overwrites it. A
// merged unit sets only merge_flag and merge_idx; the other fields keep earlier values.
void read_prediction_unit(thread_context* tctx, int xCb, int yCb, int xOff, int yOff, int nPbW,
                          int nPbH, int ctDepth, int nCbS, int partIdx) {
  const slice_segment_header& shdr = *tctx->shdr;
  const int x = xCb + xOff, y = yCb + yOff;
  pb_syntax& pu = tctx->pu;

  pu.merge_flag = uint8_t(decode_bin(tctx, CONTEXT_MODEL_MERGE_FLAG));
  if (pu.merge_flag) {
    pu.merge_idx = uint8_t(decode_merge_idx(tctx));
  } else {
    int inter_pred_idc = PRED_L0;
    if (shdr.slice_type == SLICE_TYPE_B) {
      // Blocks of 8x4 and 4x8, whose sides add up to 12, may not be bi-predicted, so the first bin
      // is absent for them. Otherwise its context follows the coding depth, and the choice between
      // the lists uses the fifth context.
      if (nPbW + nPbH != 12 && decode_bin(tctx, CONTEXT_MODEL_INTER_PRED_IDC + ctDepth))
        inter_pred_idc = PRED_BI;
      else
        inter_pred_idc = decode_bin(tctx, CONTEXT_MODEL_INTER_PRED_IDC + 4) ? PRED_L1 : PRED_L0;
    }
    pu.inter_pred_idc = uint8_t(inter_pred_idc);
    // Both lists start as unused, as pu may still hold the indices of an earlier block; each
    // branch below fills in its own list.
    pu.ref_idx_lX[0] = pu.ref_idx_lX[1] = -1;

    if (inter_pred_idc != PRED_L1) {
      pu.ref_idx_lX[0] = int8_t(decode_ref_idx(tctx, shdr.num_ref_idx_l0_active));
      read_mvd_coding(tctx, x, y, 0);
      pu.mvp_lX_flag[0] = uint8_t(decode_bin(tctx, CONTEXT_MODEL_MVP_FLAG));
    }
    if (inter_pred_idc != PRED_L0) {
      pu.ref_idx_lX[1] = int8_t(decode_ref_idx(tctx, shdr.num_ref_idx_l1_active));
      // With this flag a bi-predicted block codes no list 1 difference, and the zero must be
      // written to replace what pu held. The predictor flag is still read.
      if (shdr.mvd_l1_zero_flag && inter_pred_idc == PRED_BI)
        pu.mvd_lX[1] = motion_vector{0, 0};
      else
        read_mvd_coding(tctx, x, y, 1);
      pu.mvp_lX_flag[1] = uint8_t(decode_bin(tctx, CONTEXT_MODEL_MVP_FLAG));
    }
  }

  predict_inter_block(tctx, xCb, yCb, xOff, yOff, nCbS, nPbW, nPbH, partIdx);
}

// The components are interleaved: both greater0 flags, then the greater1 flags, then magnitude and
// sign of x before those of y. The loops must stay apart to follow that order.
void read_mvd_coding(thread_context* tctx, int x, int y, int list) {
  int greater0[2], greater1[2] = {0, 0};
  for (int c = 0; c < 2; c++) greater0[c] = decode_bin(tctx, CONTEXT_MODEL_ABS_MVD_GREATER0_FLAG);
  for (int c = 0; c < 2; c++)
    if (greater0[c]) greater1[c] = decode_bin(tctx, CONTEXT_MODEL_ABS_MVD_GREATER1_FLAG);
  for (int c = 0; c < 2; c++) {
    int value = 0;
    if (greater0[c]) {
      // Valid streams keep mvd within 16 bits (7.4.9.9); damaged ones saturate.
      const int abs_mvd_minus2 =
          greater1[c] ? std::min(cabac_decode_egk_bypass(&tctx->cabac, 1), 32766) : -1;
      const int mvd_sign_flag = cabac_decode_bypass(&tctx->cabac);
      // Magnitudes are two above the coded value: -1 stands for 1 when greater1 is 0, and a coded
      // 3 gives 5. At the cap 32766 + 2 is 32768, which fits 16 bits only when negative, hence the
      // second limit on the positive side.
      value = mvd_sign_flag ? -(abs_mvd_minus2 + 2) : std::min(abs_mvd_minus2 + 2, 32767);
    }
    (c == 0 ? tctx->pu.mvd_lX[list].x : tctx->pu.mvd_lX[list].y) = int16_t(value);
  }
}

void read_pcm_samples(thread_context* tctx, int x0, int y0, int log2CbSize) {
  const seq_parameter_set& sps = *tctx->sps;
  picture& img = *tctx->img;
  cabac_decoder& cabac = tctx->cabac;

  // The samples follow the pcm_flag's terminating bin at the next byte; the
  // reader delivers zero bits past the substream's end and never reads there.
  bit_reader reader;
  // cabac.end bounds the reader, so the samples are taken only from the current substream.
  const uint8_t* const samples = cabac_decoder_position(&cabac);
  reader.init(samples, int(cabac.end - samples));

  const int nCbS = 1 << log2CbSize;
  const int depths[3] = {sps.pcm_sample_bit_depth_luma, sps.pcm_sample_bit_depth_chroma,
                         sps.pcm_sample_bit_depth_chroma};
  // Samples of lower PCM depth move up to the picture's bit depth: with 5 PCM bits and 8-bit luma
  // the shift is 3, and 31 is stored as 248.
  const int shifts[3] = {sps.BitDepthY - depths[0], sps.BitDepthC - depths[1],
                         sps.BitDepthC - depths[2]};
  // The planes follow each other whole, luma first and then both chroma planes at half width and
  // height, all from one reader with no alignment between them.
  for (int cIdx = 0; cIdx < 3; cIdx++) {
    const int size = cIdx == 0 ? nCbS : nCbS / 2;
    const int x = cIdx == 0 ? x0 : x0 / 2, y = cIdx == 0 ? y0 : y0 / 2;
    const int stride = img.get_stride(cIdx);
    uint8_t* row = img.planes[cIdx] + size_t(y) * stride + x;
    for (int j = 0; j < size; j++, row += stride)
      for (int i = 0; i < size; i++)
        row[i] = uint8_t(reader.get_bits(depths[cIdx]) << shifts[cIdx]);
  }

  reader.prepare_for_cabac();
  // Arithmetic decoding starts afresh on the byte after the samples, and the limit keeps that
  // start from passing the substream's end. The context models are not touched, so their
  // adaptation carries on across the PCM unit.
  cabac_decoder_start_at(&cabac, std::min(reader.data, cabac.end));
}

}  // namespace vorlan::hevc
