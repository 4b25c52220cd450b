/*
 * Turns a coding block into a skipped one: the first decider marks the mode, the second fills in
 * the merge data, a distortion measured on luma alone and a flat rate, with no residual.
 */
#include "hevc/encoder/algo/cb_algorithms.h"
#include "hevc/encoder/distortion.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

enc_cb* Algo_CB_SkipOrInter_BruteForce::decide(encoder_context* ectx, context_model_table* ctx_model,
                                               enc_cb* cb) {
  cb->pred_mode = MODE_SKIP;
  return merge_index->decide(ectx, ctx_model, cb);
}

enc_cb* Algo_CB_MergeIndex_Fixed::decide(encoder_context* ectx, context_model_table*, enc_cb* cb) {
  enc_pb_inter& pb = cb->inter[0];
  pb.merge_flag = 1;
  pb.merge_idx = 0;
  // Merge candidate 0 resolves to this motion, because every inter block this
  // encoder makes carries it.
  pb.motion = skip_prediction::motion();
  cb->part_mode = PART_2Nx2N;
  const picture& input = *ectx->input;
  const uint8_t* in = input.planes[0] + size_t(cb->y) * input.luma_stride + cb->x;
  // Given a pointer to the reference samples, the SSD runs on them directly and the picture is not
  // written here. On null the prediction is first put into the picture, because block_ssd measures
  // it there.
  if (const uint8_t* prediction = ectx->skip.reference_luma(cb->x, cb->y, cb->log2_size)) {
    cb->distortion = float(square_ssd(ectx->dsp, in, input.luma_stride, prediction,
                                      ectx->skip.reference_luma_stride(), cb->log2_size));
  } else {
    ectx->skip.put(ectx->inter, *ectx->img, cb->x, cb->y, cb->log2_size);
    cb->distortion = float(block_ssd(ectx->dsp, input, *ectx->img, cb->x, cb->y, cb->log2_size, 0));
  }
  // The rate is a constant, so the context models are neither read nor advanced.
  cb->rate = 2.0f;
  cb->rqt_root_cbf = 0;
  cb->transform_tree = nullptr;
  return cb;
}

}  // namespace vorlan::hevc
