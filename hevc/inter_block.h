// The prediction-unit path of an inter coding block: motion from the syntax,
// prediction into the picture, then the motion stored for later neighbours.
//
// Per slice segment the slice decoder calls init_inter_slice and attaches the
// per-segment ref_list_info records of collocated_picture(), which every
// picture keeps for its own segments (ref_list_info_of each header).
#ifndef VORLAN_HEVC_INTER_BLOCK_H
#define VORLAN_HEVC_INTER_BLOCK_H

#include "hevc/motion.h"

namespace vorlan::hevc {

// For each prediction block of an inter or skipped coding block, in partIdx
// order (a skipped block passes merge_flag 1). The motion is stored only after
// the prediction, so that a block never sees itself as a neighbour.
void decode_inter_prediction_block(const inter_slice& slice, picture& pic, const pb_position& pb,
                                   const pb_syntax& syntax);

}  // namespace vorlan::hevc

#endif
