/*
 * Moves a bit reader past the VUI and its nested HRD parameters without keeping any value. The
 * only result is the reader's position, so each optional part must be consumed exactly as its
 * presence flags say; one bit too many or too few would misplace everything that follows. Flags
 * and counts are held just long enough to steer the walk. A failed Exp-Golomb read returns false
 * through every level, and the walk stops there.
 */
#include "hevc/vui.h"

#include "hevc/bit_reader.h"

namespace vorlan::hevc {

namespace {

// The limit handed to read_ue for values that are discarded, as opposed to the CPB count, which
// has a real bound because it drives a loop.
constexpr int kAny = 1 << 21;
constexpr int kMaxCpbCount = 32;  // cpb_cnt_minus1 is at most 31 (E.3.2)

// Reads count codes in a row into the same variable and stops at the first that fails.
bool skip_ue(bit_reader& reader, int count = 1) {
  int value = 0;
  for (int i = 0; i < count; ++i)
    if (!read_ue(reader, kAny, &value)) return false;
  return true;
}

// Two CPBs with sub-picture parameters take 2 * 4 codes and 2 flags. The codes vary in length, so
// they have to be decoded one after another and cannot be skipped as a block.
bool skip_sub_layer_hrd_parameters(bit_reader& reader, int cpb_count, bool sub_pic_hrd_params_present_flag) {
  for (int i = 0; i < cpb_count; ++i) {
    // bit_rate_value_minus1, cpb_size_value_minus1 and, with sub-picture
    // parameters, cpb_size_du_value_minus1 and bit_rate_du_value_minus1.
    if (!skip_ue(reader, sub_pic_hrd_params_present_flag ? 4 : 2)) return false;
    reader.skip_bits(1);  // cbr_flag
  }
  return true;
}

// hrd_parameters(1, maxNumSubLayersMinus1) of E.2.2.
bool skip_hrd_parameters(bit_reader& reader, int max_sub_layers_minus1) {
  const bool nal_hrd_parameters_present_flag = reader.get_bits(1);
  const bool vcl_hrd_parameters_present_flag = reader.get_bits(1);
  bool sub_pic_hrd_params_present_flag = false;
  // With both flags at 0 this shared part is absent, but the sub-layer loop below still has its
  // own fields to consume.
  if (nal_hrd_parameters_present_flag || vcl_hrd_parameters_present_flag) {
    sub_pic_hrd_params_present_flag = reader.get_bits(1);
    // tick_divisor_minus2, du_cpb_removal_delay_increment_length_minus1,
    // sub_pic_cpb_params_in_pic_timing_sei_flag, dpb_output_delay_du_length_minus1.
    if (sub_pic_hrd_params_present_flag) reader.skip_bits(8 + 5 + 1 + 5);
    reader.skip_bits(4 + 4);  // bit_rate_scale, cpb_size_scale
    if (sub_pic_hrd_params_present_flag) reader.skip_bits(4);  // cpb_size_du_scale
    // initial_cpb_removal_delay_length_minus1, au_cpb_removal_delay_length_minus1,
    // dpb_output_delay_length_minus1.
    reader.skip_bits(5 + 5 + 5);
  }
  // The bound is inclusive: a stream with one sub-layer passes 0 and the body runs once.
  for (int i = 0; i <= max_sub_layers_minus1; ++i) {
    const bool fixed_pic_rate_general_flag = reader.get_bits(1);
    // The second flag is coded only when the first is 0; otherwise it is taken as 1. The short
    // circuit keeps the reader from consuming a bit that is not there.
    const bool fixed_pic_rate_within_cvs_flag = fixed_pic_rate_general_flag || reader.get_bits(1);
    bool low_delay_hrd_flag = false;
    if (fixed_pic_rate_within_cvs_flag) {
      if (!skip_ue(reader)) return false;  // elemental_duration_in_tc_minus1
    } else {
      low_delay_hrd_flag = reader.get_bits(1);
    }
    // Stays 0 when the low-delay flag is set, since the count is then not coded and one CPB is
    // described.
    int cpb_cnt_minus1 = 0;
    if (!low_delay_hrd_flag && !read_ue(reader, kMaxCpbCount - 1, &cpb_cnt_minus1)) return false;
    // The NAL and VCL lists follow each other in this order and share the same CPB count.
    if (nal_hrd_parameters_present_flag &&
        !skip_sub_layer_hrd_parameters(reader, cpb_cnt_minus1 + 1, sub_pic_hrd_params_present_flag))
      return false;
    if (vcl_hrd_parameters_present_flag &&
        !skip_sub_layer_hrd_parameters(reader, cpb_cnt_minus1 + 1, sub_pic_hrd_params_present_flag))
      return false;
  }
  return true;
}

}  // namespace

bool skip_vui_parameters(bit_reader& reader, int sps_max_sub_layers_minus1) {
  // Each presence flag is consumed by the condition that tests it, so these statements must stay
  // in syntax order.
  if (reader.get_bits(1)) {  // aspect_ratio_info_present_flag
    constexpr uint32_t kExtendedSar = 255;
    if (reader.get_bits(8) == kExtendedSar) reader.skip_bits(16 + 16);  // sar_width, sar_height
  }
  if (reader.get_bits(1)) reader.skip_bits(1);  // overscan_info_present_flag, overscan_appropriate_flag
  if (reader.get_bits(1)) {                     // video_signal_type_present_flag
    reader.skip_bits(3 + 1);                    // video_format, video_full_range_flag
    if (reader.get_bits(1)) reader.skip_bits(8 + 8 + 8);  // colour description
  }
  // A flag of 0 ends the condition before skip_ue runs, so absent fields are no failure; only a
  // code that cannot be read returns false.
  if (reader.get_bits(1) && !skip_ue(reader, 2)) return false;  // chroma sample locations
  // neutral_chroma_indication_flag, field_seq_flag, frame_field_info_present_flag.
  reader.skip_bits(3);
  if (reader.get_bits(1) && !skip_ue(reader, 4)) return false;  // default display window
  if (reader.get_bits(1)) {                                      // vui_timing_info_present_flag
    reader.skip_bits(32 + 32);  // vui_num_units_in_tick, vui_time_scale
    if (reader.get_bits(1) && !skip_ue(reader)) return false;  // vui_num_ticks_poc_diff_one_minus1
    // The HRD parameters are nested in the timing information, so their flag is read only inside
    // this branch.
    if (reader.get_bits(1) && !skip_hrd_parameters(reader, sps_max_sub_layers_minus1)) return false;
  }
  if (reader.get_bits(1)) {  // bitstream_restriction_flag
    // tiles_fixed_structure_flag, motion_vectors_over_pic_boundaries_flag,
    // restricted_ref_pic_lists_flag, then min_spatial_segmentation_idc,
    // max_bytes_per_pic_denom, max_bits_per_min_cu_denom and the two
    // log2_max_mv_length values.
    reader.skip_bits(3);
    if (!skip_ue(reader, 5)) return false;
  }
  return true;
}

}  // namespace vorlan::hevc
