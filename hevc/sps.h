// seq_parameter_set_rbsp() of H.265 7.3.2.2 with the values derived from it.
#ifndef VORLAN_HEVC_SPS_H
#define VORLAN_HEVC_SPS_H

#include <cstdint>
#include <vector>

#include "hevc/profile_tier_level.h"
#include "hevc/range_extension.h"
#include "hevc/ref_pic_set.h"
#include "hevc/scaling_list.h"

namespace vorlan::hevc {

class CABAC_encoder;
class error_queue;
struct bit_reader;

// Coded fields come first, the values derived from them last. The derived ones are stored, not
// worked out on access, so a change to a coded field does not reach them by itself.
struct seq_parameter_set {
  static constexpr int kMaxSpsId = 15;  // the decoder's table holds 16 sets
  // Sizes the per-sub-layer arrays below, whose valid indices are thus 0 to 6.
  static constexpr int kMaxSubLayers = 7;
  static constexpr int kMaxShortTermRefPicSets = 64;
  static constexpr int kMaxLongTermRefPicsSps = 32;

  uint8_t sps_read = 0;  // 1 once read successfully
  uint8_t sps_video_parameter_set_id = 0;
  int8_t sps_max_sub_layers = 0;
  uint8_t sps_temporal_id_nesting_flag = 0;
  profile_tier_level profile_tier_level_;

  int seq_parameter_set_id = 0;
  int chroma_format_idc = 0;
  uint8_t separate_colour_plane_flag = 0;
  int pic_width_in_luma_samples = 0;
  int pic_height_in_luma_samples = 0;
  uint8_t conformance_window_flag = 0;
  // Each unit is SubWidthC luma columns or SubHeightC luma rows. In 4:2:0, where both are 2, a
  // bottom offset of 4 crops 8 rows and turns 1088 coded rows into 1080.
  int conf_win_left_offset = 0;  // in chroma sample units, as coded
  int conf_win_right_offset = 0;
  int conf_win_top_offset = 0;
  int conf_win_bottom_offset = 0;
  int bit_depth_luma = 0;
  int bit_depth_chroma = 0;
  int log2_max_pic_order_cnt_lsb = 0;

  // When 0, the bitstream carries the three values below once, for the highest sub-layer, and they
  // hold for the lower ones too.
  uint8_t sps_sub_layer_ordering_info_present_flag = 0;
  int sps_max_dec_pic_buffering[kMaxSubLayers] = {};  // a count: the coded minus-1 value + 1
  int sps_max_num_reorder_pics[kMaxSubLayers] = {};
  int sps_max_latency_increase_plus1[kMaxSubLayers] = {};

  int log2_min_luma_coding_block_size = 0;
  int log2_diff_max_min_luma_coding_block_size = 0;
  int log2_min_transform_block_size = 0;
  int log2_diff_max_min_transform_block_size = 0;
  int max_transform_hierarchy_depth_inter = 0;
  int max_transform_hierarchy_depth_intra = 0;

  uint8_t scaling_list_enabled_flag = 0;
  // Matters only while scaling_list_enabled_flag is 1; a 0 here then stands for the standard's
  // default lists, not for flat scaling.
  uint8_t sps_scaling_list_data_present_flag = 0;
  scaling_list scaling_list_;

  uint8_t amp_enabled_flag = 0;
  uint8_t sample_adaptive_offset_enabled_flag = 0;
  uint8_t pcm_enabled_flag = 0;
  uint8_t pcm_sample_bit_depth_luma = 0;
  uint8_t pcm_sample_bit_depth_chroma = 0;
  int log2_min_pcm_luma_coding_block_size = 0;
  int log2_diff_max_min_pcm_luma_coding_block_size = 0;
  uint8_t pcm_loop_filter_disabled_flag = 0;

  std::vector<ref_pic_set> ref_pic_sets;  // num_short_term_ref_pic_sets entries

  uint8_t long_term_ref_pics_present_flag = 0;
  int num_long_term_ref_pics_sps = 0;
  int lt_ref_pic_poc_lsb_sps[kMaxLongTermRefPicsSps] = {};
  uint8_t used_by_curr_pic_lt_sps_flag[kMaxLongTermRefPicsSps] = {};

  uint8_t sps_temporal_mvp_enabled_flag = 0;
  uint8_t strong_intra_smoothing_enabled_flag = 0;
  uint8_t vui_parameters_present_flag = 0;
  uint8_t sps_extension_present_flag = 0;
  uint8_t sps_range_extension_flag = 0;
  uint8_t sps_scc_extension_flag = 0;
  sps_range_extension range_extension;

  // Derived values (H.265 7.4.3.2).
  int ChromaArrayType = 0;
  // Reorder count plus sps_max_latency_increase_plus1 minus 1: 2 and 3 give 4. A coded 0 means no
  // latency limit, so the entry has no meaning then.
  int SpsMaxLatencyPictures[kMaxSubLayers] = {};
  // Each offset is 6 per bit above 8, so 10-bit samples give 12.
  int BitDepthY = 0, QpBdOffsetY = 0, BitDepthC = 0, QpBdOffsetC = 0;
  int SubWidthC = 0, SubHeightC = 0;
  int MaxPicOrderCntLsb = 0;
  // CtbLog2SizeY adds the coded difference to the minimum: 3 and 3 give 6, a CTB of 64 samples.
  int MinCbLog2SizeY = 0, CtbLog2SizeY = 0, MinCbSizeY = 0, CtbSizeY = 0;
  // Counts in CTBs round up: 720 rows make 90 blocks of 8 but 12 CTBs of 64, the last only 16 rows
  // high.
  int PicWidthInMinCbsY = 0, PicWidthInCtbsY = 0, PicHeightInMinCbsY = 0, PicHeightInCtbsY = 0;
  int PicSizeInMinCbsY = 0, PicSizeInCtbsY = 0, PicSizeInSamplesY = 0;
  int CtbWidthC = 0, CtbHeightC = 0;
  int PicWidthInTbsY = 0, PicHeightInTbsY = 0, PicSizeInTbsY = 0;
  int Log2MinTrafoSize = 0, Log2MaxTrafoSize = 0;
  int Log2MinPuSize = 0, PicWidthInMinPus = 0, PicHeightInMinPus = 0;
  int Log2MinIpcmCbSizeY = 0, Log2MaxIpcmCbSizeY = 0;

  int num_short_term_ref_pic_sets() const { return static_cast<int>(ref_pic_sets.size()); }

  // 0, 8 or 1005.
  int read(error_queue& errors, bit_reader& reader);
  int write(error_queue& errors, CABAC_encoder& out) const;
  void set_defaults(int unused = 0);
  void set_cb_log2_size_range(int log2_min, int log2_max);
  void set_tb_log2_size_range(int log2_min, int log2_max);
  void set_resolution(int width, int height);
  void compute_derived_values();
};

}  // namespace vorlan::hevc

#endif
