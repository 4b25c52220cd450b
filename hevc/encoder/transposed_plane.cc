#include "hevc/encoder/transposed_plane.h"

#include <cstring>

#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

// Exchanges the sub-blocks of two rows that lie off the diagonal: bits of
// mask in a stay, the same bits of b move up by shift.
inline void swap_off_diagonal(uint64_t& a, uint64_t& b, int shift, uint64_t mask) {
  const uint64_t t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= t << shift;
}

// One 8 x 8 tile: eight 64-bit rows whose 4 x 4, 2 x 2 and 1 x 1 sub-blocks
// off the diagonal swap in turn.
void transpose_tile(uint8_t* out, ptrdiff_t out_stride, const uint8_t* in, ptrdiff_t in_stride) {
  uint64_t r[8];
  for (int i = 0; i < 8; i++) std::memcpy(&r[i], in + i * in_stride, 8);
  constexpr uint64_t k4 = 0x00000000FFFFFFFFull, k2 = 0x0000FFFF0000FFFFull, k1 = 0x00FF00FF00FF00FFull;
  swap_off_diagonal(r[0], r[4], 32, k4);
  swap_off_diagonal(r[1], r[5], 32, k4);
  swap_off_diagonal(r[2], r[6], 32, k4);
  swap_off_diagonal(r[3], r[7], 32, k4);
  swap_off_diagonal(r[0], r[2], 16, k2);
  swap_off_diagonal(r[1], r[3], 16, k2);
  swap_off_diagonal(r[4], r[6], 16, k2);
  swap_off_diagonal(r[5], r[7], 16, k2);
  swap_off_diagonal(r[0], r[1], 8, k1);
  swap_off_diagonal(r[2], r[3], 8, k1);
  swap_off_diagonal(r[4], r[5], 8, k1);
  swap_off_diagonal(r[6], r[7], 8, k1);
  for (int i = 0; i < 8; i++) std::memcpy(out + i * out_stride, &r[i], 8);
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
