// The prediction of a skipped coding block. Every skipped block of this
// encoder takes merge candidate 0 with the one motion every inter block it
// makes carries: list 0, reference 0, a zero vector. With default weights and
// the block inside the reference picture, that prediction is the reference's
// own samples at the block's place: a trial measures them where they are, and
// only the block that is kept has them copied into the picture.
#ifndef VORLAN_HEVC_ENCODER_SKIP_PREDICTION_H
#define VORLAN_HEVC_ENCODER_SKIP_PREDICTION_H

#include <cstddef>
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
  void forget() { *this = skip_prediction(); }

  // The luma prediction of the block at (x, y), in the reference picture with
  // reference_luma_stride(); null where it must be predicted by put(). Inline:
  // every coding block of an inter slice asks.
  const uint8_t* reference_luma(int x, int y, int log2_size) const {
    if (!inside_reference(x, y, 1 << log2_size)) return nullptr;
    return reference_planes_[0] + size_t(y) * size_t(reference_strides_[0]) + size_t(x);
  }
  int reference_luma_stride() const { return reference_strides_[0]; }
  // Writes the block's prediction into img.
  void put(const inter_slice& slice, picture& img, int x, int y, int log2_size) const;

 private:
  // Whether the prediction of the size x size block at (x, y) copies the
  // reference's samples: inter prediction copies an integer-vector block with
  // default weights where it lies inside the reference's planes. Never where
  // there is no reference, whose sizes are then 0.
  bool inside_reference(int x, int y, int size) const {
    return x >= 0 && y >= 0 && x + size <= width_ && y + size <= height_ && x / 2 + size / 2 <= chroma_width_ &&
           y / 2 + size / 2 <= chroma_height_;
  }

  // Of the reference, read once a slice; null where no block's prediction
  // is a copy of the reference.
  const uint8_t* reference_planes_[3] = {nullptr, nullptr, nullptr};
  int reference_strides_[3] = {0, 0, 0};
  int width_ = 0, height_ = 0, chroma_width_ = 0, chroma_height_ = 0;
};

}  // namespace vorlan::hevc

#endif
