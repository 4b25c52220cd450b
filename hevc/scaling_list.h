// Scaling factors of an SPS or PPS (H.265 7.3.4, 7.4.5).
#ifndef VORLAN_HEVC_SCALING_LIST_H
#define VORLAN_HEVC_SCALING_LIST_H

#include <cstdint>

namespace vorlan::hevc {

struct bit_reader;
struct seq_parameter_set;

// ScalingFactor in raster order within each matrix (y * size + x); entry 0 of
// the 16x16 and 32x32 matrices holds the DC value.
struct scaling_list {
  uint8_t ScalingFactor4x4[6][16] = {};
  uint8_t ScalingFactor8x8[6][64] = {};
  uint8_t ScalingFactor16x16[6][256] = {};
  uint8_t ScalingFactor32x32[2][1024] = {};  // matrixId 0 intra, 1 inter
};

// scaling_list_data(); 0, or 8 for a value out of range.
int read_scaling_list(bit_reader& reader, const seq_parameter_set& sps, scaling_list* list,
                      bool for_pps);
// The default lists of H.265 Tables 7-5 and 7-6.
void set_default_scaling_list(scaling_list* list);

}  // namespace vorlan::hevc

#endif
