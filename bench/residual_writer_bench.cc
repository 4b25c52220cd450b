// The encoder's residual writer: transform blocks per second through the rate
// estimator and through the bit writer, on quantised levels shaped like an
// intra encoder's (mostly zero, small and near DC, a few large ones), in the
// mix of sizes and components of a 4:2:0 coding tree. The fastest of several
// trials counts, so that a busy machine disturbs the figure less.
//   residual-writer-bench [trials, default 7]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "hevc/cabac_encoder.h"
#include "hevc/encoder/coding_tree_writer.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"

using namespace vorlan::hevc;

namespace {

using clock_type = std::chrono::steady_clock;

struct bench_block {
  enc_tb tb;
  int log2TrafoSize = 2;
  int cIdx = 0;
};

// Level magnitudes fall off with the distance from DC and with the QP's step.
void fill_levels(std::mt19937& rng, bench_block* b, double scale) {
  const int nT = 1 << b->log2TrafoSize;
  alloc_tb_coefficients(&b->tb, b->cIdx, nT);
  int16_t* levels = b->tb.coeff[b->cIdx];
  bool any = false;
  for (int y = 0; y < nT; y++)
    for (int x = 0; x < nT; x++) {
      const double spread = scale / (1.0 + 0.6 * (x + y));
      const double magnitude = std::exponential_distribution<double>(1.0)(rng) * spread;
      const int level = static_cast<int>(magnitude);
      levels[x + y * nT] = static_cast<int16_t>(rng() & 1 ? -level : level);
      any |= level != 0;
    }
  if (!any) levels[0] = 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (hevc_lib_init() != HEVC_OK) return 1;
  seq_parameter_set sps;
  sps.set_defaults();
  sps.set_cb_log2_size_range(3, 5);
  sps.set_tb_log2_size_range(2, 5);
  sps.set_resolution(32, 32);
  sps.compute_derived_values();
  picture img;
  picture_plane_source source;
  if (img.alloc(sps, true, source, 0, nullptr) != HEVC_OK) return 1;
  encoder_context ectx;
  ectx.img = &img;
  enc_cb cb;
  cb.pred_mode = MODE_INTER;  // the diagonal scan; the intra scans differ only in their tables

  // Luma 4x4 to 32x32 with their chroma, as often as a quadtree of each depth
  // holds them; quantiser steps from fine to coarse.
  std::mt19937 rng(9);
  const int kBlocks = 6000;
  std::vector<bench_block> blocks(kBlocks);
  for (int i = 0; i < kBlocks; i++) {
    bench_block& b = blocks[i];
    const int kind = static_cast<int>(rng() % 12);
    b.log2TrafoSize = kind < 5 ? 2 : kind < 9 ? 3 : kind < 11 ? 4 : 5;
    b.cIdx = static_cast<int>(rng() % 3);
    if (b.cIdx && b.log2TrafoSize > 2) b.log2TrafoSize--;
    const double scales[] = {0.4, 0.8, 1.5, 3.0};
    fill_levels(rng, &b, scales[rng() % 4]);
  }

  double estimate_s = 1e9, write_s = 1e9;
  uint64_t cost = 0;
  int bytes = 0;
  for (int t = 0; t < trials; t++) {
    context_model_table models;
    models.init(0, 32);
    CABAC_encoder_estim estim;
    ectx.cabac_encoder = &estim;
    ectx.ctx_model = &models;
    auto start = clock_type::now();
    for (int r = 0; r < 10; r++)
      for (const bench_block& b : blocks) write_residual_coding(&ectx, &b.tb, &cb, 0, 0, b.log2TrafoSize, b.cIdx);
    estimate_s = std::min(estimate_s, std::chrono::duration<double>(clock_type::now() - start).count());
    cost = estim.cost;

    models.init(0, 32);
    CABAC_encoder_bitwriter writer;
    ectx.cabac_encoder = &writer;
    start = clock_type::now();
    for (int r = 0; r < 10; r++)
      for (const bench_block& b : blocks) write_residual_coding(&ectx, &b.tb, &cb, 0, 0, b.log2TrafoSize, b.cIdx);
    writer.encode_terminate(1);
    writer.flush_cabac();
    write_s = std::min(write_s, std::chrono::duration<double>(clock_type::now() - start).count());
    bytes = writer.size();
  }
  const double count = 10.0 * kBlocks;
  std::printf("estimator   %8.1f ns per block (%.0f bits estimated)\n", estimate_s / count * 1e9,
              static_cast<double>(cost) / 32768.0);
  std::printf("bit writer  %8.1f ns per block (%d bytes)\n", write_s / count * 1e9, bytes);
  ectx.cabac_encoder = &ectx.bitwriter;
  ectx.ctx_model = &ectx.slice_ctx_models;
  ectx.img = nullptr;
  hevc_lib_free();
  return 0;
}
