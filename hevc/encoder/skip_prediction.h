// The skip prediction of the last coding block that needed one, kept for the
// blocks inside it: the coding-block split tries the quarters of a block
// right after the block itself, and with the one motion every skipped block
// of this encoder has (an integer vector) each predicted sample depends only
// on the reference sample at its own place, so a quarter's prediction is a
// part of its parent's.
#ifndef VORLAN_HEVC_ENCODER_SKIP_PREDICTION_H
#define VORLAN_HEVC_ENCODER_SKIP_PREDICTION_H

#include <cstdint>

namespace vorlan::hevc {

struct picture;

class skip_prediction {
 public:
  static constexpr int kMaxLog2Size = 6;

  // A new picture, or new references.
  void forget() { valid_ = false; }
  // Keeps the prediction that img holds of the block at (x, y).
  void keep(const picture& img, int x, int y, int log2_size);
  // Writes the block's part of the kept prediction into img; false when the
  // kept block does not contain it.
  bool put(picture& img, int x, int y, int log2_size) const;

 private:
  bool valid_ = false;
  int x_ = 0, y_ = 0, log2_size_ = 0;
  alignas(16) uint8_t samples_[(3 << (2 * kMaxLog2Size)) / 2];
};

}  // namespace vorlan::hevc

#endif
