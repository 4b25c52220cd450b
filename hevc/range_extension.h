// The range extensions of the SPS and PPS (H.265 7.3.2.2.2, 7.3.2.3.2): coding
// tools beyond version 1 that this decoder does not implement. They are read
// so that a parameter set that turns one on is refused rather than decoded
// wrong.
#ifndef VORLAN_HEVC_RANGE_EXTENSION_H
#define VORLAN_HEVC_RANGE_EXTENSION_H

#include <cstdint>

namespace vorlan::hevc {

struct bit_reader;

struct sps_range_extension {
  uint8_t transform_skip_rotation_enabled_flag = 0;
  uint8_t transform_skip_context_enabled_flag = 0;
  uint8_t implicit_rdpcm_enabled_flag = 0;
  uint8_t explicit_rdpcm_enabled_flag = 0;
  uint8_t extended_precision_processing_flag = 0;
  uint8_t intra_smoothing_disabled_flag = 0;
  uint8_t high_precision_offsets_enabled_flag = 0;
  uint8_t persistent_rice_adaptation_enabled_flag = 0;
  uint8_t cabac_bypass_alignment_enabled_flag = 0;

  void read(bit_reader& reader);
  // High-precision weighted prediction offsets are the same as version 1's
  // at 8 bits (7.4.3.2.2), the only depth decoded; every other tool changes
  // the decoded samples.
  bool uses_unsupported_tool() const;
};

struct pps_range_extension {
  int log2_max_transform_skip_block_size = 2;
  uint8_t cross_component_prediction_enabled_flag = 0;
  uint8_t chroma_qp_offset_list_enabled_flag = 0;
  int log2_sao_offset_scale_luma = 0;
  int log2_sao_offset_scale_chroma = 0;

  // False when a value cannot be decoded or is out of H.265's range.
  bool read(bit_reader& reader, bool transform_skip_enabled_flag);
  bool uses_unsupported_tool() const;
};

}  // namespace vorlan::hevc

#endif
