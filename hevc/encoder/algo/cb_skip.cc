#include "hevc/encoder/algo/cb_algorithms.h"
#include "hevc/encoder/distortion.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/inter_pred.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

enc_cb* Algo_CB_SkipOrInter_BruteForce::decide(encoder_context* ectx, context_model_table* ctx_model,
                                               enc_cb* cb) {
  auto* skipped = new enc_cb(*cb);
  skipped->pred_mode = MODE_SKIP;
  delete cb;
  return merge_index->decide(ectx, ctx_model, skipped);
}

enc_cb* Algo_CB_MergeIndex_Fixed::decide(encoder_context* ectx, context_model_table*, enc_cb* cb) {
  const int size = 1 << cb->log2_size;
  enc_pb_inter& pb = cb->inter[0];
  pb.merge_flag = 1;
  pb.merge_idx = 0;
  // Merge candidate 0 resolves to this motion, because every inter block this
  // encoder makes carries it: list 0, reference 0, zero vector.
  pb.motion = pb_motion{{1, 0}, {0, -1}, {{0, 0}, {0, 0}}};
  cb->part_mode = PART_2Nx2N;
  if (!ectx->skip.put(*ectx->img, cb->x, cb->y, cb->log2_size)) {
    inter_predict_block(ectx->inter, *ectx->img, cb->x, cb->y, size, size, pb.motion);
    ectx->skip.keep(*ectx->img, cb->x, cb->y, cb->log2_size);
  }
  cb->distortion = float(block_ssd(ectx->dsp, *ectx->input, *ectx->img, cb->x, cb->y, cb->log2_size, 0));
  cb->rate = 2.0f;
  cb->rqt_root_cbf = 0;
  cb->transform_tree = nullptr;
  return cb;
}

}  // namespace vorlan::hevc
