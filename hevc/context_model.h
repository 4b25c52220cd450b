// CABAC context models: the one-byte state of a context and the table of the
// 154 contexts that slice data uses, with their initialisation (H.265 9.3.2.2).
#ifndef VORLAN_HEVC_CONTEXT_MODEL_H
#define VORLAN_HEVC_CONTEXT_MODEL_H

#include <cstdint>

namespace vorlan::hevc {

// Bit 0 valMps, bits 1..6 pStateIdx. Copied and compared as a plain byte.
struct context_model {
  uint8_t state;

  int valMps() const { return state & 1; }
  int pStateIdx() const { return state >> 1; }
  bool operator==(context_model other) const { return state == other.state; }
  bool operator!=(context_model other) const { return state != other.state; }
};
static_assert(sizeof(context_model) == 1, "a context model is one byte");

// First index of each syntax element's contexts in a context_model_table.
enum context_index : int {
  CONTEXT_MODEL_SAO_MERGE_FLAG = 0,  // sao_merge_left_flag and sao_merge_up_flag
  CONTEXT_MODEL_SAO_TYPE_IDX = 1,    // luma and chroma
  CONTEXT_MODEL_SPLIT_CU_FLAG = 2,
  CONTEXT_MODEL_CU_SKIP_FLAG = 5,
  CONTEXT_MODEL_PART_MODE = 8,
  CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG = 12,
  CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE = 13,
  CONTEXT_MODEL_CBF_LUMA = 14,
  CONTEXT_MODEL_CBF_CHROMA = 16,  // cbf_cb and cbf_cr
  CONTEXT_MODEL_SPLIT_TRANSFORM_FLAG = 20,
  CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX = 23,
  CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX = 41,
  CONTEXT_MODEL_CODED_SUB_BLOCK_FLAG = 59,
  CONTEXT_MODEL_SIG_COEFF_FLAG = 63,  // 27 luma, then 15 chroma
  CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG = 105,  // 16 luma, then 8 chroma
  CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER2_FLAG = 129,  // 4 luma, then 2 chroma
  CONTEXT_MODEL_CU_QP_DELTA_ABS = 135,
  CONTEXT_MODEL_TRANSFORM_SKIP_FLAG = 137,  // luma, chroma
  CONTEXT_MODEL_MERGE_FLAG = 139,
  CONTEXT_MODEL_MERGE_IDX = 140,
  CONTEXT_MODEL_PRED_MODE_FLAG = 141,
  CONTEXT_MODEL_ABS_MVD_GREATER0_FLAG = 142,
  CONTEXT_MODEL_ABS_MVD_GREATER1_FLAG = 143,
  CONTEXT_MODEL_MVP_FLAG = 144,  // mvp_l0_flag and mvp_l1_flag
  CONTEXT_MODEL_RQT_ROOT_CBF = 145,
  CONTEXT_MODEL_REF_IDX = 146,  // ref_idx_l0 and ref_idx_l1
  CONTEXT_MODEL_INTER_PRED_IDC = 148,
  CONTEXT_MODEL_CU_TRANSQUANT_BYPASS_FLAG = 153,
  CONTEXT_MODEL_TABLE_LENGTH = 154
};

// Initialises count consecutive models from their initValues at QP (9.3.2.2).
void init_context_models(context_model* models, int QP, const uint8_t* initValues, int count);

// The contexts of one slice segment, tile or wavefront row. A plain value:
// wavefront and dependent-slice synchronisation copy it byte for byte.
struct context_model_table {
  // Every byte starts defined (state 0, valMps 0), so that the P/B-only
  // contexts that an I slice's initialisation leaves alone never hold garbage.
  context_model model[CONTEXT_MODEL_TABLE_LENGTH] = {};

  context_model& operator[](int ctxIdx) { return model[ctxIdx]; }
  const context_model& operator[](int ctxIdx) const { return model[ctxIdx]; }
  bool operator==(const context_model_table& other) const;
  bool operator!=(const context_model_table& other) const { return !(*this == other); }

  // initType 0 (I), 1 or 2 as the slice header derives it; QP is SliceQpY.
  // initType 0 leaves the contexts that only P and B slices use untouched.
  void init(int initType, int QP);
};

}  // namespace vorlan::hevc

#endif
