#include "hevc/encoder/skip_prediction.h"

#include <cstddef>

#include "hevc/encoder/enc_node.h"
#include "hevc/inter_pred.h"
#include "hevc/inter_slice.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

// Whether the prediction of the size x size block at (x, y) copies ref's
// samples: inter prediction copies an integer-vector block with default
// weights where it lies inside the reference's planes.
bool inside_reference(const picture& ref, int x, int y, int size) {
  return x >= 0 && y >= 0 && x + size <= ref.width && y + size <= ref.height && x / 2 + size / 2 <= ref.chroma_width &&
         y / 2 + size / 2 <= ref.chroma_height;
}

}  // namespace

void skip_prediction::start_slice(const inter_slice& slice) {
  const picture* ref = slice.ref_pic[0][0];
  reference_ = ref && ref->reference_state != 0 && !slice.explicit_weighting ? ref : nullptr;
}

const uint8_t* skip_prediction::reference_luma(int x, int y, int log2_size) const {
  if (!reference_ || !inside_reference(*reference_, x, y, 1 << log2_size)) return nullptr;
  return reference_->reference_plane(0) + size_t(y) * reference_->reference_stride(0) + x;
}

int skip_prediction::reference_luma_stride() const { return reference_->reference_stride(0); }

void skip_prediction::put(const inter_slice& slice, picture& img, int x, int y, int log2_size) const {
  const int size = 1 << log2_size;
  if (!reference_ || !inside_reference(*reference_, x, y, size))
    return inter_predict_block(slice, img, x, y, size, size, motion());
  const uint8_t* const planes[3] = {reference_->reference_plane(0), reference_->reference_plane(1),
                                    reference_->reference_plane(2)};
  const int strides[3] = {reference_->reference_stride(0), reference_->reference_stride(1),
                          reference_->reference_stride(2)};
  copy_block_from(img, planes, strides, x, y, log2_size);
}

}  // namespace vorlan::hevc
