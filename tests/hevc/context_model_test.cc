#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hevc/cabac_tables.h"
#include "hevc/context_model.h"

using namespace vorlan::hevc;

namespace {

uint8_t init_byte(uint8_t initValue, int QP) {
  context_model m{0xEE};
  init_context_models(&m, QP, &initValue, 1);
  return m.state;
}

TEST(ContextModel, InitialisationFormula) {
  struct {
    uint8_t initValue;
    int QP;
    uint8_t expected;
  } const cases[] = {
      {154, 0, 1}, {154, 26, 1}, {154, 51, 1},  // pStateIdx 0, valMps 1 at every QP
      {153, 26, 7 << 1},         // preCtxState 56
      {139, 26, 0},              // m -5, n 72: (-130 >> 4) rounds down to -9, preCtxState 63
      {63, 0, (40 << 1) | 1},    // preCtxState 104
      {63, 51, 55 << 1},         // (-1530 >> 4) = -96, preCtxState 8
      {0, 0, 62 << 1},           // -16 clipped to 1
      {0, 51, 62 << 1},
      {255, 51, (62 << 1) | 1},  // 199 clipped to 126
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.initValue) << " at QP " << c.QP);
    EXPECT_EQ(init_byte(c.initValue, c.QP), c.expected);
  }
  // QP outside 0..51 is clipped.
  for (int v = 0; v < 256; v++) {
    EXPECT_EQ(init_byte(static_cast<uint8_t>(v), -3), init_byte(static_cast<uint8_t>(v), 0));
    EXPECT_EQ(init_byte(static_cast<uint8_t>(v), 60), init_byte(static_cast<uint8_t>(v), 51));
  }
}

TEST(ContextModel, TableStartsDefinedAndInitialisesEveryContext) {
  context_model_table fresh;
  for (int i = 0; i < CONTEXT_MODEL_TABLE_LENGTH; i++) {
    EXPECT_EQ(fresh[i].state, 0);
  }
  // initType 1 and 2 set every byte; a state of 63 never results.
  for (int initType = 1; initType <= 2; initType++) {
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0x7F}}) {
      context_model_table t;
      for (int i = 0; i < CONTEXT_MODEL_TABLE_LENGTH; i++) {
        t[i].state = fill;
      }
      t.init(initType, 32);
      context_model_table other;
      for (int i = 0; i < CONTEXT_MODEL_TABLE_LENGTH; i++) {
        other[i].state = static_cast<uint8_t>(fill ^ 0x55);
      }
      other.init(initType, 32);
      EXPECT_TRUE(t == other) << "initType " << initType;
      for (int i = 0; i < CONTEXT_MODEL_TABLE_LENGTH; i++) {
        EXPECT_LT(t[i].pStateIdx(), 63);
      }
    }
  }
}

TEST(ContextModel, IntraInitKeepsInterContexts) {
  struct {
    int first, count;
  } const inter_only[] = {
      {CONTEXT_MODEL_CU_SKIP_FLAG, 3},        {CONTEXT_MODEL_PRED_MODE_FLAG, 1},
      {CONTEXT_MODEL_MERGE_FLAG, 1},          {CONTEXT_MODEL_MERGE_IDX, 1},
      {CONTEXT_MODEL_INTER_PRED_IDC, 5},      {CONTEXT_MODEL_REF_IDX, 2},
      {CONTEXT_MODEL_ABS_MVD_GREATER0_FLAG, 1}, {CONTEXT_MODEL_ABS_MVD_GREATER1_FLAG, 1},
      {CONTEXT_MODEL_MVP_FLAG, 1},            {CONTEXT_MODEL_RQT_ROOT_CBF, 1},
  };
  context_model_table t;
  for (int i = 0; i < CONTEXT_MODEL_TABLE_LENGTH; i++) {
    t[i].state = 0x7E;
  }
  t.init(0, 30);
  int kept = 0;
  for (int i = 0; i < CONTEXT_MODEL_TABLE_LENGTH; i++) {
    bool is_inter = false;
    for (const auto& e : inter_only) {
      is_inter |= i >= e.first && i < e.first + e.count;
    }
    if (t[i].state == 0x7E) {
      kept++;
      EXPECT_TRUE(is_inter) << "context " << i << " left uninitialised by initType 0";
    }
  }
  EXPECT_EQ(kept, 17);  // every context of the ten elements
}

// Spot values of initType, element and ctxInc, each computed by hand from the
// initValue of the standard's table at QP 26.
TEST(ContextModel, TableSpotValues) {
  struct {
    int initType;
    int ctxIdx;
    uint8_t initValue;
  } const cases[] = {
      {0, CONTEXT_MODEL_SAO_TYPE_IDX, 200},
      {2, CONTEXT_MODEL_SAO_TYPE_IDX, 160},
      {0, CONTEXT_MODEL_SPLIT_CU_FLAG + 2, 157},
      {0, CONTEXT_MODEL_PART_MODE, 184},
      {1, CONTEXT_MODEL_PART_MODE + 1, 139},
      {2, CONTEXT_MODEL_PART_MODE + 3, 154},
      {1, CONTEXT_MODEL_PRED_MODE_FLAG, 149},
      {2, CONTEXT_MODEL_PRED_MODE_FLAG, 134},
      {0, CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE, 63},
      {2, CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG, 183},
      {0, CONTEXT_MODEL_CBF_CHROMA + 2, 182},
      {2, CONTEXT_MODEL_CBF_CHROMA + 1, 92},
      {2, CONTEXT_MODEL_SPLIT_TRANSFORM_FLAG, 224},
      {0, CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX + 17, 63},
      {2, CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX + 17, 93},
      {1, CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX + 9, 78},
      {0, CONTEXT_MODEL_CODED_SUB_BLOCK_FLAG + 1, 171},
      {0, CONTEXT_MODEL_SIG_COEFF_FLAG + 0, 111},
      {0, CONTEXT_MODEL_SIG_COEFF_FLAG + 27, 140},
      {1, CONTEXT_MODEL_SIG_COEFF_FLAG + 7, 63},
      {2, CONTEXT_MODEL_SIG_COEFF_FLAG + 8, 124},
      {2, CONTEXT_MODEL_SIG_COEFF_FLAG + 41, 140},
      {0, CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG + 21, 227},
      {2, CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG + 17, 208},
      {1, CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER2_FLAG + 3, 122},
      {1, CONTEXT_MODEL_MERGE_IDX, 122},
      {2, CONTEXT_MODEL_ABS_MVD_GREATER0_FLAG, 169},
      {2, CONTEXT_MODEL_INTER_PRED_IDC + 3, 31},
      {1, CONTEXT_MODEL_RQT_ROOT_CBF, 79},
      {0, CONTEXT_MODEL_CU_TRANSQUANT_BYPASS_FLAG, 154},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "initType " << c.initType << " ctx " << c.ctxIdx);
    context_model_table t;
    t.init(c.initType, 26);
    EXPECT_EQ(t[c.ctxIdx].state, init_byte(c.initValue, 26));
  }
}

// Monotonic rows and columns: a transposed or mistyped entry of Table 9-46
// breaks one of them.
TEST(ContextModel, StateTablesAreConsistent) {
  for (int s = 0; s < 63; s++) {
    for (int q = 0; q < 4; q++) {
      if (s > 0) {
        EXPECT_LE(rangeTabLps[s][q], rangeTabLps[s - 1][q]) << s << "," << q;
      }
      if (q > 0) {
        EXPECT_GT(rangeTabLps[s][q], rangeTabLps[s][q - 1]) << s << "," << q;
      }
      // The LPS range is the state's probability times the middle of the
      // range quarter, rounded; in the first quarter never above 128, half
      // the smallest range.
      const double p = 0.5 * std::pow(0.01875 / 0.5, s / 63.0);
      const double lps = std::min(p * (256 + 64 * q + 32), q == 0 ? 128.0 : 512.0);
      EXPECT_NEAR(rangeTabLps[s][q], lps, 0.95) << s << "," << q;
    }
    EXPECT_LE(transIdxLps[s], s);
    if (s > 0) {
      EXPECT_GE(transIdxLps[s], transIdxLps[s - 1]);
    }
    EXPECT_EQ(transIdxMps[s], s < 62 ? s + 1 : 62);
  }
  for (int v = 6; v < 256; v++) {
    const int n = cabac_lps_renorm_shift[v >> 3];
    EXPECT_GE(v << n, 256) << v;
    EXPECT_LT(v << n, 512) << v;
  }
  // The bin steps of both valMps of a state hold the same LPS ranges and
  // shifts, byte q and 4 + q, and the next states of Table 9-47, where an LPS
  // at pStateIdx 0 flips valMps, each with its bin value in bit 8.
  for (int state = 0; state < 128; state++) {
    const int s = state >> 1, valMps = state & 1;
    const cabac_decode_step& step = cabac_decode_step_table.entry[state];
    for (int q = 0; q < 4; q++) {
      const uint64_t entry = step.lps >> (8 * q);
      EXPECT_EQ(entry & 0xFF, rangeTabLps[s][q]) << state << "," << q;
      EXPECT_EQ(entry >> 32 & 0xFF, cabac_lps_renorm_shift[rangeTabLps[s][q] >> 3]) << state << "," << q;
    }
    EXPECT_EQ(step.after[0], transIdxMps[s] << 1 | valMps | valMps << 8) << state;
    EXPECT_EQ(step.after[1], transIdxLps[s] << 1 | (s == 0 ? 1 - valMps : valMps) | (1 - valMps) << 8) << state;
  }
}

}  // namespace
