/*
 * Links the decision objects into one tree, from the CTB's QP through coding block split,
 * prediction mode and partitioning down to the transform blocks, and hands their options to a
 * table. The links are pointers to members of the same object, so it must stay in place once
 * wired.
 */
#include "hevc/encoder/algo/encoding_algorithm.h"

#include "hevc/encoder/codec_options.h"

namespace vorlan::hevc {

void EncodingAlgorithm_Custom::wire(ALGO_CB_IntraPartMode intra_part_mode,
                                    ALGO_TB_IntraPredMode tb_intra_pred_mode, ALGO_TB_IntraPredMode_Subset subset) {
  ctb_qscale_constant.set_child(&cb_split_brute_force);
  cb_split_brute_force.set_child(&cb_pred_mode_brute_force);

  Algo_CB_IntraPartMode* part_mode = &cb_intra_part_mode_brute_force;
  if (intra_part_mode == ALGO_CB_IntraPartMode_Fixed) part_mode = &cb_intra_part_mode_fixed;
  cb_pred_mode_brute_force.set_intra_child(part_mode);
  cb_pred_mode_brute_force.set_inter_child(&cb_skip_or_inter_brute_force);
  cb_skip_or_inter_brute_force.set_child(&cb_merge_index_fixed);

  // Any value but the two tested below leaves the fast search chosen.
  Algo_TB_IntraPredMode_ModeSubset* mode = &tb_intra_pred_mode_fast_brute;
  if (tb_intra_pred_mode == ALGO_TB_IntraPredMode_BruteForce) mode = &tb_intra_pred_mode_brute_force;
  if (tb_intra_pred_mode == ALGO_TB_IntraPredMode_MinResidual) mode = &tb_intra_pred_mode_min_residual;
  // The mode search hangs below the chosen part mode only; the other one's child is null.
  cb_intra_part_mode_brute_force.set_child(part_mode == &cb_intra_part_mode_brute_force ? mode : nullptr);
  cb_intra_part_mode_fixed.set_child(part_mode == &cb_intra_part_mode_fixed ? mode : nullptr);
  mode->set_child(&tb_split_brute_force);
  tb_split_brute_force.set_child(mode);
  // The mode searches not chosen keep the set they had.
  mode->enable_mode_subset(subset);
}

void EncodingAlgorithm_Custom::register_options(option_table& table) {
  table.add(&ctb_qscale_constant.qscale);
  table.add(&cb_intra_part_mode_fixed.part_mode);
  table.add(&tb_intra_pred_mode_fast_brute.keep_n_best);
  table.add(&tb_intra_pred_mode_fast_brute.estimator);
  table.add(&tb_intra_pred_mode_min_residual.estimator);
  table.add(&tb_split_brute_force.zero_block_prune);
}

}  // namespace vorlan::hevc
