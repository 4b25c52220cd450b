// One NAL unit without start code and emulation prevention bytes, its
// two-byte header and the NAL unit type classes of H.265 Table 7-1.
#ifndef VORLAN_HEVC_NAL_H
#define VORLAN_HEVC_NAL_H

#include <cstdint>
#include <memory>
#include <vector>

namespace vorlan::hevc {

class CABAC_encoder;
struct bit_reader;

struct nal_unit {
  std::unique_ptr<uint8_t[]> data;  // the first two bytes are the NAL unit header
  int size = 0;
  int capacity = 0;
  int64_t pts = 0;
  void* user_data = nullptr;
  // Position each removed emulation prevention byte had in the unit as it
  // arrived (counted from the first header byte), increasing.
  std::vector<int> removed_positions;

  nal_unit() { removed_positions.reserve(16); }

  // Grows the buffer to at least min_capacity bytes, keeping its content.
  // False when memory cannot be obtained (the unit is unchanged).
  bool reserve(int min_capacity);
  // Removes every 00 00 03 emulation prevention byte in place (H.265 7.4.2).
  void remove_emulation_prevention();
  // Removed bytes at or before `position` of the slice data that follows a
  // header of `header_length` unescaped bytes, `position` counting the data's
  // bytes as they arrived; bytes removed inside the header do not count.
  int removed_bytes_before(int position, int header_length) const;
};

struct nal_header {
  uint8_t nal_unit_type = 0;
  uint8_t nuh_layer_id = 0;
  uint8_t nuh_temporal_id = 0;  // nuh_temporal_id_plus1 - 1; 255 when that was coded 0

  void read(bit_reader& reader);
  void write(CABAC_encoder& out) const;
};

enum nal_unit_type_value : uint8_t {
  NAL_TRAIL_N = 0, NAL_TRAIL_R = 1, NAL_TSA_N = 2, NAL_TSA_R = 3, NAL_STSA_N = 4, NAL_STSA_R = 5,
  NAL_RADL_N = 6, NAL_RADL_R = 7, NAL_RASL_N = 8, NAL_RASL_R = 9,
  NAL_BLA_W_LP = 16, NAL_BLA_W_RADL = 17, NAL_BLA_N_LP = 18, NAL_IDR_W_RADL = 19,
  NAL_IDR_N_LP = 20, NAL_CRA_NUT = 21,
  NAL_VPS = 32, NAL_SPS = 33, NAL_PPS = 34, NAL_AUD = 35, NAL_EOS = 36, NAL_EOB = 37,
  NAL_FD = 38, NAL_PREFIX_SEI = 39, NAL_SUFFIX_SEI = 40,
};

inline bool is_bla(int type) { return type >= 16 && type <= 18; }
inline bool is_idr(int type) { return type == 19 || type == 20; }
inline bool is_irap(int type) { return type >= 16 && type <= 23; }
inline bool is_radl(int type) { return type == 6 || type == 7; }
inline bool is_rasl(int type) { return type == 8 || type == 9; }
inline bool is_sublayer_reference(int type) {
  return (type <= 15 && (type & 1)) || (type >= 16 && type <= 23);
}

// What a NAL unit that follows a slice segment says about that segment's
// picture (H.265 7.4.2.4.4): a new access unit or picture starts with it, the
// unit is another segment of the same picture, it may sit in the middle of an
// access unit (suffix SEI, filler data, reserved and unspecified types), or
// too few of its bytes have arrived to tell.
enum class picture_boundary { new_picture, same_picture, neither, unknown };

// data and size: the unit's first bytes without emulation prevention.
picture_boundary picture_boundary_of(const uint8_t* data, int size);

}  // namespace vorlan::hevc

#endif
