// What inter prediction reads besides the slice segment header: each active
// reference list entry resolved once to a picture that matches the current
// one, the PPS's merge level and weighting switch, the collocated picture's
// reference lists, and where warnings and kernels come from. Filled once per
// slice segment, so that the per-block paths never look a picture up, never
// test a slot and never meet a picture of another size or block grid.
#ifndef VORLAN_HEVC_INTER_SLICE_H
#define VORLAN_HEVC_INTER_SLICE_H

#include <cstdint>

#include "hevc/slice_header.h"

namespace vorlan::hevc {

class error_queue;
struct base_context;
struct dsp_function_table;
struct pic_parameter_set;
struct picture;

constexpr int kMaxRefIdx = slice_segment_header::kMaxRefs;

// The reference lists of one slice segment as the temporal candidates of later
// pictures read them (8.5.3.2.9): picture order counts and long-term flags.
// A picture keeps one record per slice segment header, indexed like
// ctb_info::slice_header_index, for as long as it can be a collocated picture.
struct ref_list_info {
  int PicOrderCnt[2][kMaxRefIdx] = {};
  uint8_t LongTermRefPic[2][kMaxRefIdx] = {};
};

ref_list_info ref_list_info_of(const slice_segment_header& shdr);

struct inter_slice {
  const slice_segment_header* shdr = nullptr;
  int Log2ParMrgLevel = 2;
  // weighted_pred_flag in P slices, weighted_bipred_flag in B slices.
  bool explicit_weighting = false;
  // Every picture of both lists has a POC not above the current one (8.5.3.2.9).
  bool NoBackwardPredFlag = false;

  // The picture of each active entry, or null when it is missing: no picture
  // for the id, or one whose size, chroma format or block grid differs from the
  // current picture's (see reference_matches_picture).
  const picture* ref_pic[2][kMaxRefIdx] = {};

  // The reference lists of the collocated picture's slice segments; blocks
  // whose slice_header_index is not below the count have no temporal candidate.
  const ref_list_info* collocated_lists = nullptr;
  int collocated_list_count = 0;

  error_queue* errors = nullptr;
  const dsp_function_table* dsp = nullptr;
};

// Sets slice up for the blocks of cur in the segment with header shdr, which
// must outlive it. The collocated picture's lists are the caller's to set:
// they belong to collocated_picture(*slice).
void init_inter_slice(inter_slice* slice, base_context& ctx, const slice_segment_header& shdr,
                      const pic_parameter_set& pps, const picture& cur);

// collocated_from_l0_flag, inferred to be 1 in P slices (7.4.7.1).
inline int collocated_from_l0(const slice_segment_header& shdr) {
  return shdr.slice_type == SLICE_TYPE_B ? shdr.collocated_from_l0_flag : 1;
}

// The picture that temporal candidates read (8.5.3.2.8): entry
// collocated_ref_idx of list 1 in B slices with collocated_from_l0_flag 0,
// else of list 0; null when missing or temporal prediction is off.
const picture* collocated_picture(const inter_slice& slice);

// NoBackwardPredFlag: no active entry of either list follows current_poc.
bool derive_no_backward_pred_flag(const slice_segment_header& shdr, int current_poc);

// True when ref can serve as a reference of cur: it has planes, and its size,
// chroma format and metadata grids equal cur's.
bool reference_matches_picture(const picture& ref, const picture& cur);

}  // namespace vorlan::hevc

#endif
