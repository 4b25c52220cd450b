/*
 * Parses and writes picture parameter sets and derives the tile layout and CTB address tables that
 * go with them. Reading takes the fields in bitstream order, looks up the referenced SPS part way
 * through because later ranges depend on it, and ends by deriving the tables; pps_read becomes 1
 * only after that succeeds. The derived tables depend on the SPS's picture and block sizes, which
 * are stored beside them so that a later SPS can be compared. Refusals go through one helper that
 * queues a warning and yields false.
 */
#include "hevc/pps.h"

#include "hevc/bit_reader.h"
#include "hevc/cabac_encoder.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/sps.h"

#include <utility>
#include <vector>

namespace vorlan::hevc {

namespace {

constexpr int kMaxNumRefIdxActive = 15;

// Returns false so that a caller can queue the warning and leave in a single return statement.
bool refuse(error_queue& errors, int warning) {
  errors.add_warning(warning, false);
  return false;
}

}  // namespace

// The SPS must have been read before the PPS that names it. Fields parsed before a refusal keep
// their new values, so pps_read, cleared first, is what tells a usable set from a half-filled one.
bool pic_parameter_set::read(error_queue& errors, bit_reader& reader,
                             const seq_parameter_set* sps_table) {
  constexpr int kInvalid = HEVC_WARNING_PPS_HEADER_INVALID;
  pps_read = 0;
  int value = 0;
  if (!read_ue(reader, kMaxPpsId, &value)) return refuse(errors, HEVC_WARNING_NONEXISTING_PPS_REFERENCED);
  pps_pic_parameter_set_id = static_cast<uint8_t>(value);
  if (!read_ue(reader, seq_parameter_set::kMaxSpsId, &value)) {
    return refuse(errors, HEVC_WARNING_NONEXISTING_SPS_REFERENCED);
  }
  pps_seq_parameter_set_id = static_cast<uint8_t>(value);

  dependent_slice_segments_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  output_flag_present_flag = static_cast<uint8_t>(reader.get_bits(1));
  num_extra_slice_header_bits = static_cast<uint8_t>(reader.get_bits(3));
  sign_data_hiding_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  cabac_init_present_flag = static_cast<uint8_t>(reader.get_bits(1));

  // num_ref_idx_lX_default_active_minus1 in 0..14 (7.4.3.3).
  if (!read_ue(reader, kMaxNumRefIdxActive - 1, &value)) return refuse(errors, kInvalid);
  // The bitstream holds the count minus one, so coded 0..14 becomes 1..15 here; write subtracts
  // the one again.
  num_ref_idx_l0_default_active = static_cast<uint8_t>(value + 1);
  if (!read_ue(reader, kMaxNumRefIdxActive - 1, &value)) return refuse(errors, kInvalid);
  num_ref_idx_l1_default_active = static_cast<uint8_t>(value + 1);

  // read_ue has already limited the id to kMaxSpsId, which keeps this index inside the table. From
  // here on the SPS supplies the limits for several fields, so this check has to come before them.
  const seq_parameter_set& sps = sps_table[pps_seq_parameter_set_id];
  if (!sps.sps_read) return refuse(errors, HEVC_WARNING_NONEXISTING_SPS_REFERENCED);

  // The QP values index the quantisation tables: keep them in H.265's ranges.
  int init_qp_minus26 = 0;
  // The lower bound widens with luma bit depth. With QpBdOffsetY 0 pic_init_qp lies in 0..51; with
  // an offset of 12 it may go down to -12.
  if (!read_se(reader, -(26 + sps.QpBdOffsetY), 25, &init_qp_minus26)) return refuse(errors, kInvalid);
  pic_init_qp = init_qp_minus26 + 26;

  constrained_intra_pred_flag = static_cast<uint8_t>(reader.get_bits(1));
  transform_skip_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  cu_qp_delta_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  // Cleared because the field is coded only when the flag is set, and the object may hold a value
  // from an earlier read. Zero makes the quantisation group as large as the CTB.
  diff_cu_qp_delta_depth = 0;
  if (cu_qp_delta_enabled_flag &&
      !read_ue(reader, sps.log2_diff_max_min_luma_coding_block_size, &diff_cu_qp_delta_depth)) {
    return refuse(errors, kInvalid);
  }
  if (!read_se(reader, -12, 12, &pps_cb_qp_offset) || !read_se(reader, -12, 12, &pps_cr_qp_offset)) {
    return refuse(errors, kInvalid);
  }

  pps_slice_chroma_qp_offsets_present_flag = static_cast<uint8_t>(reader.get_bits(1));
  weighted_pred_flag = static_cast<uint8_t>(reader.get_bits(1));
  weighted_bipred_flag = static_cast<uint8_t>(reader.get_bits(1));
  transquant_bypass_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  tiles_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  entropy_coding_sync_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));

  // A picture without tiles is treated as one tile covering everything. compute_derived_values
  // relies on these values and needs no separate path for that case.
  num_tile_columns = num_tile_rows = 1;
  uniform_spacing_flag = 1;
  loop_filter_across_tiles_enabled_flag = 0;
  if (tiles_enabled_flag) {
    int columns_minus1 = 0, rows_minus1 = 0;
    if (!read_ue(reader, kMaxTileColumns - 1, &columns_minus1) ||
        !read_ue(reader, kMaxTileRows - 1, &rows_minus1)) {
      return refuse(errors, kInvalid);
    }
    num_tile_columns = columns_minus1 + 1;
    num_tile_rows = rows_minus1 + 1;
    uniform_spacing_flag = static_cast<uint8_t>(reader.get_bits(1));
    if (!uniform_spacing_flag) {
      // The last column's width is not coded; compute_derived_values gives it what the others
      // leave. Each width is range checked here, but whether their sum fits the picture is checked
      // only there.
      for (int i = 0; i < num_tile_columns - 1; ++i) {
        if (!read_ue(reader, sps.PicWidthInCtbsY - 1, &value)) return refuse(errors, kInvalid);
        colWidth[i] = value + 1;
      }
      for (int j = 0; j < num_tile_rows - 1; ++j) {
        if (!read_ue(reader, sps.PicHeightInCtbsY - 1, &value)) return refuse(errors, kInvalid);
        rowHeight[j] = value + 1;
      }
    }
    loop_filter_across_tiles_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  }

  // Both offsets stay 0 when the control fields are absent or deblocking is disabled, since
  // neither case codes them.
  beta_offset = tc_offset = 0;
  pps_loop_filter_across_slices_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  deblocking_filter_control_present_flag = static_cast<uint8_t>(reader.get_bits(1));
  deblocking_filter_override_enabled_flag = pps_deblocking_filter_disabled_flag = 0;
  if (deblocking_filter_control_present_flag) {
    deblocking_filter_override_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
    pps_deblocking_filter_disabled_flag = static_cast<uint8_t>(reader.get_bits(1));
    if (!pps_deblocking_filter_disabled_flag) {
      int beta_div2 = 0, tc_div2 = 0;
      if (!read_se(reader, -6, 6, &beta_div2) || !read_se(reader, -6, 6, &tc_div2)) {
        return refuse(errors, kInvalid);
      }
      // The bitstream codes half the offset, so -6..6 becomes an even value in -12..12; write
      // halves it again.
      beta_offset = 2 * beta_div2;
      tc_offset = 2 * tc_div2;
    }
  }

  pps_scaling_list_data_present_flag = static_cast<uint8_t>(reader.get_bits(1));
  if (pps_scaling_list_data_present_flag) {
    // A PPS may carry its own lists only if its SPS enables scaling lists.
    if (!sps.scaling_list_enabled_flag) return refuse(errors, kInvalid);
    const int status = read_scaling_list(reader, sps, &scaling_list_, true);
    if (status != 0) return refuse(errors, status);
  } else {
    // Without lists of its own the PPS takes a copy of the SPS's, so users of the PPS can read
    // scaling_list_ in either case.
    scaling_list_ = sps.scaling_list_;
  }

  lists_modification_present_flag = static_cast<uint8_t>(reader.get_bits(1));
  // Coded minus 2 and bounded by the CTB size. With 64x64 CTBs (log2 of 6) the coded value is 0..4
  // and the level 2..6.
  if (!read_ue(reader, sps.CtbLog2SizeY - 2, &value)) return refuse(errors, kInvalid);
  log2_parallel_merge_level = value + 2;
  slice_segment_header_extension_present_flag = static_cast<uint8_t>(reader.get_bits(1));
  pps_extension_flag = static_cast<uint8_t>(reader.get_bits(1));
  pps_range_extension_flag = pps_scc_extension_flag = 0;
  // Reset first, so that a set without the extension does not inherit tools from an earlier read
  // into the same object.
  range_extension = pps_range_extension{};
  if (pps_extension_flag) {
    pps_range_extension_flag = static_cast<uint8_t>(reader.get_bits(1));
    reader.skip_bits(2);  // pps_multilayer_extension_flag, pps_3d_extension_flag: other layers only
    pps_scc_extension_flag = static_cast<uint8_t>(reader.get_bits(1));
    reader.skip_bits(4);  // pps_extension_4bits
    if (pps_range_extension_flag && !range_extension.read(reader, transform_skip_enabled_flag))
      return refuse(errors, kInvalid);
    // Tools that are not supported make the whole set refused. The SCC extension is refused on its
    // flag alone, and its data is not parsed.
    if (range_extension.uses_unsupported_tool() || pps_scc_extension_flag)
      return refuse(errors, HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE);
  }

  // Comes last because it needs the parsed tile layout, and before pps_read is set, so a layout
  // that does not fit leaves the set marked unread.
  if (!compute_derived_values(sps)) return refuse(errors, kInvalid);
  pps_read = 1;
  return true;
}

// All checks run on local arrays before any member is written, which is what keeps a failed call
// free of side effects. With explicit spacing, colWidth and rowHeight are input as well as output:
// the entries before the last are taken as coded and the last is recomputed, so the call can be
// repeated for another SPS.
bool pic_parameter_set::compute_derived_values(const seq_parameter_set& sps) {
  const int width = sps.PicWidthInCtbsY;
  const int height = sps.PicHeightInCtbsY;
  // Every tile column and row must hold at least one CTB.
  if (num_tile_columns < 1 || num_tile_columns > width || num_tile_columns > kMaxTileColumns ||
      num_tile_rows < 1 || num_tile_rows > height || num_tile_rows > kMaxTileRows) {
    return false;
  }
  int col_width[kMaxTileColumns];
  int row_height[kMaxTileRows];
  if (uniform_spacing_flag) {
    for (int i = 0; i < num_tile_columns; ++i) {
      // Taking differences of rounded-down boundaries makes the widths add up to the full width.
      // Ten CTBs in three columns give 3, 3 and 4.
      col_width[i] = ((i + 1) * width) / num_tile_columns - (i * width) / num_tile_columns;
    }
    for (int j = 0; j < num_tile_rows; ++j) {
      row_height[j] = ((j + 1) * height) / num_tile_rows - (j * height) / num_tile_rows;
    }
  } else {
    // The last column takes the rest and must keep at least one CTB. For a width of 10, coded
    // widths 4 and 5 leave 1, while 6 and 4 leave 0 and are refused.
    int remaining = width;
    for (int i = 0; i < num_tile_columns - 1; ++i) remaining -= col_width[i] = colWidth[i];
    if (remaining < 1) return false;
    col_width[num_tile_columns - 1] = remaining;
    remaining = height;
    for (int j = 0; j < num_tile_rows - 1; ++j) remaining -= row_height[j] = rowHeight[j];
    if (remaining < 1) return false;
    row_height[num_tile_rows - 1] = remaining;
  }
  for (int i = 0; i < num_tile_columns; ++i) colWidth[i] = col_width[i];
  for (int j = 0; j < num_tile_rows; ++j) rowHeight[j] = row_height[j];

  // With 64x64 CTBs and a depth of 2 this is 6 - 2 = 4, a 16x16 quantisation group.
  Log2MinCuQpDeltaSize = sps.CtbLog2SizeY - diff_cu_qp_delta_depth;
  // The boundaries have one entry more than there are tiles, the last being the picture size:
  // widths 3, 3 and 4 give 0, 3, 6 and 10.
  colBd[0] = rowBd[0] = 0;
  for (int i = 0; i < num_tile_columns; ++i) colBd[i + 1] = colBd[i] + colWidth[i];
  for (int j = 0; j < num_tile_rows; ++j) rowBd[j + 1] = rowBd[j] + rowHeight[j];

  // 6.5.1: conversion between raster and tile scan, tile ids.
  const int size = sps.PicSizeInCtbsY;
  const size_t count = static_cast<size_t>(size);
  std::vector<int> rs_to_ts(count), ts_to_rs(count), tile_id(count), tile_id_rs(count);
  for (int ctbAddrRs = 0; ctbAddrRs < size; ++ctbAddrRs) {
    const int tbX = ctbAddrRs % width;
    const int tbY = ctbAddrRs / width;
    int tileX = 0, tileY = 0;
    // Boundaries ascend, so the last one not beyond tbX wins. With boundaries 0, 3 and 6, tbX 7
    // falls in column 2.
    for (int i = 0; i < num_tile_columns; ++i) {
      if (tbX >= colBd[i]) tileX = i;
    }
    for (int j = 0; j < num_tile_rows; ++j) {
      if (tbY >= rowBd[j]) tileY = j;
    }
    // Counts the CTBs that precede this one in tile scan: tiles to the left in the same tile row,
    // then full tile rows above, then the position inside the tile. With columns 3, 3, 4 and rows
    // 2, 2, the CTB at (7, 2) gets 2 * 6 + 10 * 2 + 0 + 1 = 33, while its raster address is 27.
    int ts = 0;
    for (int i = 0; i < tileX; ++i) ts += rowHeight[tileY] * colWidth[i];
    for (int j = 0; j < tileY; ++j) ts += width * rowHeight[j];
    ts += (tbY - rowBd[tileY]) * colWidth[tileX] + tbX - colBd[tileX];
    rs_to_ts[ctbAddrRs] = ts;
    ts_to_rs[ts] = ctbAddrRs;
    // Tiles are numbered in raster order; tile column 2 of tile row 1 with three columns is 1 * 3
    // + 2 = 5.
    const int tile = tileY * num_tile_columns + tileX;
    tile_id[ts] = tile;
    tile_id_rs[ctbAddrRs] = tile;
  }

  // 6.5.2: z-scan order of the minimum transform blocks.
  const int log2_diff = sps.CtbLog2SizeY - sps.Log2MinTrafoSize;
  const int tbs_w = sps.PicWidthInTbsY;
  const int tbs_h = sps.PicHeightInTbsY;
  std::vector<int> min_tb_addr_zs(static_cast<size_t>(tbs_w) * tbs_h);
  for (int y = 0; y < tbs_h; ++y) {
    for (int x = 0; x < tbs_w; ++x) {
      const int tbX = (x << sps.Log2MinTrafoSize) >> sps.CtbLog2SizeY;
      const int tbY = (y << sps.Log2MinTrafoSize) >> sps.CtbLog2SizeY;
      // Each CTB owns a run of 4^log2_diff addresses, placed by its tile-scan position. With 64x64
      // CTBs and 4x4 minimum blocks log2_diff is 4, so the CTB address is shifted by 8 to leave
      // room for 256 blocks.
      int address = rs_to_ts[width * tbY + tbX] << (log2_diff * 2);
      for (int i = 0; i < log2_diff; ++i) {
        const int m = 1 << i;
        // Interleaves the low bits of x and y, x in the even positions and y in the odd ones. For
        // x = 3 and y = 1 inside a CTB the offset is 1 + 2 + 4 = 7.
        address += (m & x ? m * m : 0) + (m & y ? 2 * m * m : 0);
      }
      min_tb_addr_zs[y * tbs_w + x] = address;
    }
  }
  // New tables replace the old ones instead of being filled in place, because pictures may still
  // share the old ones through their copies of the set.
  CtbAddrRsToTs = shared_table<int>(std::move(rs_to_ts));
  CtbAddrTsToRs = shared_table<int>(std::move(ts_to_rs));
  TileId = shared_table<int>(std::move(tile_id));
  TileIdRs = shared_table<int>(std::move(tile_id_rs));
  MinTbAddrZs = shared_table<int>(std::move(min_tb_addr_zs));

  // Remembered for is_derived_for; a new SPS value used in the derivation above needs to be
  // reflected there too.
  derived_width_in_ctbs = width;
  derived_height_in_ctbs = height;
  derived_ctb_log2 = sps.CtbLog2SizeY;
  derived_min_tb_log2 = sps.Log2MinTrafoSize;
  return true;
}

// Compares sizes, not SPS ids, so a replaced SPS with the same geometry does not force a new
// derivation. Before the first derivation the stored sizes are 0 and match no SPS with a real
// picture size.
bool pic_parameter_set::is_derived_for(const seq_parameter_set& sps) const {
  return derived_width_in_ctbs == sps.PicWidthInCtbsY && derived_height_in_ctbs == sps.PicHeightInCtbsY &&
         derived_ctb_log2 == sps.CtbLog2SizeY && derived_min_tb_log2 == sps.Log2MinTrafoSize;
}

// Needs the boundaries from compute_derived_values when tiles are enabled. Both coordinates must
// sit on a boundary: with columns starting at 0, 3 and 6 and rows at 0 and 2, (3, 2) is a start
// and (3, 1) is not.
bool pic_parameter_set::is_tile_start(int ctb_x, int ctb_y) const {
  if (!tiles_enabled_flag) return ctb_x == 0 && ctb_y == 0;
  bool column = false, row = false;
  // Stops before the final boundary, which is the picture's width and not the start of a column.
  for (int i = 0; i < num_tile_columns; ++i) column |= colBd[i] == ctb_x;
  for (int j = 0; j < num_tile_rows; ++j) row |= rowBd[j] == ctb_y;
  return column && row;
}

// Replacing the whole object also clears pps_read, the ids and the derived tables, so
// compute_derived_values has to run before the tables are used. The argument is ignored.
void pic_parameter_set::set_defaults(int) {
  *this = pic_parameter_set{};
  num_ref_idx_l0_default_active = 1;
  num_ref_idx_l1_default_active = 1;
  pic_init_qp = 27;
  loop_filter_across_tiles_enabled_flag = 1;
  pps_loop_filter_across_slices_enabled_flag = 1;
  log2_parallel_merge_level = 2;
}

// The field order and the offsets must stay in step with read. Checks are interleaved with output,
// so after a refusal the encoder may already hold the first part of the set. No tables are derived
// here.
bool pic_parameter_set::write(error_queue& errors, CABAC_encoder& out, const seq_parameter_set& sps) {
  if (pps_pic_parameter_set_id > kMaxPpsId) return refuse(errors, HEVC_WARNING_NONEXISTING_PPS_REFERENCED);
  out.write_uvlc(pps_pic_parameter_set_id);
  if (pps_seq_parameter_set_id > kMaxPpsId) return refuse(errors, HEVC_WARNING_NONEXISTING_SPS_REFERENCED);
  out.write_uvlc(pps_seq_parameter_set_id);

  out.write_bit(dependent_slice_segments_enabled_flag);
  out.write_bit(output_flag_present_flag);
  out.write_bits(num_extra_slice_header_bits, 3);
  out.write_bit(sign_data_hiding_enabled_flag);
  out.write_bit(cabac_init_present_flag);
  // The count must be at least 1 for this to be codable; set_defaults provides that, while a
  // freshly constructed set holds 0.
  out.write_uvlc(num_ref_idx_l0_default_active - 1);
  out.write_uvlc(num_ref_idx_l1_default_active - 1);
  out.write_svlc(pic_init_qp - 26);
  out.write_bit(constrained_intra_pred_flag);
  out.write_bit(transform_skip_enabled_flag);
  out.write_bit(cu_qp_delta_enabled_flag);
  if (cu_qp_delta_enabled_flag) out.write_uvlc(diff_cu_qp_delta_depth);
  out.write_svlc(pps_cb_qp_offset);
  out.write_svlc(pps_cr_qp_offset);
  out.write_bit(pps_slice_chroma_qp_offsets_present_flag);
  out.write_bit(weighted_pred_flag);
  out.write_bit(weighted_bipred_flag);
  out.write_bit(transquant_bypass_enabled_flag);
  out.write_bit(tiles_enabled_flag);
  out.write_bit(entropy_coding_sync_enabled_flag);

  if (tiles_enabled_flag) {
    if (num_tile_columns > kMaxTileColumns) return refuse(errors, HEVC_WARNING_PPS_HEADER_INVALID);
    out.write_uvlc(num_tile_columns - 1);
    if (num_tile_rows > kMaxTileRows) return refuse(errors, HEVC_WARNING_PPS_HEADER_INVALID);
    out.write_uvlc(num_tile_rows - 1);
    out.write_bit(uniform_spacing_flag);
    if (!uniform_spacing_flag) {
      // The last width and height are left out because the reader works them out from the picture
      // size.
      for (int i = 0; i < num_tile_columns - 1; ++i) out.write_uvlc(colWidth[i] - 1);
      for (int j = 0; j < num_tile_rows - 1; ++j) out.write_uvlc(rowHeight[j] - 1);
    }
    out.write_bit(loop_filter_across_tiles_enabled_flag);
  }

  out.write_bit(pps_loop_filter_across_slices_enabled_flag);
  out.write_bit(deblocking_filter_control_present_flag);
  if (deblocking_filter_control_present_flag) {
    out.write_bit(deblocking_filter_override_enabled_flag);
    out.write_bit(pps_deblocking_filter_disabled_flag);
    if (!pps_deblocking_filter_disabled_flag) {
      out.write_svlc(beta_offset / 2);
      out.write_svlc(tc_offset / 2);
    }
  }

  out.write_bit(pps_scaling_list_data_present_flag);
  if (pps_scaling_list_data_present_flag && !sps.scaling_list_enabled_flag) {
    return refuse(errors, HEVC_WARNING_PPS_HEADER_INVALID);
  }

  out.write_bit(lists_modification_present_flag);
  out.write_uvlc(log2_parallel_merge_level - 2);
  out.write_bit(slice_segment_header_extension_present_flag);
  out.write_bit(pps_extension_flag);
  pps_read = 1;
  return true;
}

}  // namespace vorlan::hevc
