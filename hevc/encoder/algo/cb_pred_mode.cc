#include "hevc/encoder/algo/cb_algorithms.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

enc_cb* decide_intra(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb, Algo_CB* intra) {
  cb->pred_mode = MODE_INTRA;
  ectx->img->set_pred_mode(cb->x, cb->y, cb->log2_size, MODE_INTRA);
  return intra->decide(ectx, ctx_model, cb);
}

}  // namespace

// The two candidates are weighed here rather than in an option set: every
// coding block of every picture comes through, and the inter one is always a
// copy of the block with its own models, the intra one the block itself.
enc_cb* Algo_CB_PredMode_BruteForce::decide(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb) {
  if (ectx->shdr->is_intra()) return decide_intra(ectx, ctx_model, cb, intra);

  picture& img = *ectx->img;
  context_model_table inter_models = *ctx_model;
  auto* inter_cb = new enc_cb(*cb);
  inter_cb->pred_mode = MODE_INTER;
  // A skipped block, whose reconstruction is its prediction: nothing to keep
  // aside while the intra block is tried, and no metadata of its own read
  // before the intra trial records its mode.
  inter_cb = inter->decide(ectx, &inter_models, inter_cb);

  enc_cb* const intra_cb = decide_intra(ectx, ctx_model, cb, intra);
  const float J_intra = ectx->lambda * intra_cb->rate + intra_cb->distortion;
  const float J_inter = ectx->lambda * inter_cb->rate + inter_cb->distortion;
  // At equal cost the intra block stays, the picture as its trial left it.
  if (!(J_inter < J_intra)) {
    delete inter_cb;
    return intra_cb;
  }
  ectx->skip.put(ectx->inter, img, inter_cb->x, inter_cb->y, inter_cb->log2_size);
  inter_cb->write_metadata(img);
  *ctx_model = inter_models;
  delete intra_cb;
  return inter_cb;
}

}  // namespace vorlan::hevc
