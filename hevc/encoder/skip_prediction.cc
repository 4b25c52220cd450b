#include "hevc/encoder/skip_prediction.h"

#include <cstddef>

#include "hevc/encoder/enc_node.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

void skip_prediction::keep(const picture& img, int x, int y, int log2_size) {
  valid_ = log2_size <= kMaxLog2Size;
  if (!valid_) return;
  x_ = x;
  y_ = y;
  log2_size_ = log2_size;
  uint8_t* out = samples_;
  for (int c = 0; c < 3; c++) {
    const int size = c ? 1 << (log2_size - 1) : 1 << log2_size;
    const int px = c ? x / 2 : x, py = c ? y / 2 : y;
    const int stride = img.get_stride(c);
    copy_square(out, size, img.planes[c] + size_t(py) * stride + px, stride, size);
    out += size * size;
  }
}

bool skip_prediction::put(picture& img, int x, int y, int log2_size) const {
  const int kept = 1 << log2_size_, size = 1 << log2_size;
  if (!valid_ || log2_size > log2_size_ || x < x_ || y < y_ || x + size > x_ + kept || y + size > y_ + kept)
    return false;
  const uint8_t* plane = samples_;
  for (int c = 0; c < 3; c++) {
    const int shift = c ? 1 : 0;
    const int kept_size = kept >> shift, n = size >> shift;
    const int dx = (x - x_) >> shift, dy = (y - y_) >> shift;
    const int stride = img.get_stride(c);
    uint8_t* dst = img.planes[c] + size_t(y >> shift) * stride + (x >> shift);
    const uint8_t* src = plane + size_t(dy) * kept_size + dx;
    copy_square(dst, stride, src, kept_size, n);
    plane += kept_size * kept_size;
  }
  return true;
}

}  // namespace vorlan::hevc
