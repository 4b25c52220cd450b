/*
 * Takes one prediction block through derivation, prediction and storage, with a local pb_motion
 * carrying the first step's result to the other two.
 */
#include "hevc/inter_block.h"

#include "hevc/inter_pred.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

void decode_inter_prediction_block(const inter_slice& slice, picture& pic, const pb_position& pb,
                                   const pb_syntax& syntax) {
  pb_motion motion;
  derive_pb_motion(slice, pic, pb, syntax, &motion);
  inter_predict_block(slice, pic, pb.xPb, pb.yPb, pb.nPbW, pb.nPbH, motion);
  pic.set_pb_motion(pb.xPb, pb.yPb, pb.nPbW, pb.nPbH, motion);
}

}  // namespace vorlan::hevc
