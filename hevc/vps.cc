/*
 * Converts a video parameter set between its fields and its bit syntax. Reading and writing walk
 * the syntax in the same order, because earlier fields decide which later ones are present and how
 * many there are. Counts that size a list are checked before the list is allocated. A refusal
 * returns at once, so fields already read, or bits already written, stay as they are. The default
 * values describe a stream with one layer and one sub-layer, ready to be written.
 */
#include "hevc/vps.h"

#include "hevc/bit_reader.h"
#include "hevc/cabac_encoder.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"

namespace vorlan::hevc {

namespace {
// Upper bound on the number of layer sets, used by both directions. When reading it is compared
// with the minus-1 form, so a coded 1022 passes as 1023 sets and a coded 1023 is refused.
constexpr int kMaxLayerSets = 1023;
constexpr int kRefused = HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE;
}  // namespace

int video_parameter_set::read(error_queue& errors, bit_reader& reader) {
  vps_video_parameter_set_id = static_cast<int>(reader.get_bits(4));
  reader.skip_bits(2);  // vps_reserved_three_2bits
  vps_max_layers = static_cast<int>(reader.get_bits(6)) + 1;
  if (vps_max_layers != 1) return kRefused;  // multi-layer streams are not decoded
  // Three bits plus one give 1..8, and 8 is refused next. The top sub-layer index is therefore at
  // most 6, inside the eight entries of ordering.
  vps_max_sub_layers = static_cast<int>(reader.get_bits(3)) + 1;
  if (vps_max_sub_layers == 8) return kRefused;
  vps_temporal_id_nesting_flag = static_cast<int>(reader.get_bits(1));
  reader.skip_bits(16);  // vps_reserved_0xffff_16bits

  // The sub-layer count must be known by now, since it is passed on to this structure.
  profile_tier_level_.read(reader, vps_max_sub_layers);

  vps_sub_layer_ordering_info_present_flag = static_cast<int>(reader.get_bits(1));
  const int top = vps_max_sub_layers - 1;
  // With the flag at 0 only the top sub-layer's entry is coded, so the loop starts at top and runs
  // once.
  for (int i = vps_sub_layer_ordering_info_present_flag ? 0 : top; i <= top; ++i) {
    ordering[i].vps_max_dec_pic_buffering_minus1 = reader.get_uvlc();
    ordering[i].vps_max_num_reorder_pics = reader.get_uvlc();
    ordering[i].vps_max_latency_increase_plus1 = reader.get_uvlc();
  }
  if (!vps_sub_layer_ordering_info_present_flag) {
    // The lower sub-layers take the single coded entry, so a lookup by sub-layer works whichever
    // way the flag was set.
    for (int i = 0; i < top; ++i) ordering[i] = ordering[top];
  }

  vps_max_layer_id = static_cast<uint8_t>(reader.get_bits(6));
  const int num_layer_sets_minus1 = reader.get_uvlc();
  // The error value is tested by itself and the range test comes before the + 1 and the
  // allocation, so neither works on a failed read.
  if (num_layer_sets_minus1 == kUvlcError || num_layer_sets_minus1 >= kMaxLayerSets) {
    errors.add_warning(kRefused, false);
    return kRefused;
  }
  vps_num_layer_sets = num_layer_sets_minus1 + 1;
  layer_id_included_flag.assign(vps_num_layer_sets, {});
  // Set 0 has no flags in the syntax and keeps an empty list. Every other set has one flag per
  // layer id from 0 to vps_max_layer_id, at most 64 of them.
  for (int i = 1; i < vps_num_layer_sets; ++i) {
    layer_id_included_flag[i].resize(vps_max_layer_id + 1);
    for (uint8_t& flag : layer_id_included_flag[i]) flag = static_cast<uint8_t>(reader.get_bits(1));
  }

  vps_timing_info_present_flag = static_cast<uint8_t>(reader.get_bits(1));
  if (vps_timing_info_present_flag) {
    vps_num_units_in_tick = reader.get_bits(32);
    vps_time_scale = reader.get_bits(32);
    vps_poc_proportional_to_timing_flag = static_cast<uint8_t>(reader.get_bits(1));
    if (vps_poc_proportional_to_timing_flag) {
      const int minus1 = reader.get_uvlc();
      // The error value is stored unchanged; adding 1 would turn it into something that no longer
      // compares equal to kUvlcError.
      vps_num_ticks_poc_diff_one = minus1 == kUvlcError ? kUvlcError : minus1 + 1;
    }
    vps_num_hrd_parameters = reader.get_uvlc();
    // H.265 bounds the count by the number of layer sets; it sizes a list.
    if (vps_num_hrd_parameters == kUvlcError || vps_num_hrd_parameters > vps_num_layer_sets) {
      errors.add_warning(kRefused, false);
      return kRefused;
    }
    // The list gets the full coded count, but only its first entry is read from the stream; the
    // others stay 0.
    hrd_layer_set_idx.assign(vps_num_hrd_parameters, 0);
    if (vps_num_hrd_parameters > 0) {
      // hrd_parameters() are not needed for decoding; reading stops here.
      hrd_layer_set_idx[0] = static_cast<uint16_t>(reader.get_uvlc());
      // The extension flag comes after the HRD data in the stream, so it is set to 0 here instead
      // of being read.
      vps_extension_flag = 0;
      return 0;
    }
  }
  vps_extension_flag = static_cast<uint8_t>(reader.get_bits(1));
  return 0;
}

int video_parameter_set::write(error_queue& errors, CABAC_encoder& out) const {
  if (vps_video_parameter_set_id >= 16) return kRefused;
  out.write_bits(vps_video_parameter_set_id, 4);
  // Writes both reserved bits as ones, the two bits that read skips.
  out.write_bits(3, 2);
  out.write_bits(vps_max_layers - 1, 6);
  if (vps_max_sub_layers >= 8) return kRefused;
  out.write_bits(vps_max_sub_layers - 1, 3);
  out.write_bit(vps_temporal_id_nesting_flag);
  out.write_bits(0xFFFF, 16);
  profile_tier_level_.write(out, vps_max_sub_layers);

  out.write_bit(vps_sub_layer_ordering_info_present_flag);
  const int top = vps_max_sub_layers - 1;
  // Uses the same start index as read: with the flag at 0 only ordering[top] goes out, and the
  // lower entries are not consulted.
  for (int i = vps_sub_layer_ordering_info_present_flag ? 0 : top; i <= top; ++i) {
    out.write_uvlc(ordering[i].vps_max_dec_pic_buffering_minus1);
    out.write_uvlc(ordering[i].vps_max_num_reorder_pics);
    out.write_uvlc(ordering[i].vps_max_latency_increase_plus1);
  }

  if (vps_num_layer_sets > kMaxLayerSets) {
    errors.add_warning(kRefused, false);
    return kRefused;
  }
  out.write_bits(vps_max_layer_id, 6);
  out.write_uvlc(vps_num_layer_sets - 1);
  for (int i = 1; i < vps_num_layer_sets; ++i) {
    for (int j = 0; j <= vps_max_layer_id; ++j) {
      // A set or layer id that the lists do not cover is written as 0. The number of flags then
      // always follows from vps_num_layer_sets and vps_max_layer_id, even when the lists are
      // shorter.
      const bool listed = i < static_cast<int>(layer_id_included_flag.size()) &&
                          j < static_cast<int>(layer_id_included_flag[i].size());
      out.write_bit(listed ? layer_id_included_flag[i][j] : 0);
    }
  }

  out.write_bit(vps_timing_info_present_flag);
  if (vps_timing_info_present_flag) {
    out.write_bits(vps_num_units_in_tick, 32);
    out.write_bits(vps_time_scale, 32);
    out.write_bit(vps_poc_proportional_to_timing_flag);
    // The field holds the value itself while the syntax carries it minus 1, undoing the + 1 made
    // in read.
    if (vps_poc_proportional_to_timing_flag) out.write_uvlc(vps_num_ticks_poc_diff_one - 1);
    out.write_uvlc(vps_num_hrd_parameters);
    if (vps_num_hrd_parameters > 0) {
      out.write_uvlc(hrd_layer_set_idx.empty() ? 0 : hrd_layer_set_idx[0]);
      return 0;
    }
  }
  out.write_bit(vps_extension_flag);
  return 0;
}

// Overwrites each field that write would use for a single-layer stream, so an object that was
// filled before can be reused. Only ordering[0] is set, which is enough because the top sub-layer
// is then 0.
void video_parameter_set::set_defaults(int profile_idc, int level_major, int level_minor) {
  vps_video_parameter_set_id = 0;
  vps_max_layers = 1;
  vps_max_sub_layers = 1;
  // H.265 requires this flag to be 1 when there is only one sub-layer.
  vps_temporal_id_nesting_flag = 1;
  profile_tier_level_.set_defaults(profile_idc, level_major, level_minor);
  vps_sub_layer_ordering_info_present_flag = 0;
  // In coded form: a buffer of two pictures (1 + 1), no reordering, and 0 for no latency limit.
  ordering[0] = vps_ordering_info{1, 0, 0};
  vps_max_layer_id = 0;
  vps_num_layer_sets = 1;
  layer_id_included_flag.assign(1, {});
  vps_timing_info_present_flag = 0;
  vps_num_units_in_tick = 0;
  vps_time_scale = 0;
  vps_poc_proportional_to_timing_flag = 0;
  vps_num_ticks_poc_diff_one = 0;
  vps_num_hrd_parameters = 0;
  hrd_layer_set_idx.clear();
  vps_extension_flag = 0;
}

}  // namespace vorlan::hevc
