/*
 * Gathers what inter prediction needs from a slice header into one inter_slice. init_inter_slice
 * has to run before collocated_picture, which reads the header pointer and the ref_pic table
 * filled there. A reference enters that table only if its size, chroma format and metadata grids
 * equal the current picture's, so one set of coordinates is valid in both; otherwise the entry is
 * null. The slice keeps pointers to the header and to the context's errors and dsp, so these must
 * outlive it.
 */
#include "hevc/inter_slice.h"

#include "hevc/base_context.h"
#include "hevc/picture.h"
#include "hevc/pps.h"

namespace vorlan::hevc {

namespace {

// Clamps the count to 0..kMaxRefIdx so that loops over it stay inside the fixed-size lists. A P
// slice gets 0 for X == 1 whatever its L1 count holds.
int active_entries(const slice_segment_header& shdr, int X) {
  if (shdr.slice_type == SLICE_TYPE_I || (X == 1 && shdr.slice_type != SLICE_TYPE_B)) return 0;
  const int n = X == 0 ? shdr.num_ref_idx_l0_active : shdr.num_ref_idx_l1_active;
  return n < 0 ? 0 : n > kMaxRefIdx ? kMaxRefIdx : n;
}

}  // namespace

ref_list_info ref_list_info_of(const slice_segment_header& shdr) {
  ref_list_info info;
  // Copies all kMaxRefIdx entries, including those past the active count.
  for (int X = 0; X < 2; X++)
    for (int i = 0; i < kMaxRefIdx; i++) {
      info.PicOrderCnt[X][i] = shdr.RefPicList_POC[X][i];
      info.LongTermRefPic[X][i] = shdr.LongTermRefPic[X][i];
    }
  return info;
}

const picture* collocated_picture(const inter_slice& slice) {
  const slice_segment_header& shdr = *slice.shdr;
  if (!shdr.slice_temporal_mvp_enabled_flag) return nullptr;
  const int colList = collocated_from_l0(shdr) ? 0 : 1;
  const int idx = shdr.collocated_ref_idx;
  return idx >= 0 && idx < kMaxRefIdx ? slice.ref_pic[colList][idx] : nullptr;
}

bool reference_matches_picture(const picture& ref, const picture& cur) {
  if (!ref.planes[0] || ref.width != cur.width || ref.height != cur.height ||
      ref.chroma_format != cur.chroma_format || ref.luma_stride <= 0)
    return false;
  // Chroma planes are required only when the format is not 0 (monochrome).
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

// With current_poc 8, active entries 4 and 8 give true, and adding 9 gives false. With no active
// entries the result is true. It compares header POCs, so an entry whose picture was rejected
// still counts.
bool derive_no_backward_pred_flag(const slice_segment_header& shdr, int current_poc) {
  for (int X = 0; X < 2; X++)
    for (int i = 0; i < active_entries(shdr, X); i++)
      if (shdr.RefPicList_POC[X][i] > current_poc) return false;
  return true;
}

void init_inter_slice(inter_slice* slice, base_context& ctx, const slice_segment_header& shdr,
                      const pic_parameter_set& pps, const picture& cur) {
  *slice = inter_slice();
  slice->shdr = &shdr;
  slice->Log2ParMrgLevel = pps.log2_parallel_merge_level;
  slice->explicit_weighting = shdr.slice_type == SLICE_TYPE_B ? pps.weighted_bipred_flag
                                                               : pps.weighted_pred_flag;
  slice->NoBackwardPredFlag = derive_no_backward_pred_flag(shdr, cur.PicOrderCntVal);
  for (int X = 0; X < 2; X++)
    for (int i = 0; i < active_entries(shdr, X); i++) {
      const picture* ref = ctx.get_picture(shdr.RefPicList[X][i]);
      slice->ref_pic[X][i] = ref && reference_matches_picture(*ref, cur) ? ref : nullptr;
    }
  slice->errors = &ctx.errors;
  slice->dsp = &ctx.dsp;
}

}  // namespace vorlan::hevc
