// video_parameter_set_rbsp() of H.265 7.3.2.1. The decoder uses only the
// sub-layer count and the reorder count of the top sub-layer.
#ifndef VORLAN_HEVC_VPS_H
#define VORLAN_HEVC_VPS_H

#include <cstdint>
#include <vector>

#include "hevc/profile_tier_level.h"

namespace vorlan::hevc {

class CABAC_encoder;
class error_queue;
struct bit_reader;

struct vps_ordering_info {
  // As coded: the minus-1 form of the buffer size is kept.
  int vps_max_dec_pic_buffering_minus1 = 0;
  int vps_max_num_reorder_pics = 0;
  int vps_max_latency_increase_plus1 = 0;
};

struct video_parameter_set {
  int vps_video_parameter_set_id = 0;
  int vps_max_layers = 0;
  int vps_max_sub_layers = 0;
  int vps_temporal_id_nesting_flag = 0;
  profile_tier_level profile_tier_level_;
  int vps_sub_layer_ordering_info_present_flag = 0;
  vps_ordering_info ordering[8];
  uint8_t vps_max_layer_id = 0;
  int vps_num_layer_sets = 0;
  std::vector<std::vector<uint8_t>> layer_id_included_flag;
  uint8_t vps_timing_info_present_flag = 0;
  uint32_t vps_num_units_in_tick = 0;
  uint32_t vps_time_scale = 0;
  uint8_t vps_poc_proportional_to_timing_flag = 0;
  int vps_num_ticks_poc_diff_one = 0;
  int vps_num_hrd_parameters = 0;
  std::vector<uint16_t> hrd_layer_set_idx;
  uint8_t vps_extension_flag = 0;

  // 0, or 8 for a refused VPS.
  int read(error_queue& errors, bit_reader& reader);
  int write(error_queue& errors, CABAC_encoder& out) const;
  void set_defaults(int profile_idc, int level_major, int level_minor);
};

}  // namespace vorlan::hevc

#endif
