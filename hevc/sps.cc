/*
 * Parses an H.265 sequence parameter set into its coded fields, derives the picture and block
 * sizes from them, and writes the coded fields back out as bits. Reading follows the stream order,
 * since later elements are bounded or sized by earlier ones, and stops at the first refused value.
 * Derived sizes are computed, and the set marked as read, only once parsing has reached its end.
 * To build a set by hand, the defaults come first because they overwrite the whole object, then
 * the setters, then the derivation; writing uses the coded fields, not the derived ones.
 */
#include "hevc/sps.h"

#include "hevc/bit_reader.h"
#include "hevc/cabac_encoder.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/vui.h"

namespace vorlan::hevc {

namespace {

constexpr int kRefused = HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE;
// Limits the buffer size itself; the stream codes it minus 1, so the reader allows coded values up
// to 15.
constexpr int kMaxDecPicBuffering = 16;
// Level 6.2 limits (H.265 A.4.1): MaxLumaPs and Sqrt(MaxLumaPs * 8).
constexpr int64_t kMaxLumaPictureSize = 35651584;
constexpr int kMaxLumaDimension = 16888;

// The caller gets kRefused whatever the warning is; the specific reason is found only in the error
// queue.
int refuse(error_queue& errors, int warning) {
  errors.add_warning(warning, false);
  return kRefused;
}

}  // namespace

// Fields are overwritten as they are parsed, so a failed read leaves a mix of new and old values.
// sps_read tells the two cases apart: it is cleared first and set only after the derived values
// are ready. The result is 0, kRefused, the scaling list reader's own status, or
// HEVC_WARNING_SPS_HEADER_INVALID for a bad reference picture set.
int seq_parameter_set::read(error_queue& errors, bit_reader& reader) {
  // Bound for values without a tighter limit here. It also keeps later arithmetic inside int:
  // twice the sum of two window offsets is at most 2^23.
  constexpr int kAny = 1 << 21;
  sps_read = 0;
  sps_video_parameter_set_id = static_cast<uint8_t>(reader.get_bits(4));
  const int max_sub_layers_minus1 = static_cast<int>(reader.get_bits(3));
  // A coded 7 would mean eight sub-layers. This refusal queues no warning, unlike most of those
  // below.
  if (max_sub_layers_minus1 == 7) return kRefused;
  sps_max_sub_layers = static_cast<int8_t>(max_sub_layers_minus1 + 1);
  sps_temporal_id_nesting_flag = static_cast<uint8_t>(reader.get_bits(1));
  profile_tier_level_.read(reader, sps_max_sub_layers);

  if (!read_ue(reader, kMaxSpsId, &seq_parameter_set_id)) return refuse(errors, kRefused);

  // Formats above 3 do not exist, so they are turned away before the format decides whether a
  // colour plane bit follows. That bit is present for format 3 only.
  if (!read_ue(reader, kAny, &chroma_format_idc)) return refuse(errors, kRefused);
  if (chroma_format_idc > 3) return refuse(errors, HEVC_WARNING_INVALID_CHROMA_FORMAT);
  separate_colour_plane_flag = chroma_format_idc == 3 ? static_cast<uint8_t>(reader.get_bits(1)) : 0;
  ChromaArrayType = separate_colour_plane_flag ? 0 : chroma_format_idc;
  // Pictures are decoded in 4:2:0 only.
  if (chroma_format_idc != 1) return refuse(errors, HEVC_WARNING_INVALID_CHROMA_FORMAT);

  // The area needs its own check: two sides of 16888 each pass the first bounds but give about 285
  // million samples, eight times the limit. A size of zero gets through here and is caught with
  // the block size check further down.
  if (!read_ue(reader, kMaxLumaDimension, &pic_width_in_luma_samples) ||
      !read_ue(reader, kMaxLumaDimension, &pic_height_in_luma_samples) ||
      int64_t{pic_width_in_luma_samples} * pic_height_in_luma_samples > kMaxLumaPictureSize) {
    return refuse(errors, kRefused);
  }
  conformance_window_flag = static_cast<uint8_t>(reader.get_bits(1));
  // Cleared first so that a set read into a used object does not keep an earlier window when the
  // flag is 0.
  conf_win_left_offset = conf_win_right_offset = conf_win_top_offset = conf_win_bottom_offset = 0;
  if (conformance_window_flag) {
    // Offsets count chroma samples, so each stands for two luma samples in 4:2:0. A 1920x1088
    // picture with a bottom offset of 4 loses 8 rows and shows 1080.
    if (!read_ue(reader, kAny, &conf_win_left_offset) || !read_ue(reader, kAny, &conf_win_right_offset) ||
        !read_ue(reader, kAny, &conf_win_top_offset) || !read_ue(reader, kAny, &conf_win_bottom_offset)) {
      return refuse(errors, kRefused);
    }
    // The window must keep at least one sample (4:2:0: offsets count two samples).
    if (2 * (conf_win_left_offset + conf_win_right_offset) >= pic_width_in_luma_samples ||
        2 * (conf_win_top_offset + conf_win_bottom_offset) >= pic_height_in_luma_samples) {
      return refuse(errors, kRefused);
    }
  }

  // The bound of 12 keeps the picture order count LSBs at 4 to 16 bits.
  int bit_depth_luma_minus8 = 0, bit_depth_chroma_minus8 = 0, log2_max_poc_lsb_minus4 = 0;
  if (!read_ue(reader, kAny, &bit_depth_luma_minus8) || !read_ue(reader, kAny, &bit_depth_chroma_minus8) ||
      !read_ue(reader, 12, &log2_max_poc_lsb_minus4)) {
    return refuse(errors, kRefused);
  }
  bit_depth_luma = bit_depth_luma_minus8 + 8;
  bit_depth_chroma = bit_depth_chroma_minus8 + 8;
  log2_max_pic_order_cnt_lsb = log2_max_poc_lsb_minus4 + 4;
  // Samples are decoded with 8 bits only.
  if (bit_depth_luma != 8 || bit_depth_chroma != 8) return refuse(errors, kRefused);

  sps_sub_layer_ordering_info_present_flag = static_cast<uint8_t>(reader.get_bits(1));
  const int top = sps_max_sub_layers - 1;
  // Without the flag only the highest sub-layer is coded, so the loop runs once, at top, and the
  // lower entries are filled in afterwards.
  for (int i = sps_sub_layer_ordering_info_present_flag ? 0 : top; i <= top; ++i) {
    int buffering_minus1 = 0;
    if (!read_ue(reader, kMaxDecPicBuffering - 1, &buffering_minus1) ||
        !read_ue(reader, kAny, &sps_max_num_reorder_pics[i]) ||
        !read_ue(reader, kAny, &sps_max_latency_increase_plus1[i])) {
      return refuse(errors, kRefused);
    }
    sps_max_dec_pic_buffering[i] = buffering_minus1 + 1;
    // With 2 reordered pictures and a coded 3 the limit is 2 + 3 - 1 = 4 pictures. A coded 0 means
    // no latency limit in H.265, so this value has a meaning only when
    // sps_max_latency_increase_plus1 is not 0.
    SpsMaxLatencyPictures[i] = sps_max_num_reorder_pics[i] + sps_max_latency_increase_plus1[i] - 1;
  }
  // The lower sub-layers take the values of the highest one, so a lookup by any sub-layer index
  // finds valid numbers.
  if (!sps_sub_layer_ordering_info_present_flag) {
    for (int i = 0; i < top; ++i) {
      sps_max_dec_pic_buffering[i] = sps_max_dec_pic_buffering[top];
      sps_max_num_reorder_pics[i] = sps_max_num_reorder_pics[top];
      sps_max_latency_increase_plus1[i] = sps_max_latency_increase_plus1[top];
      SpsMaxLatencyPictures[i] = SpsMaxLatencyPictures[top];
    }
  }

  // Block sizes of H.265 7.4.3.2: coding blocks 8 to 64, transform blocks 4
  // to 32. H.265 wants the minimum transform block below the minimum coding
  // block and the depths within CtbLog2SizeY - MinTbLog2SizeY; the system's
  // own encoder codes 8x8 for both minima and intra depth 3 with 16x16 CTBs,
  // so equal minima and depths up to the largest any CTB allows (4) pass.
  // The transform tree stops at the minimum size either way.
  constexpr int kMaxTransformHierarchyDepth = 4;
  int log2_min_cb_minus3 = 0, log2_min_tb_minus2 = 0;
  // The calls run left to right, so the first result can bound the second: with a minimum of 16
  // (coded 1) the difference may be at most 2, which keeps the CTB at 64 or below.
  if (!read_ue(reader, 3, &log2_min_cb_minus3) ||
      !read_ue(reader, 3 - log2_min_cb_minus3, &log2_diff_max_min_luma_coding_block_size) ||
      !read_ue(reader, 3, &log2_min_tb_minus2) ||
      !read_ue(reader, 3, &log2_diff_max_min_transform_block_size)) {
    return refuse(errors, kRefused);
  }
  log2_min_luma_coding_block_size = log2_min_cb_minus3 + 3;
  log2_min_transform_block_size = log2_min_tb_minus2 + 2;
  // Computed locally because CtbLog2SizeY is not derived until the whole set has been read.
  const int ctb_log2 = log2_min_luma_coding_block_size + log2_diff_max_min_luma_coding_block_size;
  const int max_tb_log2 = log2_min_transform_block_size + log2_diff_max_min_transform_block_size;
  // The sizes are tested before the two depths are read. For example, transform blocks of 4 with a
  // difference of 3 reach 32 (log2 5), which is refused with 16x16 CTBs (log2 4).
  if (log2_min_transform_block_size > log2_min_luma_coding_block_size || max_tb_log2 > 5 ||
      max_tb_log2 > ctb_log2 ||
      !read_ue(reader, kMaxTransformHierarchyDepth, &max_transform_hierarchy_depth_inter) ||
      !read_ue(reader, kMaxTransformHierarchyDepth, &max_transform_hierarchy_depth_intra)) {
    return refuse(errors, kRefused);
  }
  // Whole minimum coding blocks must cover the picture, which makes the divisions in
  // compute_derived_values exact. A height of 1080 passes with blocks of 8 (135 rows) but not with
  // 16; such a stream codes 1088 and crops. Zero is tested separately, as it is a multiple of
  // everything.
  const int min_cb_size = 1 << log2_min_luma_coding_block_size;
  if (pic_width_in_luma_samples == 0 || pic_height_in_luma_samples == 0 ||
      pic_width_in_luma_samples % min_cb_size != 0 || pic_height_in_luma_samples % min_cb_size != 0) {
    return refuse(errors, kRefused);
  }

  scaling_list_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  sps_scaling_list_data_present_flag = 0;
  if (scaling_list_enabled_flag) {
    sps_scaling_list_data_present_flag = static_cast<uint8_t>(reader.get_bits(1));
    if (sps_scaling_list_data_present_flag) {
      // The list reader is given this half-read set, so it can rely only on fields parsed above.
      // Its status is passed on unchanged.
      const int status = read_scaling_list(reader, *this, &scaling_list_, false);
      if (status != 0) return status;
    } else {
      // Scaling is on but no lists are coded, so the default lists apply. With scaling off,
      // scaling_list_ is not touched and may hold older data.
      set_default_scaling_list(&scaling_list_);
    }
  }

  amp_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  sample_adaptive_offset_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  pcm_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  // PCM fields are zeroed so that a set without PCM carries nothing over from an earlier read.
  pcm_sample_bit_depth_luma = pcm_sample_bit_depth_chroma = 0;
  log2_min_pcm_luma_coding_block_size = log2_diff_max_min_pcm_luma_coding_block_size = 0;
  pcm_loop_filter_disabled_flag = 0;
  if (pcm_enabled_flag) {
    pcm_sample_bit_depth_luma = static_cast<uint8_t>(reader.get_bits(4) + 1);
    pcm_sample_bit_depth_chroma = static_cast<uint8_t>(reader.get_bits(4) + 1);
    // PCM blocks are coding blocks of 8 to min(CTB, 32) samples (7.4.3.2).
    const int max_pcm_log2 = ctb_log2 < 5 ? ctb_log2 : 5;
    int log2_min_pcm_minus3 = 0;
    // With 64x64 CTBs and 8x8 minimum coding blocks max_pcm_log2 is 5, so the coded minimum may be
    // 0 to 2. A coded 1 (16x16) then leaves a difference of at most 1, ending at 32x32. The bit
    // depths were read as 1 to 16 and may not exceed the sample depth.
    if (!read_ue(reader, max_pcm_log2 - 3, &log2_min_pcm_minus3) ||
        log2_min_pcm_minus3 + 3 < (log2_min_luma_coding_block_size < 5 ? log2_min_luma_coding_block_size : 5) ||
        !read_ue(reader, max_pcm_log2 - 3 - log2_min_pcm_minus3, &log2_diff_max_min_pcm_luma_coding_block_size) ||
        pcm_sample_bit_depth_luma > bit_depth_luma || pcm_sample_bit_depth_chroma > bit_depth_chroma) {
      return refuse(errors, kRefused);
    }
    log2_min_pcm_luma_coding_block_size = log2_min_pcm_minus3 + 3;
    pcm_loop_filter_disabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  }

  // Read without a bound so that too many sets gets its own warning, apart from an unreadable
  // code. Both tests come before the count sizes the vector.
  const int num_short_term_ref_pic_sets = reader.get_uvlc();
  if (num_short_term_ref_pic_sets == kUvlcError) return refuse(errors, kRefused);
  if (num_short_term_ref_pic_sets > kMaxShortTermRefPicSets) {
    return refuse(errors, HEVC_WARNING_NUMBER_OF_SHORT_TERM_REF_PIC_SETS_OUT_OF_RANGE);
  }
  // The vector gets its full size before the loop, so the pointer to entry i stays valid while the
  // reader also looks at the whole vector. The order matters, as H.265 lets a set be predicted
  // from the one before it.
  ref_pic_sets.assign(num_short_term_ref_pic_sets, ref_pic_set{});
  for (int i = 0; i < num_short_term_ref_pic_sets; ++i) {
    if (!read_short_term_ref_pic_set(errors, *this, reader, &ref_pic_sets[i], i, ref_pic_sets, false)) {
      return HEVC_WARNING_SPS_HEADER_INVALID;
    }
  }

  long_term_ref_pics_present_flag = static_cast<uint8_t>(reader.get_bits(1));
  // Stays 0 unless the list is present and its count fits, so entries left from an earlier read
  // are not counted.
  num_long_term_ref_pics_sps = 0;
  if (long_term_ref_pics_present_flag) {
    const int count = reader.get_uvlc();
    if (count == kUvlcError) return refuse(errors, kRefused);
    if (count > kMaxLongTermRefPicsSps) return kRefused;
    num_long_term_ref_pics_sps = count;
    for (int i = 0; i < count; ++i) {
      // Each entry is as wide as the LSB length read earlier, for example 8 bits when
      // log2_max_pic_order_cnt_lsb is 8.
      lt_ref_pic_poc_lsb_sps[i] = static_cast<int>(reader.get_bits(log2_max_pic_order_cnt_lsb));
      used_by_curr_pic_lt_sps_flag[i] = static_cast<uint8_t>(reader.get_bits(1));
    }
  }

  sps_temporal_mvp_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  strong_intra_smoothing_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
  vui_parameters_present_flag = static_cast<uint8_t>(reader.get_bits(1));
  // All extension state is reset here because the block below may be skipped, or may leave the
  // range extension unread.
  sps_extension_present_flag = sps_range_extension_flag = sps_scc_extension_flag = 0;
  range_extension = sps_range_extension{};
  // A VUI that cannot be read hides where the extension flags are; as it
  // changes nothing in decoding, the set is then taken as it stands.
  if (!vui_parameters_present_flag || skip_vui_parameters(reader, sps_max_sub_layers - 1)) {
    sps_extension_present_flag = static_cast<uint8_t>(reader.get_bits(1));
    if (sps_extension_present_flag) {
      sps_range_extension_flag = static_cast<uint8_t>(reader.get_bits(1));
      reader.skip_bits(2);  // sps_multilayer_extension_flag, sps_3d_extension_flag: other layers only
      sps_scc_extension_flag = static_cast<uint8_t>(reader.get_bits(1));
      reader.skip_bits(4);  // sps_extension_4bits
      // The range extension's data follows all eight flag bits, so it is read only after the
      // remaining flags have been consumed.
      if (sps_range_extension_flag) range_extension.read(reader);
      // Screen content tools (palettes, the current picture as reference)
      // are not decoded either.
      if (range_extension.uses_unsupported_tool() || sps_scc_extension_flag) return refuse(errors, kRefused);
    }
  }

  // Must come after every coded field is in place, and before sps_read announces the set as
  // usable.
  compute_derived_values();
  sps_read = 1;
  return 0;
}

// Works from the coded fields alone and checks nothing, relying on the limits read applies. The
// setters below do not call it, so it has to run again after they change a size.
void seq_parameter_set::compute_derived_values() {
  // Indexed by chroma_format_idc. The -1 stands for monochrome, where has_chroma is false and the
  // chroma CTB sizes become 0 without dividing by it.
  static constexpr int kSubWidthC[4] = {-1, 2, 2, 1};
  static constexpr int kSubHeightC[4] = {-1, 2, 1, 1};
  const int format = chroma_format_idc >= 0 && chroma_format_idc <= 3 ? chroma_format_idc : 0;
  SubWidthC = kSubWidthC[format];
  SubHeightC = kSubHeightC[format];

  BitDepthY = bit_depth_luma;
  BitDepthC = bit_depth_chroma;
  // Six QP steps per extra bit: 0 at 8 bits, 12 at 10 bits.
  QpBdOffsetY = 6 * (BitDepthY - 8);
  QpBdOffsetC = 6 * (BitDepthC - 8);
  MaxPicOrderCntLsb = 1 << log2_max_pic_order_cnt_lsb;

  MinCbLog2SizeY = log2_min_luma_coding_block_size;
  CtbLog2SizeY = MinCbLog2SizeY + log2_diff_max_min_luma_coding_block_size;
  MinCbSizeY = 1 << MinCbLog2SizeY;
  CtbSizeY = 1 << CtbLog2SizeY;
  PicWidthInMinCbsY = pic_width_in_luma_samples / MinCbSizeY;
  PicHeightInMinCbsY = pic_height_in_luma_samples / MinCbSizeY;
  // Rounded up, as the last CTB column and row may be partial. 1920x1080 with 64x64 CTBs gives
  // 30x17 = 510 CTBs, the bottom row covering only 56 sample rows.
  PicWidthInCtbsY = (pic_width_in_luma_samples + CtbSizeY - 1) / CtbSizeY;
  PicHeightInCtbsY = (pic_height_in_luma_samples + CtbSizeY - 1) / CtbSizeY;
  PicSizeInMinCbsY = PicWidthInMinCbsY * PicHeightInMinCbsY;
  PicSizeInCtbsY = PicWidthInCtbsY * PicHeightInCtbsY;
  PicSizeInSamplesY = pic_width_in_luma_samples * pic_height_in_luma_samples;

  const bool has_chroma = chroma_format_idc != 0 && !separate_colour_plane_flag;
  CtbWidthC = has_chroma ? CtbSizeY / SubWidthC : 0;
  CtbHeightC = has_chroma ? CtbSizeY / SubHeightC : 0;

  Log2MinTrafoSize = log2_min_transform_block_size;
  Log2MaxTrafoSize = Log2MinTrafoSize + log2_diff_max_min_transform_block_size;

  // Prediction units are tracked at half the minimum coding block size. The counts start from
  // whole CTBs, so they also span the part of a border CTB outside the picture: 17 CTB rows of 64
  // with 8x8 coding blocks give 17 << 4 = 272 units of 4 samples, or 1088 rows.
  Log2MinPuSize = MinCbLog2SizeY - 1;
  PicWidthInMinPus = PicWidthInCtbsY << (log2_diff_max_min_luma_coding_block_size + 1);
  PicHeightInMinPus = PicHeightInCtbsY << (log2_diff_max_min_luma_coding_block_size + 1);

  PicWidthInTbsY = PicWidthInCtbsY << (CtbLog2SizeY - Log2MinTrafoSize);
  PicHeightInTbsY = PicHeightInCtbsY << (CtbLog2SizeY - Log2MinTrafoSize);
  PicSizeInTbsY = PicWidthInTbsY * PicHeightInTbsY;

  // After reading a set without PCM both are 0, a size that no coding block has.
  Log2MinIpcmCbSizeY = log2_min_pcm_luma_coding_block_size;
  Log2MaxIpcmCbSizeY = Log2MinIpcmCbSizeY + log2_diff_max_min_pcm_luma_coding_block_size;
}

// The argument is ignored. Everything returns to its initialiser first, so earlier setter calls
// are lost. The picture size is not chosen here and must be set afterwards.
void seq_parameter_set::set_defaults(int) {
  *this = seq_parameter_set{};
  sps_video_parameter_set_id = 0;
  sps_max_sub_layers = 1;
  sps_temporal_id_nesting_flag = 1;
  profile_tier_level_.set_defaults(1, 6, 2);
  chroma_format_idc = 1;
  ChromaArrayType = 1;
  bit_depth_luma = 8;
  bit_depth_chroma = 8;
  log2_max_pic_order_cnt_lsb = 8;
  sps_max_dec_pic_buffering[0] = 1;
  // Coding blocks start at 16x16; transform blocks run from 8x8 to 16x16 (log2 3 plus a difference
  // of 1).
  log2_min_luma_coding_block_size = 4;
  log2_min_transform_block_size = 3;
  log2_diff_max_min_transform_block_size = 1;
  max_transform_hierarchy_depth_inter = 1;
  max_transform_hierarchy_depth_intra = 1;
  pcm_sample_bit_depth_luma = 8;
  pcm_sample_bit_depth_chroma = 8;
  pcm_loop_filter_disabled_flag = 1;
}

// Takes log2 sizes and stores the range as the stream codes it: (3, 6) for 8 to 64 becomes a
// minimum of 3 and a difference of 3. log2_max must not be below log2_min, or the difference turns
// negative.
void seq_parameter_set::set_cb_log2_size_range(int log2_min, int log2_max) {
  log2_min_luma_coding_block_size = log2_min;
  log2_diff_max_min_luma_coding_block_size = log2_max - log2_min;
}

void seq_parameter_set::set_tb_log2_size_range(int log2_min, int log2_max) {
  log2_min_transform_block_size = log2_min;
  log2_diff_max_min_transform_block_size = log2_max - log2_min;
}

// The size is stored unchecked. For read to accept the written set, both sides must be multiples
// of the minimum coding block size.
void seq_parameter_set::set_resolution(int width, int height) {
  pic_width_in_luma_samples = width;
  pic_height_in_luma_samples = height;
}

// Checks are made along the way, so a nonzero result can leave part of the set already in out; the
// caller must not use those bits.
int seq_parameter_set::write(error_queue& errors, CABAC_encoder& out) const {
  out.write_bits(sps_video_parameter_set_id, 4);
  if (sps_max_sub_layers > kMaxSubLayers) return kRefused;
  out.write_bits(sps_max_sub_layers - 1, 3);
  out.write_bit(sps_temporal_id_nesting_flag);
  profile_tier_level_.write(out, sps_max_sub_layers);

  out.write_uvlc(seq_parameter_set_id);
  out.write_uvlc(chroma_format_idc);
  if (chroma_format_idc > 3) return refuse(errors, HEVC_WARNING_INVALID_CHROMA_FORMAT);
  if (chroma_format_idc == 3) out.write_bit(separate_colour_plane_flag);

  out.write_uvlc(pic_width_in_luma_samples);
  out.write_uvlc(pic_height_in_luma_samples);
  out.write_bit(conformance_window_flag);
  if (conformance_window_flag) {
    out.write_uvlc(conf_win_left_offset);
    out.write_uvlc(conf_win_right_offset);
    out.write_uvlc(conf_win_top_offset);
    out.write_uvlc(conf_win_bottom_offset);
  }
  // The fields hold real values while the stream holds offsets from the smallest legal one, so
  // depths must be at least 8 and the LSB length at least 4. A length of 8 is written as 4.
  out.write_uvlc(bit_depth_luma - 8);
  out.write_uvlc(bit_depth_chroma - 8);
  out.write_uvlc(log2_max_pic_order_cnt_lsb - 4);

  out.write_bit(sps_sub_layer_ordering_info_present_flag);
  const int top = sps_max_sub_layers - 1;
  // Uses the same starting index as read, so without the flag only the highest sub-layer's values
  // are written. Each buffer size must be at least 1, as it is coded minus 1.
  for (int i = sps_sub_layer_ordering_info_present_flag ? 0 : top; i <= top; ++i) {
    if (sps_max_dec_pic_buffering[i] > kMaxDecPicBuffering) return refuse(errors, kRefused);
    out.write_uvlc(sps_max_dec_pic_buffering[i] - 1);
    out.write_uvlc(sps_max_num_reorder_pics[i]);
    out.write_uvlc(sps_max_latency_increase_plus1[i]);
  }

  out.write_uvlc(log2_min_luma_coding_block_size - 3);
  out.write_uvlc(log2_diff_max_min_luma_coding_block_size);
  out.write_uvlc(log2_min_transform_block_size - 2);
  out.write_uvlc(log2_diff_max_min_transform_block_size);
  out.write_uvlc(max_transform_hierarchy_depth_inter);
  out.write_uvlc(max_transform_hierarchy_depth_intra);

  out.write_bit(scaling_list_enabled_flag);
  if (scaling_list_enabled_flag) out.write_bit(sps_scaling_list_data_present_flag);

  out.write_bit(amp_enabled_flag);
  out.write_bit(sample_adaptive_offset_enabled_flag);
  out.write_bit(pcm_enabled_flag);
  if (pcm_enabled_flag) {
    out.write_bits(pcm_sample_bit_depth_luma - 1, 4);
    out.write_bits(pcm_sample_bit_depth_chroma - 1, 4);
    out.write_uvlc(log2_min_pcm_luma_coding_block_size - 3);
    out.write_uvlc(log2_diff_max_min_pcm_luma_coding_block_size);
    out.write_bit(pcm_loop_filter_disabled_flag);
  }

  if (num_short_term_ref_pic_sets() > kMaxShortTermRefPicSets) {
    return refuse(errors, HEVC_WARNING_NUMBER_OF_SHORT_TERM_REF_PIC_SETS_OUT_OF_RANGE);
  }
  // Sets are written in index order, since slice headers refer to them by index.
  out.write_uvlc(num_short_term_ref_pic_sets());
  for (int i = 0; i < num_short_term_ref_pic_sets(); ++i) {
    if (!write_short_term_ref_pic_set(errors, out, ref_pic_sets[i], i)) {
      return HEVC_WARNING_SPS_HEADER_INVALID;
    }
  }

  out.write_bit(long_term_ref_pics_present_flag);
  if (long_term_ref_pics_present_flag) {
    if (num_long_term_ref_pics_sps > kMaxLongTermRefPicsSps) return kRefused;
    out.write_uvlc(num_long_term_ref_pics_sps);
    for (int i = 0; i < num_long_term_ref_pics_sps; ++i) {
      // The width must match the LSB length written earlier in the set, because the reader takes
      // it from there.
      out.write_bits(lt_ref_pic_poc_lsb_sps[i], log2_max_pic_order_cnt_lsb);
      out.write_bit(used_by_curr_pic_lt_sps_flag[i]);
    }
  }

  out.write_bit(sps_temporal_mvp_enabled_flag);
  out.write_bit(strong_intra_smoothing_enabled_flag);
  out.write_bit(vui_parameters_present_flag);
  out.write_bit(0);  // sps_extension_flag
  return 0;
}

}  // namespace vorlan::hevc
