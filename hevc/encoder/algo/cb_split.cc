#include <memory>

#include "hevc/encoder/algo/cb_algorithms.h"
#include "hevc/encoder/algo/rate_estimate.h"
#include "hevc/encoder/coding_tree_writer.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

enc_cb* Algo_CB_Split_BruteForce::decide(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb) {
  const seq_parameter_set& sps = ectx->sps;
  picture& img = *ectx->img;
  const int s = cb->log2_size, size = 1 << s;
  const bool can_split = s > sps.MinCbLog2SizeY;
  // The coded picture is a multiple of the minimum CB size, so a block that
  // crosses its edge can always split; so can one above "max-cb-size".
  const bool forced = cb->x + size > sps.pic_width_in_luma_samples || cb->y + size > sps.pic_height_in_luma_samples ||
                      s > ectx->decision_max_cb_log2;

  if (forced) return evaluate_split(ectx, ctx_model, cb);

  // The split candidate starts from the block as it came in; the unsplit one
  // is the block itself.
  enc_cb* split = can_split ? new enc_cb(*cb) : nullptr;
  img.set_depth_and_cb_size(cb->x, cb->y, s, cb->ct_depth);
  enc_cb* const unsplit = pred_mode->decide(ectx, ctx_model, cb);
  if (!can_split) return unsplit;

  unsplit->save_reconstruction(img);
  // The split goes on from the models the unsplit candidate left.
  context_model_table split_models = *ctx_model;
  split = evaluate_split(ectx, &split_models, split);

  const float J_unsplit = ectx->lambda * unsplit->rate + unsplit->distortion;
  const float J_split = ectx->lambda * split->rate + split->distortion;
  if (!(J_split < J_unsplit)) {
    unsplit->restore_reconstruction(img);
    delete split;
    return unsplit;
  }
  *ctx_model = split_models;
  delete unsplit;
  return split;
}

enc_cb* Algo_CB_Split_BruteForce::evaluate_split(encoder_context* ectx, context_model_table* ctx_model,
                                                 enc_cb* cb) {
  const seq_parameter_set& sps = ectx->sps;
  const int s = cb->log2_size, half = 1 << (s - 1);
  cb->split_cu_flag = 1;
  cb->cu_transquant_bypass = 0;
  cb->transform_tree = nullptr;
  cb->rate = estimate_rate(ectx, ctx_model,
                           [&] { write_coding_quadtree(ectx, cb, cb->x, cb->y, s, cb->ct_depth, false); });
  cb->distortion = 0;
  for (int i = 0; i < 4; i++) {
    const int x = cb->x + (i & 1) * half, y = cb->y + (i >> 1) * half;
    cb->children[i] = nullptr;
    if (x >= sps.pic_width_in_luma_samples || y >= sps.pic_height_in_luma_samples) continue;
    auto* child = new enc_cb;
    child->x = uint16_t(x);
    child->y = uint16_t(y);
    child->log2_size = uint8_t(s - 1);
    child->ct_depth = uint8_t(cb->ct_depth + 1);
    child->qp = uint8_t(ectx->current_qp);
    child = decide(ectx, ctx_model, child);
    cb->children[i] = child;
    cb->distortion += child->distortion;
    cb->rate += child->rate;
  }
  return cb;
}

}  // namespace vorlan::hevc
