// pic_parameter_set_rbsp() of H.265 7.3.2.3 with the tile layout and the
// address tables derived from it and its SPS (6.5.1, 6.5.2).
#ifndef VORLAN_HEVC_PPS_H
#define VORLAN_HEVC_PPS_H

#include <cstdint>
#include <vector>

#include "hevc/range_extension.h"
#include "hevc/scaling_list.h"
#include "hevc/shared_table.h"

namespace vorlan::hevc {

class CABAC_encoder;
class error_queue;
struct bit_reader;
struct seq_parameter_set;

struct pic_parameter_set {
  static constexpr int kMaxTileColumns = 10;
  static constexpr int kMaxTileRows = 10;
  static constexpr int kMaxPpsId = 63;

  uint8_t pps_read = 0;  // 1 once read or written successfully
  uint8_t pps_pic_parameter_set_id = 0;
  uint8_t pps_seq_parameter_set_id = 0;
  uint8_t dependent_slice_segments_enabled_flag = 0;
  uint8_t sign_data_hiding_enabled_flag = 0;
  uint8_t cabac_init_present_flag = 0;
  uint8_t num_ref_idx_l0_default_active = 0;
  uint8_t num_ref_idx_l1_default_active = 0;
  int pic_init_qp = 0;
  uint8_t constrained_intra_pred_flag = 0;
  uint8_t transform_skip_enabled_flag = 0;
  uint8_t cu_qp_delta_enabled_flag = 0;
  int diff_cu_qp_delta_depth = 0;
  int pps_cb_qp_offset = 0;
  int pps_cr_qp_offset = 0;
  uint8_t pps_slice_chroma_qp_offsets_present_flag = 0;
  uint8_t weighted_pred_flag = 0;
  uint8_t weighted_bipred_flag = 0;
  uint8_t output_flag_present_flag = 0;
  uint8_t transquant_bypass_enabled_flag = 0;
  uint8_t entropy_coding_sync_enabled_flag = 0;
  uint8_t tiles_enabled_flag = 0;
  int num_tile_columns = 1;
  int num_tile_rows = 1;
  uint8_t uniform_spacing_flag = 1;
  uint8_t loop_filter_across_tiles_enabled_flag = 0;
  uint8_t pps_loop_filter_across_slices_enabled_flag = 0;
  uint8_t deblocking_filter_control_present_flag = 0;
  uint8_t deblocking_filter_override_enabled_flag = 0;
  uint8_t pps_deblocking_filter_disabled_flag = 0;
  int beta_offset = 0;  // 2 * pps_beta_offset_div2
  int tc_offset = 0;    // 2 * pps_tc_offset_div2
  uint8_t pps_scaling_list_data_present_flag = 0;
  scaling_list scaling_list_;
  uint8_t lists_modification_present_flag = 0;
  int log2_parallel_merge_level = 2;
  uint8_t num_extra_slice_header_bits = 0;
  uint8_t slice_segment_header_extension_present_flag = 0;
  uint8_t pps_extension_flag = 0;  // pps_extension_present_flag
  uint8_t pps_range_extension_flag = 0;
  uint8_t pps_scc_extension_flag = 0;
  pps_range_extension range_extension;

  // Derived by compute_derived_values.
  int Log2MinCuQpDeltaSize = 0;
  int colWidth[kMaxTileColumns] = {};
  int rowHeight[kMaxTileRows] = {};
  int colBd[kMaxTileColumns + 1] = {};
  int rowBd[kMaxTileRows + 1] = {};
  // Shared by the copies of the set that pictures keep; never written after
  // they are derived.
  shared_table<int> CtbAddrRsToTs;
  shared_table<int> CtbAddrTsToRs;
  shared_table<int> TileId;    // indexed by tile-scan address
  shared_table<int> TileIdRs;  // indexed by raster address
  shared_table<int> MinTbAddrZs;
  // The SPS values the tables were derived from; a PPS used with a replaced
  // SPS must be derived again before it serves a picture.
  int derived_width_in_ctbs = 0;
  int derived_height_in_ctbs = 0;
  int derived_ctb_log2 = 0;
  int derived_min_tb_log2 = 0;

  // sps_table: the decoder's 16 sets, indexed by id. False with a warning
  // queued when refused.
  bool read(error_queue& errors, bit_reader& reader, const seq_parameter_set* sps_table);
  bool write(error_queue& errors, CABAC_encoder& out, const seq_parameter_set& sps);
  void set_defaults(int unused = 0);
  // False when the tile layout does not fit the SPS's picture (nothing derived).
  bool compute_derived_values(const seq_parameter_set& sps);
  bool is_derived_for(const seq_parameter_set& sps) const;
  bool is_tile_start(int ctb_x, int ctb_y) const;
};

}  // namespace vorlan::hevc

#endif
