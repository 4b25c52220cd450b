// slice_segment_header() of H.265 7.3.6.1 with the values derived from it and
// the per-segment data that later decoding stages keep with it.
#ifndef VORLAN_HEVC_SLICE_HEADER_H
#define VORLAN_HEVC_SLICE_HEADER_H

#include <cstdint>
#include <vector>

#include "hevc/context_model.h"
#include "hevc/ref_pic_set.h"

namespace vorlan::hevc {

class CABAC_encoder;
class error_queue;
struct bit_reader;
struct decoder_context;
struct pic_parameter_set;
struct seq_parameter_set;

enum slice_type_value { SLICE_TYPE_B = 0, SLICE_TYPE_P = 1, SLICE_TYPE_I = 2 };

struct slice_segment_header {
  static constexpr int kMaxRefs = 16;
  static constexpr int kMaxLongTerm = 16;

  int header_index = 0;
  uint8_t first_slice_segment_in_pic_flag = 0;
  uint8_t no_output_of_prior_pics_flag = 0;
  int slice_pic_parameter_set_id = 0;
  uint8_t dependent_slice_segment_flag = 0;
  int slice_segment_address = 0;
  int slice_type = SLICE_TYPE_I;
  uint8_t pic_output_flag = 1;
  uint8_t colour_plane_id = 0;
  int slice_pic_order_cnt_lsb = 0;
  uint8_t short_term_ref_pic_set_sps_flag = 0;
  ref_pic_set slice_ref_pic_set;  // coded in the header
  int short_term_ref_pic_set_idx = 0;
  int num_long_term_sps = 0;
  int num_long_term_pics = 0;
  uint8_t lt_idx_sps[kMaxLongTerm] = {};
  int poc_lsb_lt[kMaxLongTerm] = {};
  uint8_t used_by_curr_pic_lt_flag[kMaxLongTerm] = {};
  uint8_t delta_poc_msb_present_flag[kMaxLongTerm] = {};
  int delta_poc_msb_cycle_lt[kMaxLongTerm] = {};
  uint8_t slice_temporal_mvp_enabled_flag = 0;
  uint8_t slice_sao_luma_flag = 0;
  uint8_t slice_sao_chroma_flag = 0;
  uint8_t num_ref_idx_active_override_flag = 0;
  int num_ref_idx_l0_active = 0;
  int num_ref_idx_l1_active = 0;
  uint8_t ref_pic_list_modification_flag_l0 = 0;
  uint8_t ref_pic_list_modification_flag_l1 = 0;
  uint8_t list_entry_l0[kMaxRefs] = {};
  uint8_t list_entry_l1[kMaxRefs] = {};
  uint8_t mvd_l1_zero_flag = 0;
  uint8_t cabac_init_flag = 0;
  uint8_t collocated_from_l0_flag = 0;
  int collocated_ref_idx = 0;

  uint8_t luma_log2_weight_denom = 0;
  uint8_t ChromaLog2WeightDenom = 0;
  uint8_t luma_weight_flag[2][kMaxRefs] = {};
  uint8_t chroma_weight_flag[2][kMaxRefs] = {};
  int16_t LumaWeight[2][kMaxRefs] = {};
  int8_t luma_offset[2][kMaxRefs] = {};
  int16_t ChromaWeight[2][kMaxRefs][2] = {};
  int8_t ChromaOffset[2][kMaxRefs][2] = {};

  int five_minus_max_num_merge_cand = 0;
  int slice_qp_delta = 0;
  int slice_cb_qp_offset = 0;
  int slice_cr_qp_offset = 0;
  uint8_t deblocking_filter_override_flag = 0;
  uint8_t slice_deblocking_filter_disabled_flag = 0;
  int slice_beta_offset = 0;  // 2 * slice_beta_offset_div2
  int slice_tc_offset = 0;    // 2 * slice_tc_offset_div2
  uint8_t slice_loop_filter_across_slices_enabled_flag = 0;
  int num_entry_point_offsets = 0;
  int offset_len = 0;
  std::vector<int> entry_point_offset;  // cumulative byte offsets from the start of the slice data
  int slice_segment_header_extension_length = 0;

  // Derived.
  int SliceQpY = 0;
  int initType = 0;
  int SliceAddrRs = 0;
  int MaxNumMergeCand = 0;
  int CurrRpsIdx = 0;
  ref_pic_set CurrRps;  // the set in use
  int NumPicTotalCurr = 0;

  // Reference picture lists: slots of the decoded picture buffer.
  int RefPicList[2][kMaxRefs] = {};
  int RefPicList_POC[2][kMaxRefs] = {};
  int RefPicList_PicState[2][kMaxRefs] = {};
  uint8_t LongTermRefPic[2][kMaxRefs] = {};

  context_model_table ctx_model_storage;  // contexts for a following dependent segment
  std::vector<int> RemoveReferencesList;  // picture ids to unmark once the segment is decoded

  bool is_intra() const { return slice_type == SLICE_TYPE_I; }
  bool is_b() const { return slice_type == SLICE_TYPE_B; }

  // 0 and *go_on true when accepted; otherwise a warning is queued and the
  // result is 0 or 8 (see the refusals in the reader).
  int read(bit_reader& reader, decoder_context& ctx, bool* go_on);
  int write(error_queue& errors, CABAC_encoder& out, const seq_parameter_set& sps,
            const pic_parameter_set& pps, int nal_unit_type) const;
  void reset();
  void compute_derived_values(const pic_parameter_set& pps);
};

// pred_weight_table() of H.265 7.3.6.3; false for a value out of range.
bool read_pred_weight_table(bit_reader& reader, slice_segment_header* header,
                            const seq_parameter_set& sps);

}  // namespace vorlan::hevc

#endif
