// The prediction of a skipped coding block. Every skipped block of this
// encoder takes merge candidate 0 with the one motion every inter block it
// makes carries: list 0, reference 0, a zero vector. With default weights and
// the block inside the reference picture, that prediction is the reference's
// own samples at the block's place: a trial measures them where they are, and
// only the block that is kept has them copied into the picture.
#ifndef VORLAN_HEVC_ENCODER_SKIP_PREDICTION_H
#define VORLAN_HEVC_ENCODER_SKIP_PREDICTION_H

#include <cstdint>

#include "hevc/block_metadata.h"

namespace vorlan::hevc {

struct inter_slice;
struct picture;

class skip_prediction {
 public:
  // The motion of every skipped block.
  static pb_motion motion() { return pb_motion{{1, 0}, {0, -1}, {{0, 0}, {0, 0}}}; }

  // The blocks of an inter slice follow, whose reference lists slice holds.
  void start_slice(const inter_slice& slice);
  // The blocks of an intra slice follow.
  void forget() { reference_ = nullptr; }

  // The luma prediction of the block at (x, y), in the reference picture with
  // reference_luma_stride(); null where it must be predicted by put().
  const uint8_t* reference_luma(int x, int y, int log2_size) const;
  int reference_luma_stride() const;
  // Writes the block's prediction into img.
  void put(const inter_slice& slice, picture& img, int x, int y, int log2_size) const;

 private:
  // Null where no block's prediction is a copy of the reference.
  const picture* reference_ = nullptr;
};

}  // namespace vorlan::hevc

#endif
