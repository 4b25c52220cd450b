/*
 * Chooses whether an intra coding block is predicted whole or in four parts, and sets its
 * distortion and rate. Both deciders go through evaluate_intra_part_mode, which has the
 * transform-block algorithm build the tree and then fills in the block's costs. The brute-force
 * decider compares candidates held by an option set, while the fixed one takes its mode from an
 * option and works on the caller's block.
 */
#include "hevc/encoder/algo/cb_algorithms.h"
#include "hevc/encoder/algo/rate_estimate.h"
#include "hevc/encoder/algo/tb_algorithms.h"
#include "hevc/encoder/coding_tree_writer.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/encoder/rdo_option_set.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

// NxN needs transform blocks below the coding block that the decisions may use.
bool nxn_allowed(const encoder_context* ectx, int log2CbSize) {
  // With a minimum coding block of 8x8 (log2 3), NxN is open when decision_min_tb_log2 is 2 and
  // closed when it is 3.
  return log2CbSize == ectx->sps.MinCbLog2SizeY && log2CbSize > ectx->decision_min_tb_log2;
}

}  // namespace

void evaluate_intra_part_mode(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb,
                              Algo_TB_IntraPredMode* tb_intra_pred_mode) {
  const int s = cb->log2_size;
  const int IntraSplitFlag = cb->part_mode == PART_NxN;
  // NxN forces a first split of the transform tree, so the limit grows by one: a hierarchy depth
  // of 0 becomes 1.
  const int MaxTrafoDepth = ectx->sps.max_transform_hierarchy_depth_intra + IntraSplitFlag;
  const tb_position pos = {cb->x, cb->y, cb->x, cb->y, s, 0, 0, MaxTrafoDepth, IntraSplitFlag};
  enc_tb* tree = tb_intra_pred_mode->decide(ectx, ctx_model, *ectx->input, nullptr, cb, pos);
  cb->transform_tree = tree;
  cb->distortion = tree->distortion;
  // Must follow decide, since the coding unit's syntax carries the luma modes picked there.
  cb->rate = tree->rate +
             estimate_rate(ectx, ctx_model, [&] { write_coding_unit(ectx, cb, cb->x, cb->y, s, false); });
}

enc_cb* Algo_CB_IntraPartMode_BruteForce::decide(encoder_context* ectx, context_model_table* ctx_model,
                                                 enc_cb* cb) {
  picture& img = *ectx->img;
  rdo_option_set options(ectx, 2);
  options.set_input(cb, ctx_model);
  options.add_option(0, true);
  options.add_option(1, nxn_allowed(ectx, cb->log2_size));
  for (int i = 0; i < 2; i++) {
    if (!options.is_valid(i)) continue;
    options.begin_option(i);
    enc_cb* c = options.cb(i);
    c->part_mode = i == 0 ? PART_2Nx2N : PART_NxN;
    img.set_pred_mode(c->x, c->y, c->log2_size, c->pred_mode);
    img.set_part_mode(c->x, c->y, c->part_mode);
    // Both start from the models handed in; the second from where the first left them.
    evaluate_intra_part_mode(ectx, ctx_model, c, tb_intra_pred_mode);
  }
  options.compute_costs();
  return options.return_best();
}

Algo_CB_IntraPartMode_Fixed::Algo_CB_IntraPartMode_Fixed() : part_mode("CB-IntraPartMode-Fixed-partMode") {}

enc_cb* Algo_CB_IntraPartMode_Fixed::decide(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb) {
  PartMode mode = part_mode.value();
  // The option applies to blocks of every size, so where NxN is not available the block falls back
  // to 2Nx2N.
  if (mode == PART_NxN && !nxn_allowed(ectx, cb->log2_size)) mode = PART_2Nx2N;
  cb->part_mode = mode;
  ectx->img->set_part_mode(cb->x, cb->y, mode);
  evaluate_intra_part_mode(ectx, ctx_model, cb, tb_intra_pred_mode);
  return cb;
}

}  // namespace vorlan::hevc
