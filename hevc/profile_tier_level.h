// profile_tier_level() of H.265 7.3.3, shared by the VPS and the SPS.
#ifndef VORLAN_HEVC_PROFILE_TIER_LEVEL_H
#define VORLAN_HEVC_PROFILE_TIER_LEVEL_H

#include <cstdint>

namespace vorlan::hevc {

class CABAC_encoder;
struct bit_reader;

struct profile_data {
  uint8_t profile_present_flag = 0;  // always 1 for the general record
  uint8_t profile_space = 0;
  uint8_t tier_flag = 0;
  int profile_idc = 0;
  uint8_t profile_compatibility_flag[32] = {};
  uint8_t progressive_source_flag = 0;
  uint8_t interlaced_source_flag = 0;
  uint8_t non_packed_constraint_flag = 0;
  uint8_t frame_only_constraint_flag = 0;
  uint8_t level_present_flag = 0;  // always 1 for the general record
  int level_idc = 0;               // 30 times the level number

  void read_profile(bit_reader& reader);
  void write_profile(CABAC_encoder& out) const;
};

struct profile_tier_level {
  profile_data general;
  profile_data sub_layer[8];  // entry i serves sub-layer i below max_sub_layers - 1

  void read(bit_reader& reader, int max_sub_layers);
  void write(CABAC_encoder& out, int max_sub_layers) const;
  void set_defaults(int profile_idc, int level_major, int level_minor);
};

}  // namespace vorlan::hevc

#endif
