// The luma plane of the picture being coded, transposed: the horizontal intra
// modes are estimated as vertical ones against it, and every block of every
// size reads it, so it is made once per picture instead of once per block.
#ifndef VORLAN_HEVC_ENCODER_TRANSPOSED_PLANE_H
#define VORLAN_HEVC_ENCODER_TRANSPOSED_PLANE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlan::hevc {

struct picture;

class transposed_plane {
 public:
  // The luma samples of input are about to change.
  void invalidate() { source_ = nullptr; }

  // The transpose of input's luma block at (x, y): sample (i, j) of the block
  // at [i * stride() + j]. Made on the first call after invalidate(); the
  // plane's width and height are multiples of 8.
  const uint8_t* block(const picture& input, int x, int y);
  int stride() const { return stride_; }

 private:
  std::vector<uint8_t> samples_;
  int stride_ = 0;
  const picture* source_ = nullptr;
};

}  // namespace vorlan::hevc

#endif
