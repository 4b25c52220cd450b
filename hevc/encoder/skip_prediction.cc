#include "hevc/encoder/skip_prediction.h"

#include <cstddef>

#include "hevc/encoder/enc_node.h"
#include "hevc/inter_pred.h"
#include "hevc/inter_slice.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

void skip_prediction::start_slice(const inter_slice& slice) {
  const picture* ref = slice.ref_pic[0][0];
  *this = skip_prediction();
  if (!ref || ref->reference_state == 0 || slice.explicit_weighting) return;
  for (int c = 0; c < 3; c++) {
    reference_planes_[c] = ref->reference_plane(c);
    reference_strides_[c] = ref->reference_stride(c);
  }
  width_ = ref->width;
  height_ = ref->height;
  chroma_width_ = ref->chroma_width;
  chroma_height_ = ref->chroma_height;
}

void skip_prediction::put(const inter_slice& slice, picture& img, int x, int y, int log2_size) const {
  const int size = 1 << log2_size;
  if (!inside_reference(x, y, size))
    return inter_predict_block(slice, img, x, y, size, size, motion());
  copy_block_from(img, reference_planes_, reference_strides_, x, y, log2_size);
}

}  // namespace vorlan::hevc
