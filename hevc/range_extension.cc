/*
 * Parses the range extension fields of a parameter set and then tells whether they ask for a tool
 * the decoder lacks. The check only looks at stored fields, so read must run first; defaults stand
 * for every tool being off. The SPS part is nine single bits and reports no failure, while the PPS
 * part holds variable-length values and stops at the first one that is out of range.
 */
#include "hevc/range_extension.h"

#include "hevc/bit_reader.h"

namespace vorlan::hevc {

namespace {

// Ranges of H.265 7.4.3.3.2.
constexpr int kMaxLog2TransformSkipSizeMinus2 = 3;  // transform skip up to 32x32
constexpr int kMaxChromaQpOffsetListLen = 6;
// A loose upper bound for values whose size does not matter here: the depth is discarded, and a
// nonzero SAO scale is refused whatever it is.
constexpr int kAny = 1 << 21;

}  // namespace

void sps_range_extension::read(bit_reader& reader) {
  // Listed in bitstream order, which the loop below relies on to put each bit in its own flag.
  uint8_t* const flags[] = {&transform_skip_rotation_enabled_flag, &transform_skip_context_enabled_flag,
                            &implicit_rdpcm_enabled_flag,          &explicit_rdpcm_enabled_flag,
                            &extended_precision_processing_flag,   &intra_smoothing_disabled_flag,
                            &high_precision_offsets_enabled_flag,  &persistent_rice_adaptation_enabled_flag,
                            &cabac_bypass_alignment_enabled_flag};
  for (uint8_t* flag : flags) *flag = static_cast<uint8_t>(reader.get_bits(1));
}

bool sps_range_extension::uses_unsupported_tool() const {
  return transform_skip_rotation_enabled_flag || transform_skip_context_enabled_flag ||
         implicit_rdpcm_enabled_flag || explicit_rdpcm_enabled_flag || extended_precision_processing_flag ||
         intra_smoothing_disabled_flag || persistent_rice_adaptation_enabled_flag ||
         cabac_bypass_alignment_enabled_flag;
}

bool pps_range_extension::read(bit_reader& reader, bool transform_skip_enabled_flag) {
  int value = 0;
  if (transform_skip_enabled_flag) {
    if (!read_ue(reader, kMaxLog2TransformSkipSizeMinus2, &value)) return false;
    // Coded values 0 to 3 give 2 to 5, that is 4x4 to 32x32. Without transform skip the default of
    // 2 stays.
    log2_max_transform_skip_block_size = value + 2;
  }
  cross_component_prediction_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  chroma_qp_offset_list_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  if (chroma_qp_offset_list_enabled_flag) {
    int list_len_minus1 = 0;
    if (!read_ue(reader, kAny, &value) ||  // diff_cu_chroma_qp_offset_depth
        !read_ue(reader, kMaxChromaQpOffsetListLen - 1, &list_len_minus1))
      return false;
    // The offsets are dropped, but all one to six pairs must be consumed to reach the SAO fields
    // behind them.
    for (int i = 0; i <= list_len_minus1; ++i)  // cb_qp_offset_list, cr_qp_offset_list
      if (!read_se(reader, -12, 12, &value) || !read_se(reader, -12, 12, &value)) return false;
  }
  return read_ue(reader, kAny, &log2_sao_offset_scale_luma) && read_ue(reader, kAny, &log2_sao_offset_scale_chroma);
}

bool pps_range_extension::uses_unsupported_tool() const {
  // The neutral size is 2, not 0, as version 1 already allows transform skip on 4x4 blocks.
  return log2_max_transform_skip_block_size != 2 || cross_component_prediction_enabled_flag ||
         chroma_qp_offset_list_enabled_flag || log2_sao_offset_scale_luma != 0 || log2_sao_offset_scale_chroma != 0;
}

}  // namespace vorlan::hevc
