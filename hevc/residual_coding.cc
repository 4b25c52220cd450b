// residual_coding, H.265 7.3.8.11, with the binarisations of 9.3.3 and the
// context selection of 9.3.4.2.4 to 9.3.4.2.7.
#include "hevc/residual_coding.h"

#include <algorithm>

#include "hevc/scan.h"
#include "hevc/cabac_decoder.h"
#include "hevc/intra_pred.h"
#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/thread_context.h"

namespace {

// Far above the 17 ones that a 16-bit level can need, and short enough that a
// damaged substream cannot keep the prefix loop running.
constexpr int kMaxRemainingPrefix = 32;

// 9.3.3.11 with cAbsLevel's prefix counted in one unary run.
uint64_t decode_coeff_abs_level_remaining(cabac_decoder* decoder, int cRiceParam) {
  int prefix = 0;
  while (prefix < kMaxRemainingPrefix && cabac_decode_bypass(decoder) != 0) {
    prefix++;
  }
  if (prefix <= 3) {
    return (static_cast<uint64_t>(prefix) << cRiceParam) + cabac_decode_fl_bypass(decoder, cRiceParam);
  }
  return (((uint64_t{1} << (prefix - 3)) + 2) << cRiceParam) +
         cabac_decode_fl_bypass(decoder, prefix - 3 + cRiceParam);
}

// LastX or LastY from its prefix and, above 3, its fixed-length suffix.
int last_position(cabac_decoder* decoder, int prefix) {
  if (prefix <= 3) {
    return prefix;
  }
  const int suffix_bits = (prefix >> 1) - 1;
  return (1 << suffix_bits) * (2 + (prefix & 1)) + static_cast<int>(cabac_decode_fl_bypass(decoder, suffix_bits));
}

}  // namespace

int decode_last_sig_coeff_prefix(cabac_decoder* decoder, context_model* contexts, int log2TrafoSize, int cIdx) {
  int ctxOffset, ctxShift;
  if (cIdx == 0) {
    ctxOffset = 3 * (log2TrafoSize - 2) + ((log2TrafoSize - 1) >> 2);
    ctxShift = (log2TrafoSize + 1) >> 2;
  } else {
    ctxOffset = 15;
    ctxShift = log2TrafoSize - 2;
  }
  const int cMax = (log2TrafoSize << 1) - 1;
  int prefix = 0;
  while (prefix < cMax && cabac_decode_bin(decoder, &contexts[ctxOffset + (prefix >> ctxShift)]) != 0) {
    prefix++;
  }
  return prefix;
}

int decode_residual_block(cabac_decoder* decoder, context_model_table* models, const residual_block_params& params,
                          coeff_list* out) {
  const int log2TrafoSize = params.log2TrafoSize;
  const int cIdx = params.cIdx;
  const int scanIdx = params.scanIdx;
  const bool chroma = cIdx != 0;
  context_model_table& m = *models;
  out->count = 0;

  int transform_skip_flag = 0;
  if (params.transform_skip_enabled_flag && !params.cu_transquant_bypass_flag && log2TrafoSize == 2) {
    transform_skip_flag = cabac_decode_bin(decoder, &m[CONTEXT_MODEL_TRANSFORM_SKIP_FLAG + chroma]);
  }

  const int last_x_prefix =
      decode_last_sig_coeff_prefix(decoder, &m[CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX], log2TrafoSize, cIdx);
  const int last_y_prefix =
      decode_last_sig_coeff_prefix(decoder, &m[CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX], log2TrafoSize, cIdx);
  int LastX = last_position(decoder, last_x_prefix);
  int LastY = last_position(decoder, last_y_prefix);
  if (scanIdx == 2) {
    std::swap(LastX, LastY);
  }

  const uint16_t last = scan_last_position(LastX, LastY, scanIdx, log2TrafoSize);
  const int lastSubBlock = last & 0xFF;
  const int lastScanPos = last >> 8;
  const scan_position* sub_block_scan = scan_get_order(log2TrafoSize - 2, scanIdx);
  const scan_position* scan4x4 = scan_get_order(2, scanIdx);
  const int nT = 1 << log2TrafoSize;

  // Per sub-block: bit 0 when the right neighbour is coded, bit 1 the lower one.
  uint8_t neighbour_csbf[8 * 8] = {};
  int greater1_carry = 1;

  for (int i = lastSubBlock; i >= 0; i--) {
    const int xS = sub_block_scan[i].x;
    const int yS = sub_block_scan[i].y;
    const int prevCsbf = neighbour_csbf[xS + yS * 8];

    int coded_sub_block_flag = 1;
    bool inferSbDcSigCoeffFlag = false;
    if (i < lastSubBlock && i > 0) {
      const int csbfCtx = (prevCsbf != 0) + (chroma ? 2 : 0);
      coded_sub_block_flag = cabac_decode_bin(decoder, &m[CONTEXT_MODEL_CODED_SUB_BLOCK_FLAG + csbfCtx]);
      inferSbDcSigCoeffFlag = true;
    }
    if (!coded_sub_block_flag) {
      continue;
    }
    if (xS > 0) {
      neighbour_csbf[(xS - 1) + yS * 8] |= 1;
    }
    if (yS > 0) {
      neighbour_csbf[xS + (yS - 1) * 8] |= 2;
    }

    // Significant positions in decreasing scan order.
    int sig_n[16];
    int m_count = 0;
    int n = 15;
    if (i == lastSubBlock) {
      sig_n[m_count++] = lastScanPos;
      n = lastScanPos - 1;
    }
    const uint8_t* sig_ctx = sig_ctx_table[sig_ctx_table_index(prevCsbf, scanIdx, cIdx, log2TrafoSize)];
    for (; n >= 0; n--) {
      if (n == 0 && inferSbDcSigCoeffFlag) {
        sig_n[m_count++] = 0;
        break;
      }
      const int xC = (xS << 2) + scan4x4[n].x;
      const int yC = (yS << 2) + scan4x4[n].y;
      if (cabac_decode_bin(decoder, &m[CONTEXT_MODEL_SIG_COEFF_FLAG + sig_ctx[xC + (yC << log2TrafoSize)]])) {
        sig_n[m_count++] = n;
        inferSbDcSigCoeffFlag = false;
      }
    }
    if (m_count == 0) {
      continue;
    }

    // 9.3.4.2.6: the context set depends on the greater1 run of the previous
    // sub-block that had coefficients.
    int ctxSet = (i == 0 || chroma) ? 0 : 2;
    if (greater1_carry == 0) {
      ctxSet++;
    }
    int greater1Ctx = 1;
    int greater1[16] = {};
    int greater2[16] = {};
    int lastGreater1Idx = -1;
    const int flagged = std::min(m_count, 8);
    for (int k = 0; k < flagged; k++) {
      const int ctxInc = ctxSet * 4 + std::min(3, greater1Ctx) + (chroma ? 16 : 0);
      greater1[k] = cabac_decode_bin(decoder, &m[CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG + ctxInc]);
      if (greater1[k]) {
        greater1Ctx = 0;
        if (lastGreater1Idx < 0) {
          lastGreater1Idx = k;
        }
      } else if (greater1Ctx > 0) {
        greater1Ctx++;
      }
    }
    greater1_carry = greater1Ctx;
    if (lastGreater1Idx >= 0) {
      greater2[lastGreater1Idx] =
          cabac_decode_bin(decoder, &m[CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER2_FLAG + ctxSet + (chroma ? 4 : 0)]);
    }

    const bool signHidden = sig_n[0] - sig_n[m_count - 1] > 3 && !params.cu_transquant_bypass_flag;
    const bool hide_last_sign = params.sign_data_hiding_enabled_flag && signHidden;
    const int sign_count = hide_last_sign ? m_count - 1 : m_count;
    const uint32_t signs = cabac_decode_fl_bypass(decoder, sign_count);

    int cRiceParam = 0;
    int64_t sumAbsLevel = 0;
    for (int k = 0; k < m_count; k++) {
      const int baseLevel = 1 + greater1[k] + greater2[k];
      const int expected = k < 8 ? (k == lastGreater1Idx ? 3 : 2) : 1;
      int64_t level = baseLevel;
      if (baseLevel == expected) {
        const uint64_t remaining = decode_coeff_abs_level_remaining(decoder, cRiceParam);
        level += static_cast<int64_t>(remaining);
        if (level > 3 * (1 << cRiceParam)) {
          cRiceParam = std::min(cRiceParam + 1, 4);
        }
      }
      sumAbsLevel += level;
      if (k < sign_count && ((signs >> (sign_count - 1 - k)) & 1)) {
        level = -level;
      }
      if (hide_last_sign && k == m_count - 1 && (sumAbsLevel & 1)) {
        level = -level;
      }
      const int xC = (xS << 2) + scan4x4[sig_n[k]].x;
      const int yC = (yS << 2) + scan4x4[sig_n[k]].y;
      out->value[out->count] = static_cast<int16_t>(static_cast<uint16_t>(level));
      out->position[out->count] = static_cast<uint16_t>(xC + yC * nT);
      out->count++;
    }
  }
  return transform_skip_flag;
}



void tu_info_mark_coded(picture& pic, int x0, int y0, int log2TrafoSize) {
  const int size = 1 << log2TrafoSize;
  pic.tu_info.for_block(x0, y0, size, size, [](uint8_t& flags) { flags |= tu_info_coded; });
}

int decode_last_sig_coeff_prefix(thread_context* tctx, int log2TrafoSize, int cIdx,
                                 context_model* contexts) {
  int ctxOffset, ctxShift;
  if (cIdx == 0) {
    ctxOffset = 3 * (log2TrafoSize - 2) + ((log2TrafoSize - 1) >> 2);
    ctxShift = (log2TrafoSize + 1) >> 2;
  } else {
    ctxOffset = 15;
    ctxShift = log2TrafoSize - 2;
  }
  const int cMax = 2 * log2TrafoSize - 1;
  int prefix = 0;
  while (prefix < cMax &&
         cabac_decode_bin(&tctx->cabac, &contexts[ctxOffset + (prefix >> ctxShift)]))
    prefix++;
  return prefix;
}

int decode_coeff_abs_level_remaining(thread_context* tctx, int cRiceParam) {
  cabac_decoder* cabac = &tctx->cabac;
  int prefix = 0;
  while (prefix < kMaxCoeffAbsLevelRemainingPrefix && cabac_decode_bypass(cabac)) prefix++;
  if (prefix <= 3) return (prefix << cRiceParam) + int(cabac_decode_fl_bypass(cabac, cRiceParam));
  return (((1 << (prefix - 3)) + 2) << cRiceParam) +
         int(cabac_decode_fl_bypass(cabac, prefix - 3 + cRiceParam));
}

static int last_position(thread_context* tctx, int prefix) {
  if (prefix <= 3) return prefix;
  const int suffix_length = (prefix >> 1) - 1;
  return (1 << suffix_length) * (2 + (prefix & 1)) +
         int(cabac_decode_fl_bypass(&tctx->cabac, suffix_length));
}

int residual_coding(thread_context* tctx, int x0, int y0, int log2TrafoSize, int cIdx) {
  picture& img = *tctx->img;
  const pic_parameter_set& pps = *tctx->pps;
  cabac_decoder* cabac = &tctx->cabac;
  context_model_table& ctx = tctx->ctx_model;
  const int nT = 1 << log2TrafoSize;

  int count = 0;
  int16_t* values = tctx->coeff_value[cIdx];
  int16_t* positions = tctx->coeff_pos[cIdx];
  if (cIdx == 0) tu_info_mark_coded(img, x0, y0, log2TrafoSize);

  tctx->transform_skip_flag[cIdx] = 0;
  if (pps.transform_skip_enabled_flag && !tctx->cu_transquant_bypass_flag && log2TrafoSize == 2)
    tctx->transform_skip_flag[cIdx] = uint8_t(
        cabac_decode_bin(cabac, &ctx[CONTEXT_MODEL_TRANSFORM_SKIP_FLAG + (cIdx ? 1 : 0)]));

  const int prefix_x = decode_last_sig_coeff_prefix(
      tctx, log2TrafoSize, cIdx, &ctx[CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX]);
  const int prefix_y = decode_last_sig_coeff_prefix(
      tctx, log2TrafoSize, cIdx, &ctx[CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX]);
  int LastX = last_position(tctx, prefix_x);
  int LastY = last_position(tctx, prefix_y);

  int scanIdx = 0;
  if (img.cb_at(x0, y0).pred_mode() == MODE_INTRA)
    scanIdx = cIdx == 0 ? scan_index_intra_luma(log2TrafoSize, img.intra_pred_mode_at(x0, y0))
                        : scan_index_intra_chroma(log2TrafoSize, tctx->IntraPredModeC);
  // The vertical scan codes the last position transposed.
  if (scanIdx == 2) std::swap(LastX, LastY);

  const uint16_t last = scan_last_position(LastX, LastY, scanIdx, log2TrafoSize);
  const int lastSubBlock = last & 0xFF, lastScanPos = last >> 8;
  const int log2_sub_blocks = log2TrafoSize - 2;
  const int sub_blocks_per_row = 1 << log2_sub_blocks;
  const scan_position* sub_block_scan = scan_get_order(log2_sub_blocks, scanIdx);
  const scan_position* scan_4x4 = scan_get_order(2, scanIdx);

  // Per sub-block: bit 0 when its right neighbour is coded, bit 1 when the one
  // below is.
  uint8_t neighbours_coded[64] = {};
  int greater1_carry = 1;
  const bool sign_hiding = pps.sign_data_hiding_enabled_flag && !tctx->cu_transquant_bypass_flag;

  for (int i = lastSubBlock; i >= 0; i--) {
    const int xS = sub_block_scan[i].x, yS = sub_block_scan[i].y;
    const int entry = xS + yS * sub_blocks_per_row;

    int coded_sub_block_flag = 1;
    bool inferSbDcSigCoeffFlag = false;
    if (i < lastSubBlock && i > 0) {
      const int ctxInc = (neighbours_coded[entry] != 0) + (cIdx ? 2 : 0);
      coded_sub_block_flag =
          cabac_decode_bin(cabac, &ctx[CONTEXT_MODEL_CODED_SUB_BLOCK_FLAG + ctxInc]);
      inferSbDcSigCoeffFlag = coded_sub_block_flag;
    }
    if (!coded_sub_block_flag) continue;
    if (xS > 0) neighbours_coded[entry - 1] |= 1;
    if (yS > 0) neighbours_coded[entry - sub_blocks_per_row] |= 2;

    // Significant positions in decreasing scan order.
    int sig_scan_pos[16], sig_xC[16], sig_yC[16];
    int m = 0;
    int n = 15;
    if (i == lastSubBlock) {
      sig_scan_pos[0] = lastScanPos;
      sig_xC[0] = LastX;
      sig_yC[0] = LastY;
      m = 1;
      n = lastScanPos - 1;
    }
    const uint8_t* sig_ctx = sig_ctx_table[sig_ctx_table_index(neighbours_coded[entry], scanIdx,
                                                               cIdx, log2TrafoSize)];
    for (; n >= 0; n--) {
      const int xC = (xS << 2) + scan_4x4[n].x, yC = (yS << 2) + scan_4x4[n].y;
      int sig_coeff_flag = 1;
      if (n > 0 || !inferSbDcSigCoeffFlag)
        sig_coeff_flag = cabac_decode_bin(
            cabac, &ctx[CONTEXT_MODEL_SIG_COEFF_FLAG + sig_ctx[xC + (yC << log2TrafoSize)]]);
      if (sig_coeff_flag) {
        sig_scan_pos[m] = n;
        sig_xC[m] = xC;
        sig_yC[m] = yC;
        m++;
        inferSbDcSigCoeffFlag = false;
      }
    }
    if (m == 0) continue;

    int ctxSet = (i == 0 || cIdx > 0) ? 0 : 2;
    if (greater1_carry == 0) ctxSet++;
    int greater1Ctx = 1;
    int base_level[16];
    int first_greater1 = -1;
    const int num_greater1 = std::min(m, 8);
    const int greater1_base = CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG + (cIdx ? 16 : 0);
    for (int k = 0; k < num_greater1; k++) {
      const int flag = cabac_decode_bin(cabac, &ctx[greater1_base + ctxSet * 4 + greater1Ctx]);
      base_level[k] = 1 + flag;
      if (flag) {
        greater1Ctx = 0;
        if (first_greater1 < 0) first_greater1 = k;
      } else if (greater1Ctx > 0 && greater1Ctx < 3) {
        greater1Ctx++;
      }
    }
    for (int k = num_greater1; k < m; k++) base_level[k] = 1;
    greater1_carry = greater1Ctx;
    if (first_greater1 >= 0)
      base_level[first_greater1] += cabac_decode_bin(
          cabac, &ctx[CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER2_FLAG + ctxSet + (cIdx ? 4 : 0)]);

    const bool signHidden = sign_hiding && sig_scan_pos[0] - sig_scan_pos[m - 1] >= 4;
    const int num_signs = signHidden ? m - 1 : m;
    // coeff_sign_flag of coefficient k in bit 31 - k.
    const uint32_t signs = cabac_decode_fl_bypass(cabac, num_signs) << (32 - num_signs);

    int cRiceParam = 0;
    int sum_abs_level = 0;
    for (int k = 0; k < m; k++) {
      // The escape threshold: 3 for the coefficient with a greater2 flag, 2 for
      // the others of the first eight, 1 beyond them.
      const int threshold = k < 8 ? (k == first_greater1 ? 3 : 2) : 1;
      int abs_level = base_level[k];
      if (base_level[k] == threshold) {
        const int remaining = decode_coeff_abs_level_remaining(tctx, cRiceParam);
        abs_level += remaining;
        if (abs_level > 3 * (1 << cRiceParam)) cRiceParam = std::min(cRiceParam + 1, 4);
      }
      // Levels of valid streams fit 16 bits; damaged ones saturate.
      abs_level = std::min(abs_level, 32768);
      sum_abs_level += abs_level;
      const bool negative = k < num_signs && (signs >> (31 - k) & 1);
      values[count] = int16_t(negative ? -abs_level : std::min(abs_level, 32767));
      positions[count] = int16_t(sig_xC[k] + sig_yC[k] * nT);
      count++;
    }
    if (signHidden && (sum_abs_level & 1)) values[count - 1] = int16_t(-values[count - 1]);
  }

  tctx->num_coeffs[cIdx] = int16_t(count);
  return 0;
}
