/*
 * Starts the coding decision for one CTB: makes its root coding block, records its size and QP in
 * the picture and returns the tree that the split decision builds from it.
 */
#include "hevc/encoder/algo/cb_algorithms.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

Algo_CTB_QScale_Constant::Algo_CTB_QScale_Constant() : qscale("CTB-QScale-Constant", 27) {
  qscale.set_range(1, 51);
  qscale.short_letter = 'q';
  qscale.short_name = "qp";
}

enc_cb* Algo_CTB_QScale_Constant::decide(encoder_context* ectx, context_model_table* ctx_model, int x, int y) {
  auto* cb = new enc_cb;
  cb->x = uint16_t(x);
  cb->y = uint16_t(y);
  cb->log2_size = uint8_t(ectx->sps.CtbLog2SizeY);
  // The QP is the context's current one; the option is not read here.
  cb->qp = uint8_t(ectx->current_qp);
  picture& img = *ectx->img;
  img.start_coding_tree(x, y, cb->log2_size, cb->qp);
  return cb_split->decide(ectx, ctx_model, cb);
}

}  // namespace vorlan::hevc
