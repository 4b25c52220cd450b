#include "hevc/encoder/transposed_plane.h"

#include <cstring>

#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

// One 8 x 8 tile: eight 64-bit rows whose 4 x 4, 2 x 2 and 1 x 1 sub-blocks
// off the diagonal swap in turn.
void transpose_tile(uint8_t* out, ptrdiff_t out_stride, const uint8_t* in, ptrdiff_t in_stride) {
  uint64_t row[8];
  for (int r = 0; r < 8; r++) std::memcpy(&row[r], in + r * in_stride, 8);
  static const uint64_t kMask[3] = {0x00000000FFFFFFFFull, 0x0000FFFF0000FFFFull, 0x00FF00FF00FF00FFull};
  for (int stage = 0, d = 4; stage < 3; stage++, d >>= 1)
    for (int r = 0; r < 8; r++) {
      if (r & d) continue;
      const uint64_t t = ((row[r] >> (8 * d)) ^ row[r + d]) & kMask[stage];
      row[r + d] ^= t;
      row[r] ^= t << (8 * d);
    }
  for (int r = 0; r < 8; r++) std::memcpy(out + r * out_stride, &row[r], 8);
}

}  // namespace

const uint8_t* transposed_plane::block(const picture& input, int x, int y) {
  if (source_ != &input) {
    const int width = input.plane_width(0), height = input.plane_height(0);
    samples_.resize(size_t(width) * size_t(height));
    stride_ = height;
    for (int ty = 0; ty < height; ty += 8)
      for (int tx = 0; tx < width; tx += 8)
        transpose_tile(samples_.data() + size_t(tx) * size_t(stride_) + size_t(ty), stride_,
                       input.planes[0] + size_t(ty) * input.luma_stride + tx, input.luma_stride);
    source_ = &input;
  }
  return samples_.data() + size_t(x) * size_t(stride_) + size_t(y);
}

}  // namespace vorlan::hevc
