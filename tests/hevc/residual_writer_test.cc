// The encoder's residual writer on random and extreme blocks of every size,
// component and scan: what the bit writer codes decodes back to the levels and
// the contexts, and the estimator, which counts runs of bins at once and
// prices a context's bins of a sub-block together, prices and advances the
// contexts exactly as coding the bins one by one does.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "hevc/cabac_decoder.h"
#include "hevc/cabac_encoder.h"
#include "hevc/encoder/coding_tree_writer.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/hevc.h"
#include "hevc/intra_pred.h"
#include "hevc/picture.h"
#include "hevc/residual_coding.h"
#include "tests/hevc/rbsp_bytes.h"

using namespace vorlan::hevc;

namespace {

// Prices every bin on its own through the base class's one-bin-at-a-time runs.
class bin_by_bin_pricer : public CABAC_encoder {
 public:
  uint64_t cost = 0;

  int size() const override { return 0; }
  void reset() override { cost = 0; }
  void write_bits(uint32_t, int) override {}
  void write_startcode() override {}
  void skip_bits(int) override {}
  void encode_bin(context_model& model, int bin) override {
    const cabac_bin_step& step = cabac_bin_steps[2 * model.state + (bin != 0)];
    cost += step.cost;
    model.state = step.next_state;
  }
  void encode_bypass(int) override { cost += 1 << 15; }
  void encode_terminate(int) override {}
};

struct test_block {
  int log2TrafoSize;
  int cIdx;
  int mode;  // intra prediction mode: it picks the scan of 4x4 and 8x8 blocks
  std::vector<int16_t> levels;  // x + y * nT, at least one nonzero
};

// Sparse to dense blocks; levels mostly small, sometimes at the limits of
// 16 bits (escape codes of the remaining level), sometimes all at the DC of
// their sub-blocks (inferred significance).
test_block random_block(std::mt19937& rng) {
  test_block b;
  b.log2TrafoSize = 2 + static_cast<int>(rng() % 4);
  b.cIdx = static_cast<int>(rng() % 3);
  b.mode = static_cast<int>(rng() % 35);
  const int nT = 1 << b.log2TrafoSize;
  b.levels.assign(size_t(nT) * nT, 0);
  const double densities[] = {0.01, 0.05, 0.3, 0.8, 1.0};
  const double density = densities[rng() % 5];
  const bool dc_only = rng() % 6 == 0;
  const int magnitude_kind = static_cast<int>(rng() % 4);
  for (int y = 0; y < nT; y++)
    for (int x = 0; x < nT; x++) {
      if (dc_only && ((x & 3) || (y & 3))) continue;
      if (std::uniform_real_distribution<double>(0, 1)(rng) >= density) continue;
      int level;
      switch (magnitude_kind) {
        case 0: level = 1; break;
        case 1: level = 1 + static_cast<int>(rng() % 3); break;
        case 2: level = 1 + static_cast<int>(rng() % 40); break;
        default: level = rng() % 4 == 0 ? 32768 : 1 + static_cast<int>(rng() % 32767); break;
      }
      b.levels[x + y * nT] = static_cast<int16_t>(rng() & 1 ? -level : (level > 32767 ? 32767 : level));
    }
  b.levels[rng() % b.levels.size()] = static_cast<int16_t>(rng() & 1 ? 1 : -1);
  return b;
}

class ResidualWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(hevc_lib_init(), HEVC_OK);
    sps.set_defaults();
    sps.set_cb_log2_size_range(3, 5);
    sps.set_tb_log2_size_range(2, 5);
    sps.set_resolution(32, 32);
    sps.compute_derived_values();
    picture_plane_source source;
    ASSERT_EQ(img.alloc(sps, true, source, 0, nullptr), HEVC_OK);
    ectx.img = &img;
    cb.pred_mode = MODE_INTRA;
  }
  void TearDown() override {
    ectx.img = nullptr;
    ectx.cabac_encoder = &ectx.bitwriter;
    ectx.ctx_model = &ectx.slice_ctx_models;
    hevc_lib_free();
  }

  // Writes b at (0, 0) with writer and models; returns its scanIdx.
  int write(const test_block& b, CABAC_encoder& writer, context_model_table& models) {
    const int nT = 1 << b.log2TrafoSize;
    if (b.cIdx == 0) img.set_intra_pred_mode(0, 0, b.log2TrafoSize, b.mode);
    cb.intra_pred_mode_chroma = b.mode;
    alloc_tb_coefficients(&tb, b.cIdx, nT);
    std::copy(b.levels.begin(), b.levels.end(), tb.coeff[b.cIdx]);
    ectx.cabac_encoder = &writer;
    ectx.ctx_model = &models;
    write_residual_coding(&ectx, &tb, &cb, 0, 0, b.log2TrafoSize, b.cIdx);
    return b.cIdx ? scan_index_intra_chroma(b.log2TrafoSize, b.mode)
                  : scan_index_intra_luma(b.log2TrafoSize, b.mode);
  }

  seq_parameter_set sps;
  picture img;
  encoder_context ectx;
  enc_tb tb;
  enc_cb cb;
};

TEST_F(ResidualWriter, CodedBlocksDecodeToTheirLevelsAndContexts) {
  std::mt19937 rng(16);
  for (int run = 0; run < 40; run++) {
    SCOPED_TRACE(run);
    context_model_table models;
    models.init(static_cast<int>(rng() % 3), static_cast<int>(rng() % 52));
    context_model_table decoder_models = models;
    std::vector<test_block> blocks;
    std::vector<int> scans;
    CABAC_encoder_bitwriter w;
    for (int i = 0; i < 30; i++) {
      blocks.push_back(random_block(rng));
      scans.push_back(write(blocks.back(), w, models));
    }
    w.encode_terminate(1);
    w.flush_cabac();
    ASSERT_EQ(w.status(), HEVC_OK);

    const std::vector<uint8_t> bytes = rbsp_bytes(w);
    cabac_decoder decoder;
    cabac_decoder_init(&decoder, bytes.data(), static_cast<int>(bytes.size()));
    cabac_decoder_start(&decoder);
    for (size_t i = 0; i < blocks.size(); i++) {
      SCOPED_TRACE(i);
      const test_block& b = blocks[i];
      const residual_block_params params = {b.log2TrafoSize, b.cIdx, scans[i], false, false, false};
      coeff_list decoded;
      decode_residual_block(&decoder, &decoder_models, params, &decoded);
      std::vector<int16_t> levels(b.levels.size(), 0);
      for (int k = 0; k < decoded.count; k++) levels[decoded.position[k]] = decoded.value[k];
      ASSERT_EQ(levels, b.levels);
    }
    EXPECT_EQ(cabac_decode_terminate(&decoder), 1);
    EXPECT_TRUE(decoder_models == models);
  }
}

TEST_F(ResidualWriter, EstimateEqualsThePriceOfEveryBin) {
  std::mt19937 rng(61);
  for (int run = 0; run < 2000; run++) {
    SCOPED_TRACE(run);
    context_model_table estimated;
    estimated.init(static_cast<int>(rng() % 3), static_cast<int>(rng() % 52));
    context_model_table priced = estimated;
    const test_block b = random_block(rng);
    CABAC_encoder_estim estim;
    estim.cost = 5;  // the writer adds to what the estimate holds
    bin_by_bin_pricer pricer;
    write(b, estim, estimated);
    write(b, pricer, priced);
    ASSERT_EQ(estim.cost, pricer.cost + 5);
    ASSERT_TRUE(estimated == priced);
  }
}

// A run of bins on one context, of every length the writer uses, from every
// state: the cost and the state of the bins coded one by one.
TEST(EstimatorBinRuns, PriceAndAdvanceAsSingleBins) {
  std::mt19937 rng(7);
  for (int state = 0; state < 128; state++)
    for (int len = 0; len <= 16; len++)
      for (int trial = 0; trial < 8; trial++) {
        const unsigned bins = len == 0 ? 0 : unsigned(rng()) & ((1u << len) - 1);
        context_model run{uint8_t(state)}, single{uint8_t(state)};
        CABAC_encoder_estim estim;
        estim.encode_bin_run(run, bins, len);
        bin_by_bin_pricer pricer;
        for (int k = 0; k < len; k++) pricer.encode_bin(single, (bins >> k) & 1);
        ASSERT_EQ(estim.cost, pricer.cost) << state << " " << len << " " << bins;
        ASSERT_EQ(run.state, single.state) << state << " " << len << " " << bins;
      }
}

}  // namespace
