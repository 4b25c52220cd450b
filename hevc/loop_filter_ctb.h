// The slice segment header of a CTB as the in-loop filters look it up. A CTB
// that no slice decoded (a lost or refused segment) has none: its ctb_info is
// still zero and would name header 0, which may belong to another slice or not
// exist at all, so the filters leave such a CTB as it is.
#ifndef VORLAN_HEVC_LOOP_FILTER_CTB_H
#define VORLAN_HEVC_LOOP_FILTER_CTB_H

#include "hevc/decoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

// The header of CTB ctb_addr_rs, whose top-left luma sample is (x0, y0), or
// null when the CTB was not decoded. Slice decoding writes the CTB's ctb_info
// before its first coding block, whose log2 size at the CTB's top-left corner
// marks the CTB as decoded.
inline const slice_segment_header* loop_filter_ctb_slice(const image_unit& unit, int ctb_addr_rs, int x0, int y0) {
  const picture& pic = *unit.pic;
  if (pic.cb_at(x0, y0).log2_cb_size() == 0) return nullptr;
  const size_t index = pic.ctb[size_t(ctb_addr_rs)].slice_header_index;
  return index < unit.headers.size() ? unit.headers[index].get() : nullptr;
}

inline const slice_segment_header* loop_filter_ctb_slice(const image_unit& unit, int ctb_addr_rs) {
  const int log2_ctb = unit.pic->layout.CtbLog2SizeY, W = unit.pic->layout.PicWidthInCtbsY;
  return loop_filter_ctb_slice(unit, ctb_addr_rs, (ctb_addr_rs % W) << log2_ctb, (ctb_addr_rs / W) << log2_ctb);
}

// The header of the CTB holding luma position (x, y), inside the picture.
inline const slice_segment_header* loop_filter_slice_at(const image_unit& unit, int x, int y) {
  const int ctb_mask = (1 << unit.pic->layout.CtbLog2SizeY) - 1;
  return loop_filter_ctb_slice(unit, unit.pic->ctb_addr_rs(x, y), x & ~ctb_mask, y & ~ctb_mask);
}

// loop_filter_slice_at for a run of positions in scan order, which mostly fall
// in the CTB of the position before: the lookup is redone only when the CTB
// changes.
class loop_filter_slice_cache {
 public:
  explicit loop_filter_slice_cache(const image_unit& unit)
      : unit_(unit), log2_ctb_(unit.pic->layout.CtbLog2SizeY), width_in_ctbs_(unit.pic->layout.PicWidthInCtbsY) {}

  const slice_segment_header* at(int x, int y) {
    const int ctb_addr_rs = (y >> log2_ctb_) * width_in_ctbs_ + (x >> log2_ctb_);
    if (ctb_addr_rs != ctb_addr_rs_) {
      ctb_addr_rs_ = ctb_addr_rs;
      const int ctb_mask = (1 << log2_ctb_) - 1;
      slice_ = loop_filter_ctb_slice(unit_, ctb_addr_rs, x & ~ctb_mask, y & ~ctb_mask);
    }
    return slice_;
  }

 private:
  const image_unit& unit_;
  const int log2_ctb_, width_in_ctbs_;
  int ctb_addr_rs_ = -1;
  const slice_segment_header* slice_ = nullptr;
};

}  // namespace vorlan::hevc

#endif
