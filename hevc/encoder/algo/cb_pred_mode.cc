#include "hevc/encoder/algo/cb_algorithms.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/encoder/rdo_option_set.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

enc_cb* Algo_CB_PredMode_BruteForce::decide(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb) {
  picture& img = *ectx->img;
  enum { kIntra = 0, kInter = 1 };
  rdo_option_set options(ectx, 2);
  options.set_input(cb, ctx_model);
  options.add_option(kIntra, true);
  options.add_option(kInter, !ectx->shdr->is_intra());

  if (options.is_valid(kInter)) {
    options.begin_option(kInter);
    enc_cb* c = options.cb(kInter);
    c->pred_mode = MODE_INTER;
    img.set_pred_mode(c->x, c->y, c->log2_size, MODE_INTER);
    options.cb(kInter) = inter->decide(ectx, options.models(kInter), c);
  }
  options.begin_option(kIntra);
  enc_cb* c = options.cb(kIntra);
  c->pred_mode = MODE_INTRA;
  img.set_pred_mode(c->x, c->y, c->log2_size, MODE_INTRA);
  options.cb(kIntra) = intra->decide(ectx, options.models(kIntra), c);

  options.compute_costs();
  return options.return_best();
}

}  // namespace vorlan::hevc
