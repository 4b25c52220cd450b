// Every parameter-set field we parse from real x265 streams equals what
// ffmpeg's trace_headers reports for the same stream.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/nal.h"
#include "hevc/nal_parser.h"
#include "hevc/pps.h"
#include "hevc/sps.h"
#include "hevc/vps.h"
#include "trace_headers.h"
#include "x265_case.h"
#include "x265_stream.h"

using namespace vorlan::hevc;

namespace {

using x265_stream::with;

// Appends the profile, tier and level part shared by VPS and SPS to a list of name and value
// pairs. Only the sub-layers below the top one have presence flags, so three sub-layers give
// entries 0 and 1, and a stream with one sub-layer gives none. Of a sub-layer's data only these
// two flags are compared, not its own profile or level.
void add_profile(fields& out, const profile_tier_level& ptl, int max_sub_layers) {
  const profile_data& g = ptl.general;
  out.push_back({"general_profile_space", g.profile_space});
  out.push_back({"general_tier_flag", g.tier_flag});
  out.push_back({"general_profile_idc", g.profile_idc});
  for (int j = 0; j < 32; ++j) out.push_back({indexed("general_profile_compatibility_flag", j), g.profile_compatibility_flag[j]});
  out.push_back({"general_progressive_source_flag", g.progressive_source_flag});
  out.push_back({"general_interlaced_source_flag", g.interlaced_source_flag});
  out.push_back({"general_non_packed_constraint_flag", g.non_packed_constraint_flag});
  out.push_back({"general_frame_only_constraint_flag", g.frame_only_constraint_flag});
  out.push_back({"general_level_idc", g.level_idc});
  for (int i = 0; i < max_sub_layers - 1; ++i) {
    out.push_back({indexed("sub_layer_profile_present_flag", i), ptl.sub_layer[i].profile_present_flag});
    out.push_back({indexed("sub_layer_level_present_flag", i), ptl.sub_layer[i].level_present_flag});
  }
}

// Turns a parsed VPS back into the values as they stood in the stream. Members that hold a count
// are reduced by one where the syntax element is a minus1, and elements that were not coded are
// left out, because the trace has no entry to compare them with.
fields vps_fields(const video_parameter_set& v) {
  fields out = {{"vps_video_parameter_set_id", v.vps_video_parameter_set_id},
                {"vps_max_layers_minus1", v.vps_max_layers - 1},
                {"vps_max_sub_layers_minus1", v.vps_max_sub_layers - 1},
                {"vps_temporal_id_nesting_flag", v.vps_temporal_id_nesting_flag}};
  add_profile(out, v.profile_tier_level_, v.vps_max_sub_layers);
  out.push_back({"vps_sub_layer_ordering_info_present_flag", v.vps_sub_layer_ordering_info_present_flag});
  // Without the present flag the stream carries only the top sub-layer's entry, and the reader
  // copies it to the lower ones. Listing the copies would name elements the trace doesn't have:
  // with three sub-layers and the flag at 0, only index 2 is listed.
  for (int i = v.vps_sub_layer_ordering_info_present_flag ? 0 : v.vps_max_sub_layers - 1; i < v.vps_max_sub_layers; ++i) {
    // Stored as coded, with the minus one still in it, so nothing is subtracted here, unlike the
    // SPS member for the same quantity.
    out.push_back({indexed("vps_max_dec_pic_buffering_minus1", i), v.ordering[i].vps_max_dec_pic_buffering_minus1});
    out.push_back({indexed("vps_max_num_reorder_pics", i), v.ordering[i].vps_max_num_reorder_pics});
    out.push_back({indexed("vps_max_latency_increase_plus1", i), v.ordering[i].vps_max_latency_increase_plus1});
  }
  out.push_back({"vps_max_layer_id", v.vps_max_layer_id});
  out.push_back({"vps_num_layer_sets_minus1", v.vps_num_layer_sets - 1});
  out.push_back({"vps_timing_info_present_flag", v.vps_timing_info_present_flag});
  if (v.vps_timing_info_present_flag) {
    // Both elements are 32 bits wide and unsigned in the stream, so they can exceed the range of
    // int; the casts make the conversion to long explicit inside the braces.
    out.push_back({"vps_num_units_in_tick", static_cast<long>(v.vps_num_units_in_tick)});
    out.push_back({"vps_time_scale", static_cast<long>(v.vps_time_scale)});
    out.push_back({"vps_poc_proportional_to_timing_flag", v.vps_poc_proportional_to_timing_flag});
    // The tick count is coded only when this flag is set, so the member is not compared otherwise.
    if (v.vps_poc_proportional_to_timing_flag) {
      out.push_back({"vps_num_ticks_poc_diff_one_minus1", v.vps_num_ticks_poc_diff_one - 1});
    }
    out.push_back({"vps_num_hrd_parameters", v.vps_num_hrd_parameters});
  }
  // After a VPS with HRD parameters this member doesn't hold the stream's bit: ReaderLimits in the
  // parameter set tests codes a 1 there and expects 0. It is therefore compared only when there is
  // no timing information or the HRD count is zero.
  if (!v.vps_timing_info_present_flag || v.vps_num_hrd_parameters == 0) {
    out.push_back({"vps_extension_flag", v.vps_extension_flag});
  }
  return out;
}

// Does the same for the SPS: unconditional elements first, then each conditional group under the
// flag that governs it. A new SPS field has to be added here to be compared, in the group whose
// condition matches its place in the syntax.
fields sps_fields(const seq_parameter_set& s) {
  fields out = {{"sps_video_parameter_set_id", s.sps_video_parameter_set_id},
                {"sps_max_sub_layers_minus1", s.sps_max_sub_layers - 1},
                {"sps_temporal_id_nesting_flag", s.sps_temporal_id_nesting_flag}};
  add_profile(out, s.profile_tier_level_, s.sps_max_sub_layers);
  // Minus offsets undo what the reader added: a bit depth of 8 is listed as 0, a minimum coding
  // block log2 of 3 as 0. The set count comes from a method, since the sets live in a vector, and
  // the contents of the sets are not compared.
  const fields tail = {
      {"sps_seq_parameter_set_id", s.seq_parameter_set_id},
      {"chroma_format_idc", s.chroma_format_idc},
      {"pic_width_in_luma_samples", s.pic_width_in_luma_samples},
      {"pic_height_in_luma_samples", s.pic_height_in_luma_samples},
      {"conformance_window_flag", s.conformance_window_flag},
      {"bit_depth_luma_minus8", s.bit_depth_luma - 8},
      {"bit_depth_chroma_minus8", s.bit_depth_chroma - 8},
      {"log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb - 4},
      {"sps_sub_layer_ordering_info_present_flag", s.sps_sub_layer_ordering_info_present_flag},
      {"log2_min_luma_coding_block_size_minus3", s.log2_min_luma_coding_block_size - 3},
      {"log2_diff_max_min_luma_coding_block_size", s.log2_diff_max_min_luma_coding_block_size},
      {"log2_min_luma_transform_block_size_minus2", s.log2_min_transform_block_size - 2},
      {"log2_diff_max_min_luma_transform_block_size", s.log2_diff_max_min_transform_block_size},
      {"max_transform_hierarchy_depth_inter", s.max_transform_hierarchy_depth_inter},
      {"max_transform_hierarchy_depth_intra", s.max_transform_hierarchy_depth_intra},
      {"scaling_list_enabled_flag", s.scaling_list_enabled_flag},
      {"amp_enabled_flag", s.amp_enabled_flag},
      {"sample_adaptive_offset_enabled_flag", s.sample_adaptive_offset_enabled_flag},
      {"pcm_enabled_flag", s.pcm_enabled_flag},
      {"num_short_term_ref_pic_sets", s.num_short_term_ref_pic_sets()},
      {"long_term_ref_pics_present_flag", s.long_term_ref_pics_present_flag},
      {"sps_temporal_mvp_enabled_flag", s.sps_temporal_mvp_enabled_flag},
      {"strong_intra_smoothing_enabled_flag", s.strong_intra_smoothing_enabled_flag},
      {"vui_parameters_present_flag", s.vui_parameters_present_flag},
  };
  out.insert(out.end(), tail.begin(), tail.end());
  // Appended after the elements that follow them in the stream, so an entry's place in this list
  // says nothing about coding order. The offsets are listed in the units of the stream, not in
  // luma samples.
  if (s.conformance_window_flag) {
    out.push_back({"conf_win_left_offset", s.conf_win_left_offset});
    out.push_back({"conf_win_right_offset", s.conf_win_right_offset});
    out.push_back({"conf_win_top_offset", s.conf_win_top_offset});
    out.push_back({"conf_win_bottom_offset", s.conf_win_bottom_offset});
  }
  // The same rule as for the VPS: only the top entry counts when the present flag is 0. Here the
  // buffer size is stored as a full count, hence the subtraction.
  for (int i = s.sps_sub_layer_ordering_info_present_flag ? 0 : s.sps_max_sub_layers - 1; i < s.sps_max_sub_layers; ++i) {
    out.push_back({indexed("sps_max_dec_pic_buffering_minus1", i), s.sps_max_dec_pic_buffering[i] - 1});
    out.push_back({indexed("sps_max_num_reorder_pics", i), s.sps_max_num_reorder_pics[i]});
    out.push_back({indexed("sps_max_latency_increase_plus1", i), s.sps_max_latency_increase_plus1[i]});
  }
  // The data flag is coded only when scaling lists are enabled. It is compared, but the list
  // entries behind it are not.
  if (s.scaling_list_enabled_flag) out.push_back({"sps_scaling_list_data_present_flag", s.sps_scaling_list_data_present_flag});
  // These five elements exist only with PCM enabled; without it the members hold whatever the
  // reader left there and would match no trace entry.
  if (s.pcm_enabled_flag) {
    out.push_back({"pcm_sample_bit_depth_luma_minus1", s.pcm_sample_bit_depth_luma - 1});
    out.push_back({"pcm_sample_bit_depth_chroma_minus1", s.pcm_sample_bit_depth_chroma - 1});
    out.push_back({"log2_min_pcm_luma_coding_block_size_minus3", s.log2_min_pcm_luma_coding_block_size - 3});
    out.push_back({"log2_diff_max_min_pcm_luma_coding_block_size", s.log2_diff_max_min_pcm_luma_coding_block_size});
    out.push_back({"pcm_loop_filter_disabled_flag", s.pcm_loop_filter_disabled_flag});
  }
  // Only the number of long-term candidates is compared, not the candidates themselves.
  if (s.long_term_ref_pics_present_flag) out.push_back({"num_long_term_ref_pics_sps", s.num_long_term_ref_pics_sps});
  return out;
}

// Lists the PPS elements in coded form, with conditional groups after the fixed ones. The quoted
// names are those the trace uses and can differ from the member names: pps_extension_present_flag
// is taken from pps_extension_flag. Active reference counts lose one, and a pic_init_qp of 26
// becomes 0.
fields pps_fields(const pic_parameter_set& p) {
  fields out = {
      {"pps_pic_parameter_set_id", p.pps_pic_parameter_set_id},
      {"pps_seq_parameter_set_id", p.pps_seq_parameter_set_id},
      {"dependent_slice_segments_enabled_flag", p.dependent_slice_segments_enabled_flag},
      {"output_flag_present_flag", p.output_flag_present_flag},
      {"num_extra_slice_header_bits", p.num_extra_slice_header_bits},
      {"sign_data_hiding_enabled_flag", p.sign_data_hiding_enabled_flag},
      {"cabac_init_present_flag", p.cabac_init_present_flag},
      {"num_ref_idx_l0_default_active_minus1", p.num_ref_idx_l0_default_active - 1},
      {"num_ref_idx_l1_default_active_minus1", p.num_ref_idx_l1_default_active - 1},
      {"init_qp_minus26", p.pic_init_qp - 26},
      {"constrained_intra_pred_flag", p.constrained_intra_pred_flag},
      {"transform_skip_enabled_flag", p.transform_skip_enabled_flag},
      {"cu_qp_delta_enabled_flag", p.cu_qp_delta_enabled_flag},
      {"pps_cb_qp_offset", p.pps_cb_qp_offset},
      {"pps_cr_qp_offset", p.pps_cr_qp_offset},
      {"pps_slice_chroma_qp_offsets_present_flag", p.pps_slice_chroma_qp_offsets_present_flag},
      {"weighted_pred_flag", p.weighted_pred_flag},
      {"weighted_bipred_flag", p.weighted_bipred_flag},
      {"transquant_bypass_enabled_flag", p.transquant_bypass_enabled_flag},
      {"tiles_enabled_flag", p.tiles_enabled_flag},
      {"entropy_coding_sync_enabled_flag", p.entropy_coding_sync_enabled_flag},
      {"pps_loop_filter_across_slices_enabled_flag", p.pps_loop_filter_across_slices_enabled_flag},
      {"deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag},
      {"pps_scaling_list_data_present_flag", p.pps_scaling_list_data_present_flag},
      {"lists_modification_present_flag", p.lists_modification_present_flag},
      {"log2_parallel_merge_level_minus2", p.log2_parallel_merge_level - 2},
      {"slice_segment_header_extension_present_flag", p.slice_segment_header_extension_present_flag},
      {"pps_extension_present_flag", p.pps_extension_flag},
  };
  // Coded only when QP deltas are enabled, so a PPS without them lists no depth.
  if (p.cu_qp_delta_enabled_flag) out.push_back({"diff_cu_qp_delta_depth", p.diff_cu_qp_delta_depth});
  // For tiles the counts and flags are listed, but no column widths or row heights, so a
  // non-uniform layout would be compared only in part.
  if (p.tiles_enabled_flag) {
    out.push_back({"num_tile_columns_minus1", p.num_tile_columns - 1});
    out.push_back({"num_tile_rows_minus1", p.num_tile_rows - 1});
    out.push_back({"uniform_spacing_flag", p.uniform_spacing_flag});
    out.push_back({"loop_filter_across_tiles_enabled_flag", p.loop_filter_across_tiles_enabled_flag});
  }
  if (p.deblocking_filter_control_present_flag) {
    out.push_back({"deblocking_filter_override_enabled_flag", p.deblocking_filter_override_enabled_flag});
    out.push_back({"pps_deblocking_filter_disabled_flag", p.pps_deblocking_filter_disabled_flag});
    // The offsets are coded only while the filter is on. The members hold them doubled, so a coded
    // 3 is kept as 6 and -2 as -4; halving an even number is exact for both signs.
    if (!p.pps_deblocking_filter_disabled_flag) {
      out.push_back({"pps_beta_offset_div2", p.beta_offset / 2});
      out.push_back({"pps_tc_offset_div2", p.tc_offset / 2});
    }
  }
  return out;
}

// Runs each case with the library set up for it. A failed hevc_lib_init is fatal, which keeps
// googletest from running the test body.
class ParameterSetsMatchTrace : public x265_case_test {
 protected:
  void SetUp() override {
    x265_case_test::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be looked for here,
    // or the library would be initialised for a case that will not run.
    if (IsSkipped()) return;
    ASSERT_EQ(hevc_lib_init(), 0);
  }
  void TearDown() override { hevc_lib_free(); }
};

// Encodes a stream with the case's options, has it traced, and parses the same bytes with our own
// NAL parser and readers. Parameter sets are paired with trace sections by order: the first one
// parsed meets section 0, the second section 1, and so on. Repeated sets are compared each time
// they occur.
TEST_P(ParameterSetsMatchTrace, EveryParsedField) {
  const x265_case& c = GetParam();
  x265_stream::stream stream(c.options);
  // The encoder's log goes into the failure message, since without a stream there is nothing else
  // to look at.
  ASSERT_TRUE(stream.ok()) << stream.log();
  const std::vector<trace_section> trace = trace_headers(stream.path(), kParameterSetKinds);

  nal_parser parser;
  std::vector<uint8_t> data = stream.bytes();
  ASSERT_EQ(parser.push_data(data.data(), static_cast<int>(data.size()), 0, nullptr), 0);
  // A NAL unit ends where the next start code begins. The last unit has none after it, so the
  // parser must be told that the input is over before the loop can get that unit too.
  parser.flush_data();

  error_queue errors;
  // Indexed by SPS id. The reader refuses ids above 15, so 16 slots are enough and the index stays
  // in range once a read has succeeded.
  seq_parameter_set sps_table[16];
  size_t section = 0;
  int sets = 0;
  // pop is called until it returns an empty pointer, which ends the loop.
  while (std::unique_ptr<nal_unit> unit = parser.pop()) {
    bit_reader reader;
    reader.init(unit->data.get(), unit->size);
    nal_header header;
    // The header has to be read first: it supplies the unit type and moves the reader on to the
    // payload, where the parameter set readers start.
    header.read(reader);
    fields parsed;
    // Stays null for slices, SEI messages and the other types, and so marks units that have
    // nothing to compare.
    const char* kind = nullptr;
    if (header.nal_unit_type == NAL_VPS) {
      video_parameter_set vps;
      ASSERT_EQ(vps.read(errors, reader), 0);
      parsed = vps_fields(vps);
      kind = "Video Parameter Set";
    } else if (header.nal_unit_type == NAL_SPS) {
      seq_parameter_set sps;
      ASSERT_EQ(sps.read(errors, reader), 0);
      parsed = sps_fields(sps);
      // Kept for the PPS units that follow, whose reader takes the table. An SPS sent again with
      // the same id replaces the earlier one.
      sps_table[sps.seq_parameter_set_id] = sps;
      kind = "Sequence Parameter Set";
    } else if (header.nal_unit_type == NAL_PPS) {
      pic_parameter_set pps;
      // This read reports success as true, whereas the VPS and SPS reads return 0 for it, so the
      // two kinds of check must not be swapped.
      ASSERT_TRUE(pps.read(errors, reader, sps_table));
      parsed = pps_fields(pps);
      kind = "Picture Parameter Set";
    }
    // Every unit goes back to the parser, compared or not, which is why this comes before the
    // continue. The bit reader points into the unit's data and must not be used after this; parsed
    // holds its own values.
    parser.free_unit(std::move(unit));
    if (!kind) continue;
    ++sets;
    // Guards the index on the next lines and fails if we parse more sets than the trace lists.
    ASSERT_LT(section, trace.size()) << kind;
    ASSERT_EQ(trace[section].kind, kind);
    // A fatal failure inside a helper leaves only that helper. The macro passes it on, so the loop
    // stops at the first set that differs.
    ASSERT_NO_FATAL_FAILURE(expect_traced(parsed, trace[section], kind));
    ++section;
  }
  // The opposite direction of the bound in the loop: no traced parameter set may be left over,
  // which would mean that our parser dropped one.
  EXPECT_EQ(section, trace.size());
  // At least one VPS, SPS and PPS are expected, so an empty trace together with an empty parse
  // cannot pass.
  EXPECT_GE(sets, 3);
  EXPECT_EQ(errors.count(), 0);
}

// The options are chosen to reach different fields and conditional groups of the lists above. For
// instance, the scaling list case reaches the SPS data flag, the deblocking cases reach both sides
// of the offset condition, and temporal layers give more than one sub-layer. Sizes such as 66x50
// and 52x36 are not multiples of 8, so the coded picture is larger and a conformance window cuts
// it back.
const x265_case kMatrix[] = {
    {"ctu16_mincu8", with("--ctu 16 --min-cu-size 8")},
    {"ctu32_mincu16", with("--ctu 32 --min-cu-size 16")},
    {"ctu64_mincu8", with("--ctu 64 --min-cu-size 8", 3, 128, 96)},
    {"tu_depths", with("--ctu 32 --tu-intra-depth 3 --tu-inter-depth 2 --max-tu-size 16")},
    {"scaling_list_default", with("--scaling-list default")},
    {"slices", with("--slices 3 --wpp --ctu 16", 3, 64, 96)},
    {"wpp", with("--wpp")},
    {"no_wpp", with("--no-wpp")},
    {"bframes_ref4", with("--bframes 3 --b-pyramid --ref 4", 8)},
    {"open_gop", with("--open-gop --keyint 4 --bframes 2", 9)},
    {"lossless", with("--lossless")},
    {"tskip", with("--tskip")},
    {"signhide", with("--signhide")},
    {"chroma_qp_offsets", with("--cbqpoffs 3 --crqpoffs -2")},
    {"constrained_intra", with("--constrained-intra")},
    {"odd_size_window", with("", 3, 66, 50)},
    {"odd_size_window_ctu16", with("--ctu 16 --min-cu-size 8", 3, 52, 36)},
    {"weightp", with("--weightp --bframes 0", 4)},
    {"sao_amp_rect", with("--sao --amp --rect")},
    {"temporal_layers", with("--temporal-layers --bframes 3", 8)},
    {"deblock_offsets", with("--deblock=-2:3")},
    {"no_deblock", with("--no-deblock")},
    {"hrd", with("--hrd --vbv-bufsize 1000 --vbv-maxrate 1000")},
    {"poc_lsb", with("--log2-max-poc-lsb 5", 4)},
};

// Makes a separate test of each entry, so one option set can be run alone. googletest needs the
// generated names to be unique and made of letters, digits and underscores, which the first string
// of each entry satisfies.
INSTANTIATE_TEST_SUITE_P(X265, ParameterSetsMatchTrace, ::testing::ValuesIn(kMatrix), x265_case_name);

}  // namespace
