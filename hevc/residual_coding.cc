// residual_coding, H.265 7.3.8.11, with the binarisations of 9.3.3 and the
// context selection of 9.3.4.2.4 to 9.3.4.2.7.
#include "hevc/residual_coding.h"

#include <algorithm>

#include "hevc/scan.h"

namespace vorlan::hevc {

namespace {

// Far above the 17 ones that a 16-bit level can need, and short enough that a
// damaged substream cannot keep the prefix loop running.
constexpr int kMaxRemainingPrefix = 32;

// 9.3.3.11 with cAbsLevel's prefix counted in one unary run.
uint64_t decode_coeff_abs_level_remaining(cabac_decoder* decoder, int cRiceParam) {
  // Mostly the prefix is short: with cRiceParam at most 4, a prefix up to 3,
  // its 0 and the suffix fit in 8 bins, which one peek decodes without a loop
  // exit to mispredict.
  if (cabac_window_in_range(decoder)) {
    const uint32_t bins = cabac_peek_bypass_byte(decoder);
    const int ones = __builtin_clz(~(bins << 24));
    if (ones <= 3) {
      const int n = ones + 1 + cRiceParam;
      const uint32_t taken = bins >> (8 - n);
      cabac_skip_bypass_bins(decoder, n, taken);
      return (static_cast<uint64_t>(ones) << cRiceParam) + (taken & ((1u << cRiceParam) - 1));
    }
  }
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
[[gnu::always_inline]] inline int last_position(cabac_decoder* decoder, int prefix) {
  if (prefix <= 3) {
    return prefix;
  }
  const int suffix_bits = (prefix >> 1) - 1;
  return (1 << suffix_bits) * (2 + (prefix & 1)) + static_cast<int>(cabac_decode_fl_bypass(decoder, suffix_bits));
}

[[gnu::always_inline]] inline int last_sig_coeff_prefix(cabac_decoder* decoder, context_model* contexts,
                                                        int log2TrafoSize, int cIdx) {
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

}  // namespace

int decode_last_sig_coeff_prefix(cabac_decoder* decoder, context_model* contexts, int log2TrafoSize, int cIdx) {
  return last_sig_coeff_prefix(decoder, contexts, log2TrafoSize, cIdx);
}

int decode_residual_block(cabac_decoder* engine, context_model_table* models, const residual_block_params& params,
                          coeff_list* out) {
  // The engine's state lives in registers for the whole block: through the
  // caller's pointer, every one-byte context store could alias it and force a
  // reload after each bin.
  cabac_decoder local_engine = *engine;
  cabac_decoder* const decoder = &local_engine;
  const int log2TrafoSize = params.log2TrafoSize;
  const int cIdx = params.cIdx;
  const int scanIdx = params.scanIdx;
  const bool chroma = cIdx != 0;
  context_model_table& m = *models;
  // Counted in a register: the context stores, bytes, may alias the list.
  int coded = 0;

  int transform_skip_flag = 0;
  if (params.transform_skip_enabled_flag && !params.cu_transquant_bypass_flag && log2TrafoSize == 2) {
    transform_skip_flag = cabac_decode_bin(decoder, &m[CONTEXT_MODEL_TRANSFORM_SKIP_FLAG + chroma]);
  }

  const int last_x_prefix =
      last_sig_coeff_prefix(decoder, &m[CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX], log2TrafoSize, cIdx);
  const int last_y_prefix =
      last_sig_coeff_prefix(decoder, &m[CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX], log2TrafoSize, cIdx);
  int LastX = last_position(decoder, last_x_prefix);
  int LastY = last_position(decoder, last_y_prefix);
  if (scanIdx == 2) {
    std::swap(LastX, LastY);
  }

  const uint16_t last = scan_last_position(LastX, LastY, scanIdx, log2TrafoSize);
  const int lastSubBlock = last & 0xFF;
  const int lastScanPos = last >> 8;
  const scan_position* sub_block_scan = scan_get_order(log2TrafoSize - 2, scanIdx);
  const uint16_t* const scan_offset = scan_sub_block_offsets(scanIdx, log2TrafoSize);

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
    const int sub_block_offset = (xS << 2) + (yS << (2 + log2TrafoSize));
    const uint8_t* sig_ctx = sig_ctx_scan_table(prevCsbf, scanIdx, cIdx, log2TrafoSize, i == 0);
    context_model* const sig_models = &m[CONTEXT_MODEL_SIG_COEFF_FLAG];
    // Stored unconditionally and kept by the count: whether a position is
    // significant is too random to branch on.
    for (; n > 0; n--) {
      sig_n[m_count] = n;
      m_count += cabac_decode_bin(decoder, sig_models + sig_ctx[n]);
    }
    // The DC position is inferred significant when nothing else in a coded
    // sub-block was.
    if (n == 0) {
      if ((inferSbDcSigCoeffFlag && m_count == 0) ||
          cabac_decode_bin(decoder, sig_models + sig_ctx[0])) {
        sig_n[m_count++] = 0;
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
    // Held at 3, since only min(3, greater1Ctx) selects a context and only
    // whether it is 0 carries over: the next context then waits for the
    // flag by one step only.
    int greater1Ctx = 1;
    context_model* const greater1_models =
        &m[CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG + ctxSet * 4 + (chroma ? 16 : 0)];
    // Bit k: coeff_abs_level_greater1_flag of the k-th level.
    uint32_t greater1_flags = 0;
    const int flagged = std::min(m_count, 8);
    // The greater1 flags are as random as the significance flags: the
    // context counter follows them without branches.
    for (int k = 0; k < flagged; k++) {
      const int flag = cabac_decode_bin(decoder, greater1_models + greater1Ctx);
      greater1_flags |= uint32_t(flag) << k;
      greater1Ctx = (greater1Ctx + (unsigned(greater1Ctx - 1) < 2)) & (flag - 1);
    }
    greater1_carry = greater1Ctx;
    const int lastGreater1Idx = greater1_flags != 0 ? __builtin_ctz(greater1_flags) : -1;
    int greater2_flag = 0;
    if (lastGreater1Idx >= 0) {
      greater2_flag =
          cabac_decode_bin(decoder, &m[CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER2_FLAG + ctxSet + (chroma ? 4 : 0)]);
    }

    const bool signHidden = sig_n[0] - sig_n[m_count - 1] > 3 && !params.cu_transquant_bypass_flag;
    const bool hide_last_sign = params.sign_data_hiding_enabled_flag && signHidden;
    const int sign_count = hide_last_sign ? m_count - 1 : m_count;
    const uint32_t signs = cabac_decode_fl_bypass(decoder, sign_count);
    // Left-aligned, so that each level in turn takes its sign from the top
    // bit; the hidden sign, last, finds a zero there.
    uint32_t sign_stream = sign_count > 0 ? signs << (32 - sign_count) : 0;

    int cRiceParam = 0;
    int64_t sumAbsLevel = 0;
    for (int k = 0; k < m_count; k++) {
      const int baseLevel = 1 + int(greater1_flags >> k & 1) + (k == lastGreater1Idx ? greater2_flag : 0);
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
      const int64_t negate = -static_cast<int64_t>(sign_stream >> 31);
      sign_stream <<= 1;
      level = (level ^ negate) - negate;
      out->value[coded] = static_cast<int16_t>(static_cast<uint16_t>(level));
      out->position[coded] = static_cast<uint16_t>(sub_block_offset + scan_offset[sig_n[k]]);
      coded++;
    }
    // Negating the stored 16 bits equals storing the negated level; the
    // parity is as random as a sign, so the negation is a mask.
    const uint16_t negate_last = uint16_t(0u - uint32_t(hide_last_sign & (sumAbsLevel & 1)));
    int16_t& last_level = out->value[coded - 1];
    const uint16_t last_bits = static_cast<uint16_t>(last_level);
    last_level = static_cast<int16_t>(static_cast<uint16_t>((last_bits ^ negate_last) - negate_last));
  }
  out->count = coded;
  *engine = local_engine;
  return transform_skip_flag;
}

}  // namespace vorlan::hevc
