/*
 * Reads, writes and initialises the profile, tier and level record. A general record comes first,
 * followed by presence flags for the lower sub-layers and then the data those flags announce.
 * Reading and writing walk the same layout, so a change to one has to be made in the other.
 */
#include "hevc/profile_tier_level.h"

#include "hevc/bit_reader.h"
#include "hevc/cabac_encoder.h"

namespace vorlan::hevc {

namespace {
constexpr int kReservedProfileBits = 44;  // general_reserved_zero_44bits
}

// Consumes 88 bits: 8 for space, tier and profile, 32 compatibility flags, 4 source and constraint
// flags and 44 reserved bits. The level is not part of it, as it has a presence flag of its own.
void profile_data::read_profile(bit_reader& reader) {
  profile_space = static_cast<uint8_t>(reader.get_bits(2));
  tier_flag = static_cast<uint8_t>(reader.get_bits(1));
  profile_idc = static_cast<int>(reader.get_bits(5));
  for (uint8_t& flag : profile_compatibility_flag) flag = static_cast<uint8_t>(reader.get_bits(1));
  progressive_source_flag = static_cast<uint8_t>(reader.get_bits(1));
  interlaced_source_flag = static_cast<uint8_t>(reader.get_bits(1));
  non_packed_constraint_flag = static_cast<uint8_t>(reader.get_bits(1));
  frame_only_constraint_flag = static_cast<uint8_t>(reader.get_bits(1));
  reader.skip_bits(kReservedProfileBits);
}

void profile_data::write_profile(CABAC_encoder& out) const {
  out.write_bits(profile_space, 2);
  out.write_bit(tier_flag);
  out.write_bits(profile_idc, 5);
  for (uint8_t flag : profile_compatibility_flag) out.write_bit(flag);
  out.write_bit(progressive_source_flag);
  out.write_bit(interlaced_source_flag);
  out.write_bit(non_packed_constraint_flag);
  out.write_bit(frame_only_constraint_flag);
  out.skip_bits(kReservedProfileBits);
}

// max_sub_layers - 1 must not exceed the 8 entries of sub_layer. A sub-layer whose flags are 0
// keeps the profile and level values it had before.
void profile_tier_level::read(bit_reader& reader, int max_sub_layers) {
  general.profile_present_flag = 1;
  general.level_present_flag = 1;
  general.read_profile(reader);
  general.level_idc = static_cast<int>(reader.get_bits(8));

  // The flags of all sub-layers precede the data of any, hence two separate loops.
  for (int i = 0; i < max_sub_layers - 1; ++i) {
    sub_layer[i].profile_present_flag = static_cast<uint8_t>(reader.get_bits(1));
    sub_layer[i].level_present_flag = static_cast<uint8_t>(reader.get_bits(1));
  }
  if (max_sub_layers > 1) {
    // Pads the flags to eight pairs, 16 bits in total. With three sub-layers two pairs are coded
    // and six skipped; with one there are neither flags nor padding.
    for (int i = max_sub_layers - 1; i < 8; ++i) reader.skip_bits(2);  // reserved_zero_2bits
  }
  for (int i = 0; i < max_sub_layers - 1; ++i) {
    if (sub_layer[i].profile_present_flag) sub_layer[i].read_profile(reader);
    if (sub_layer[i].level_present_flag) sub_layer[i].level_idc = static_cast<int>(reader.get_bits(8));
  }
}

void profile_tier_level::write(CABAC_encoder& out, int max_sub_layers) const {
  // The general record has no presence flags in the bitstream, so its profile and level go out
  // unconditionally.
  general.write_profile(out);
  out.write_bits(general.level_idc, 8);

  for (int i = 0; i < max_sub_layers - 1; ++i) {
    out.write_bit(sub_layer[i].profile_present_flag);
    out.write_bit(sub_layer[i].level_present_flag);
  }
  if (max_sub_layers > 1) {
    for (int i = max_sub_layers - 1; i < 8; ++i) out.skip_bits(2);
  }
  for (int i = 0; i < max_sub_layers - 1; ++i) {
    if (sub_layer[i].profile_present_flag) sub_layer[i].write_profile(out);
    if (sub_layer[i].level_present_flag) out.write_bits(sub_layer[i].level_idc, 8);
  }
}

// Resets the general record only; the sub_layer entries keep their contents.
void profile_tier_level::set_defaults(int profile_idc, int level_major, int level_minor) {
  general = profile_data{};
  general.profile_present_flag = 1;
  general.profile_idc = profile_idc;
  if (profile_idc == 1) general.profile_compatibility_flag[1] = 1;
  // A Main stream is a Main 10 stream too (H.265 A.3.2).
  if (profile_idc == 1 || profile_idc == 2) general.profile_compatibility_flag[2] = 1;
  general.level_present_flag = 1;
  // Level 4.1 becomes 30 * 4 + 3 * 1 = 123.
  general.level_idc = 30 * level_major + 3 * level_minor;
}

}  // namespace vorlan::hevc
