#include "hevc/inter_slice.h"

#include "hevc/picture.h"

bool reference_matches_picture(const picture& ref, const picture& cur) {
  if (!ref.planes[0] || ref.width != cur.width || ref.height != cur.height ||
      ref.chroma_format != cur.chroma_format || ref.luma_stride <= 0)
    return false;
  if (cur.chroma_format != 0 && (!ref.planes[1] || !ref.planes[2] || ref.chroma_stride <= 0))
    return false;
  // Temporal candidates read the reference's modes, motion and CTB records at
  // the current block's positions: the grids must be the same.
  return ref.cb.width_in_units() == cur.cb.width_in_units() &&
         ref.cb.height_in_units() == cur.cb.height_in_units() &&
         ref.cb.log2_unit_size() == cur.cb.log2_unit_size() &&
         ref.motion.width_in_units() == cur.motion.width_in_units() &&
         ref.motion.height_in_units() == cur.motion.height_in_units() &&
         ref.ctb.width_in_units() == cur.ctb.width_in_units() &&
         ref.ctb.height_in_units() == cur.ctb.height_in_units() &&
         ref.ctb.log2_unit_size() == cur.ctb.log2_unit_size();
}

void set_ref_list_entry(inter_slice* slice, int X, int i, int id, int poc, bool long_term,
                        const picture* ref, const picture& cur) {
  if (X < 0 || X > 1 || i < 0 || i >= kMaxRefIdx) return;
  slice->RefPicList[X][i] = id;
  slice->lists.PicOrderCnt[X][i] = poc;
  slice->lists.LongTermRefPic[X][i] = long_term;
  slice->ref_pic[X][i] = ref && reference_matches_picture(*ref, cur) ? ref : nullptr;
}

bool derive_no_backward_pred_flag(const ref_list_info& lists, int current_poc) {
  for (int X = 0; X < 2; X++)
    for (int i = 0; i < lists.num_ref_idx_active[X] && i < kMaxRefIdx; i++)
      if (lists.PicOrderCnt[X][i] > current_poc) return false;
  return true;
}
