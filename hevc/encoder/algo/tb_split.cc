#include <cfloat>

#include "hevc/encoder/algo/rate_estimate.h"
#include "hevc/encoder/algo/tb_algorithms.h"
#include "hevc/encoder/coding_tree_writer.h"
#include "hevc/encoder/distortion.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

// The transform block at pos below parent, nothing in it decided yet. Inline
// in both callers: one node per trial.
[[gnu::always_inline]] inline enc_tb* new_tb(const tb_position& pos, enc_tb* parent) {
  auto* tb = new enc_tb;
  tb->x = uint16_t(pos.x0);
  tb->y = uint16_t(pos.y0);
  tb->log2_size = uint8_t(pos.log2TrafoSize);
  tb->parent = parent;
  return tb;
}

}  // namespace

Algo_TB_Split_BruteForce::Algo_TB_Split_BruteForce() : zero_block_prune("TB-Split-BruteForce-ZeroBlockPrune") {}

enc_tb* Algo_TB_Split_BruteForce::decide(encoder_context* ectx, context_model_table* ctx_model,
                                         const picture& input, enc_tb* parent, enc_cb* cb,
                                         const tb_position& pos) {
  const int s = pos.log2TrafoSize;
  const int MaxTbLog2SizeY = ectx->sps.Log2MaxTrafoSize;
  // A block above the largest transform size splits whatever the depth, as a
  // decoder infers it (7.4.9.8).
  const bool may_split = s > 2 && s > ectx->decision_min_tb_log2 &&
                         (pos.trafoDepth < pos.MaxTrafoDepth || s > MaxTbLog2SizeY);
  const bool may_stay = s <= MaxTbLog2SizeY && !(pos.IntraSplitFlag && pos.trafoDepth == 0);
  // Most blocks are the smallest: nothing to weigh, nothing to keep aside, and
  // no frame for the copies that weighing needs.
  if (!may_split) return may_stay ? evaluate_no_split(ectx, ctx_model, input, parent, cb, pos) : nullptr;
  return weigh_split(ectx, ctx_model, input, parent, cb, pos, may_stay);
}

enc_tb* Algo_TB_Split_BruteForce::weigh_split(encoder_context* ectx, context_model_table* ctx_model,
                                              const picture& input, enc_tb* parent, enc_cb* cb,
                                              const tb_position& pos, bool may_stay) {
  const int s = pos.log2TrafoSize;
  // Copied whether or not a split is tried: cheaper than clearing an empty table.
  context_model_table split_models = *ctx_model;

  enc_tb* unsplit = nullptr;
  float J_unsplit = FLT_MAX;
  if (may_stay) {
    unsplit = evaluate_no_split(ectx, ctx_model, input, parent, cb, pos);
    J_unsplit = ectx->lambda * unsplit->rate + unsplit->distortion;
  }
  const bool pruned = unsplit && s <= int(zero_block_prune.value()) && !unsplit->cbf[0] && !unsplit->cbf[1] &&
                      !unsplit->cbf[2];
  enc_tb* split = nullptr;
  float J_split = FLT_MAX;
  saved_block unsplit_reconstruction;
  if (!pruned) {
    // The chroma of an 8x8 block's 4x4 quarters is the unsplit block's, which
    // the quarters take with its reconstruction as it stands.
    repeated_chroma_scope chroma(ectx);
    if (s == 3 && unsplit) {
      unsplit_reconstruction.save_luma(*ectx->img, pos.x0, pos.y0, s);
      chroma.offer(unsplit, pos.x0, pos.y0);
    } else if (unsplit) {
      unsplit_reconstruction.save(*ectx->img, pos.x0, pos.y0, s);
    }
    split = evaluate_split(ectx, &split_models, input, parent, cb, pos);
    J_split = ectx->lambda * split->rate + split->distortion;
  }

  if (split && (!unsplit || J_split < J_unsplit)) {
    delete unsplit;
    return split;
  }
  if (split) {
    delete split;
    unsplit_reconstruction.restore(*ectx->img);
  }
  return unsplit;
}

enc_tb* Algo_TB_Split_BruteForce::evaluate_no_split(encoder_context* ectx, context_model_table* ctx_model,
                                                    const picture& input, enc_tb* parent, enc_cb* cb,
                                                    const tb_position& pos) {
  const int s = pos.log2TrafoSize;
  enc_tb* tb = new_tb(pos, parent);

  picture& img = *ectx->img;
  tb_transform_component(ectx, tb, input, pos.x0, pos.y0, s, cb, 0);
  if (s == 2 && pos.blkIdx == 3 && ectx->chroma_repeat.matches(pos.xBase, pos.yBase)) {
    for (int c = 1; c <= 2; c++) copy_tb_levels(tb, ectx->chroma_repeat.levels, c, 4);
    reconstruct_tb_component(ectx, tb, img, pos.x0, pos.y0, s, cb, 0, true);
  } else {
    if (s > 2) {
      tb_transform_chroma(ectx, tb, input, pos.x0, pos.y0, s - 1, cb);
    } else if (pos.blkIdx == 3) {
      tb_transform_chroma(ectx, tb, input, pos.xBase, pos.yBase, 2, cb);
    }
    add_tb_leaf_residuals(ectx, tb, img, cb, pos.blkIdx);
  }

  tb->rate = estimate_rate(ectx, ctx_model, [&] {
    write_transform_tree(ectx, tb, cb, pos, true);
  });
  tb->distortion = float(block_ssd(ectx->dsp, input, img, pos.x0, pos.y0, s, 0));
  return tb;
}

enc_tb* Algo_TB_Split_BruteForce::evaluate_split(encoder_context* ectx, context_model_table* ctx_model,
                                                 const picture& input, enc_tb* parent, enc_cb* cb,
                                                 const tb_position& pos) {
  enc_tb* tb = new_tb(pos, parent);
  tb->split_transform_flag = 1;
  // A split block codes a component where any of its quarters does.
  int coded[3] = {};
  // The quarters differ only in where they sit.
  tb_position quarter = pos.child(0);
  const int half = 1 << quarter.log2TrafoSize;
  for (int i = 0; i < 4; i++) {
    quarter.x0 = pos.x0 + (i & 1) * half;
    quarter.y0 = pos.y0 + (i >> 1) * half;
    quarter.blkIdx = i;
    enc_tb* child = intra_pred_mode->decide(ectx, ctx_model, input, tb, cb, quarter);
    tb->children[i] = child;
    tb->distortion += child->distortion;
    tb->rate += child->rate;
    coded[0] |= child->cbf[0];
    coded[1] |= child->cbf[1];
    coded[2] |= child->cbf[2];
  }
  for (int c = 0; c < 3; c++) tb->cbf[c] = uint8_t(coded[c]);
  tb->rate += estimate_rate(ectx, ctx_model, [&] {
    write_transform_tree(ectx, tb, cb, pos, false);
  });
  return tb;
}

}  // namespace vorlan::hevc
