// Context initialisation, H.265 9.3.2.2, with the initValues of H.265 version 1
// Tables 9-5 to 9-32, one array per syntax element as the standard numbers ctxIdx.
#include "hevc/context_model.h"

#include <algorithm>
#include <cstring>

namespace vorlan::hevc {

namespace {

// initType 0, 1, 2 side by side.
const uint8_t initValue_sao_merge_flag[3] = {153, 153, 153};
const uint8_t initValue_sao_type_idx[3] = {200, 185, 160};
const uint8_t initValue_split_cu_flag[3 * 3] = {139, 141, 157, 107, 139, 126, 107, 139, 126};
const uint8_t initValue_cu_transquant_bypass_flag[3] = {154, 154, 154};
const uint8_t initValue_cu_skip_flag[2 * 3] = {197, 185, 201, 197, 185, 201};
const uint8_t initValue_pred_mode_flag[2] = {149, 134};
// ctxIdx 0 for initType 0, 1..4 for initType 1, 5..8 for initType 2.
const uint8_t initValue_part_mode[9] = {184, 154, 139, 154, 154, 154, 139, 154, 154};
const uint8_t initValue_prev_intra_luma_pred_flag[3] = {184, 154, 183};
const uint8_t initValue_intra_chroma_pred_mode[3] = {63, 152, 152};
const uint8_t initValue_rqt_root_cbf[1] = {79};
// Two initTypes with one context each: 110 serves initType 1 and 154 serves initType 2.
const uint8_t initValue_merge_flag[2] = {110, 154};
const uint8_t initValue_merge_idx[2] = {122, 137};
const uint8_t initValue_inter_pred_idc[5] = {95, 79, 63, 31, 31};
// Unlike merge_flag, the two values here are two contexts, and both P/B initTypes share them; the
// table entry says so with same_for_all.
const uint8_t initValue_ref_idx[2] = {153, 153};
const uint8_t initValue_mvp_flag[1] = {168};
const uint8_t initValue_split_transform_flag[3 * 3] = {153, 138, 138, 124, 138, 94, 224, 167, 122};
const uint8_t initValue_cbf_luma[3 * 2] = {111, 141, 153, 111, 153, 111};
const uint8_t initValue_cbf_chroma[3 * 4] = {94, 138, 182, 154, 149, 107, 167, 154, 149, 92, 167, 154};
const uint8_t initValue_abs_mvd_greater0_flag[2] = {140, 169};
const uint8_t initValue_abs_mvd_greater1_flag[2] = {198, 198};
const uint8_t initValue_cu_qp_delta_abs[2] = {154, 154};
const uint8_t initValue_transform_skip_flag[2] = {139, 139};
// Also the values of last_sig_coeff_y_prefix.
const uint8_t initValue_last_sig_coeff_x_prefix[3 * 18] = {
    110, 110, 124, 125, 140, 153, 125, 127, 140, 109, 111, 143, 127, 111, 79,  108, 123, 63,   //
    125, 110, 94,  110, 95,  79,  125, 111, 110, 78,  110, 111, 111, 95,  94,  108, 123, 108,  //
    125, 110, 124, 110, 95,  94,  125, 111, 111, 79,  125, 126, 111, 111, 79,  108, 123, 93,
};
const uint8_t initValue_coded_sub_block_flag[3 * 4] = {91, 171, 134, 141, 121, 140, 61, 154, 121, 140, 61, 154};
// A set of 42 spans three source rows of 14, so initType 1 starts at the fourth row (155) and
// initType 2 at the seventh (170).
const uint8_t initValue_sig_coeff_flag[3 * 42] = {
    111, 111, 125, 110, 110, 94,  124, 108, 124, 107, 125, 141, 179, 153,  //
    125, 107, 125, 141, 179, 153, 125, 107, 125, 141, 179, 153, 125, 140,  //
    139, 182, 182, 152, 136, 152, 136, 153, 136, 139, 111, 136, 139, 111,  //
    155, 154, 139, 153, 139, 123, 123, 63,  153, 166, 183, 140, 136, 153,  //
    154, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154, 170,  //
    153, 123, 123, 107, 121, 107, 121, 167, 151, 183, 140, 151, 183, 140,  //
    170, 154, 139, 153, 139, 123, 123, 63,  124, 166, 183, 140, 136, 153,  //
    154, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154, 170,  //
    153, 138, 138, 122, 121, 122, 121, 167, 151, 183, 140, 151, 183, 140,
};
const uint8_t initValue_coeff_abs_level_greater1_flag[3 * 24] = {
    140, 92,  137, 138, 140, 152, 138, 139, 153, 74,  149, 92,  139, 107, 122, 152, 140, 179, 166, 182, 140, 227, 122, 197,  //
    154, 196, 196, 167, 154, 152, 167, 182, 182, 134, 149, 136, 153, 121, 136, 137, 169, 194, 166, 167, 154, 167, 137, 182,  //
    154, 196, 167, 167, 154, 152, 167, 182, 182, 134, 149, 136, 153, 121, 136, 122, 169, 208, 166, 167, 154, 152, 167, 182,
};
const uint8_t initValue_coeff_abs_level_greater2_flag[3 * 6] = {
    138, 153, 136, 167, 152, 152,  //
    107, 167, 91,  122, 107, 167,  //
    107, 167, 91,  107, 107, 167,
};

// One row of the initialisation table: where a syntax element's contexts lie in the model table
// and how to find its values for an initType. Nothing checks count against the array or the
// context_index gap, so the three must be changed together.
struct element_init {
  int first;
  int count;
  const uint8_t* values;  // count values per initType
  // Also the initType of the first set in values, so it is subtracted before a set is selected.
  int first_initType;     // 0 for every slice type, 1 for P and B only
  // When true, values holds just count entries and must not be advanced: for mvp_flag, initType 2
  // would otherwise read index 1 of a one-element array.
  bool same_for_all;      // one set of values serves every initType
};

// Order is free, since each row carries its own first index. The rows cover 150 of the 154
// contexts; the other four belong to part_mode, whose sets are uneven (one value, then four and
// four) and do not fit the count stride.
const element_init kElements[] = {
    {CONTEXT_MODEL_SAO_MERGE_FLAG, 1, initValue_sao_merge_flag, 0, false},
    {CONTEXT_MODEL_SAO_TYPE_IDX, 1, initValue_sao_type_idx, 0, false},
    {CONTEXT_MODEL_SPLIT_CU_FLAG, 3, initValue_split_cu_flag, 0, false},
    {CONTEXT_MODEL_CU_SKIP_FLAG, 3, initValue_cu_skip_flag, 1, false},
    {CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG, 1, initValue_prev_intra_luma_pred_flag, 0, false},
    {CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE, 1, initValue_intra_chroma_pred_mode, 0, false},
    {CONTEXT_MODEL_CBF_LUMA, 2, initValue_cbf_luma, 0, false},
    {CONTEXT_MODEL_CBF_CHROMA, 4, initValue_cbf_chroma, 0, false},
    {CONTEXT_MODEL_SPLIT_TRANSFORM_FLAG, 3, initValue_split_transform_flag, 0, false},
    {CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX, 18, initValue_last_sig_coeff_x_prefix, 0, false},
    {CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX, 18, initValue_last_sig_coeff_x_prefix, 0, false},
    {CONTEXT_MODEL_CODED_SUB_BLOCK_FLAG, 4, initValue_coded_sub_block_flag, 0, false},
    {CONTEXT_MODEL_SIG_COEFF_FLAG, 42, initValue_sig_coeff_flag, 0, false},
    {CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG, 24, initValue_coeff_abs_level_greater1_flag, 0, false},
    {CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER2_FLAG, 6, initValue_coeff_abs_level_greater2_flag, 0, false},
    {CONTEXT_MODEL_CU_QP_DELTA_ABS, 2, initValue_cu_qp_delta_abs, 0, true},
    {CONTEXT_MODEL_TRANSFORM_SKIP_FLAG, 2, initValue_transform_skip_flag, 0, true},
    {CONTEXT_MODEL_MERGE_FLAG, 1, initValue_merge_flag, 1, false},
    {CONTEXT_MODEL_MERGE_IDX, 1, initValue_merge_idx, 1, false},
    {CONTEXT_MODEL_PRED_MODE_FLAG, 1, initValue_pred_mode_flag, 1, false},
    {CONTEXT_MODEL_ABS_MVD_GREATER0_FLAG, 1, initValue_abs_mvd_greater0_flag, 1, false},
    {CONTEXT_MODEL_ABS_MVD_GREATER1_FLAG, 1, initValue_abs_mvd_greater1_flag, 1, false},
    {CONTEXT_MODEL_MVP_FLAG, 1, initValue_mvp_flag, 1, true},
    {CONTEXT_MODEL_RQT_ROOT_CBF, 1, initValue_rqt_root_cbf, 1, true},
    {CONTEXT_MODEL_REF_IDX, 2, initValue_ref_idx, 1, true},
    {CONTEXT_MODEL_INTER_PRED_IDC, 5, initValue_inter_pred_idc, 1, true},
    {CONTEXT_MODEL_CU_TRANSQUANT_BYPASS_FLAG, 1, initValue_cu_transquant_bypass_flag, 0, false},
};

int clip3(int lo, int hi, int v) { return std::min(hi, std::max(lo, v)); }

}  // namespace

// Each initValue packs a slope in its high four bits and an offset in its low four, which give a
// line over QP. For 110 at QP 26, slopeIdx 6 and offsetIdx 14 give m = -15 and n = 96; -390 >> 4
// is -25, so preCtxState is 71, valMps 1, pStateIdx 7 and the stored byte 15.
void init_context_models(context_model* models, int QP, const uint8_t* initValues, int count) {
  const int qp = clip3(0, 51, QP);
  for (int i = 0; i < count; i++) {
    const int slopeIdx = initValues[i] >> 4;
    const int offsetIdx = initValues[i] & 15;
    // A slopeIdx of 9 makes m zero: 154 yields preCtxState 64 at every QP, the even-odds state.
    const int m = slopeIdx * 5 - 45;
    const int n = (offsetIdx << 3) - 16;
    // The shift rounds a negative product down, not towards zero, and decoding depends on that
    // exact result. The clip to 1..126 keeps pStateIdx within 0..62.
    const int preCtxState = clip3(1, 126, ((m * qp) >> 4) + n);
    // The states mirror around the middle: 63 and 64 both have pStateIdx 0 but opposite valMps,
    // and confidence grows away from them on either side.
    const int valMps = preCtxState > 63 ? 1 : 0;
    const int pStateIdx = valMps ? preCtxState - 64 : 63 - preCtxState;
    models[i].state = static_cast<uint8_t>((pStateIdx << 1) | valMps);
  }
}

bool context_model_table::operator==(const context_model_table& other) const {
  return std::memcmp(model, other.model, sizeof(model)) == 0;
}

// Expects initType 0 to 2 and does not check it. With initType 0, part_mode still loads four
// values, so its last three contexts take the entries that begin the initType 1 set.
void context_model_table::init(int initType, int QP) {
  for (const element_init& e : kElements) {
    if (initType < e.first_initType) {
      continue;
    }
    const uint8_t* values = e.values;
    if (!e.same_for_all) {
      // For cu_skip_flag at initType 2 this moves (2 - 1) * 3 = 3 values on, to the second set.
      values += (initType - e.first_initType) * e.count;
    }
    init_context_models(&model[e.first], QP, values, e.count);
  }
  // part_mode: Table 9-11 gives initType 0 one context (the first of the four).
  init_context_models(&model[CONTEXT_MODEL_PART_MODE], QP,
                      &initValue_part_mode[initType == 0 ? 0 : 4 * initType - 3], 4);
}

}  // namespace vorlan::hevc
