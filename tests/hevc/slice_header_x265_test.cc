// Every slice segment header field we parse from real x265 streams equals
// what ffmpeg's trace_headers reports.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/decoder_context.h"
#include "hevc/hevc.h"
#include "hevc/nal.h"
#include "hevc/nal_parser.h"
#include "hevc/slice_header.h"
#include "trace_headers.h"
#include "x265_case.h"
#include "x265_stream.h"

using namespace vorlan::hevc;

namespace {

using x265_stream::with;

// Rebuilds, from the parsed header, the list of fields the bitstream should have carried, under
// the names the trace uses. Each condition repeats the presence rule of the slice header syntax,
// since a value that was inferred and not coded has no trace entry to compare with. Values the
// parser stores in derived form are turned back into their coded form.
fields slice_fields(const slice_segment_header& h, const decoder_context& ctx, int nal_type,
                    const trace_section& trace) {
  // Both lookups need the parameter sets to be in ctx already, so the caller must read SPS and PPS
  // units before the slices that refer to them.
  const pic_parameter_set& pps = ctx.pps_table[h.slice_pic_parameter_set_id];
  const seq_parameter_set& sps = ctx.sps_table[pps.pps_seq_parameter_set_id];
  fields out = {{"first_slice_segment_in_pic_flag", h.first_slice_segment_in_pic_flag},
                {"slice_pic_parameter_set_id", h.slice_pic_parameter_set_id}};
  if (is_irap(nal_type)) out.push_back({"no_output_of_prior_pics_flag", h.no_output_of_prior_pics_flag});
  if (!h.first_slice_segment_in_pic_flag) {
    if (pps.dependent_slice_segments_enabled_flag) {
      out.push_back({"dependent_slice_segment_flag", h.dependent_slice_segment_flag});
    }
    out.push_back({"slice_segment_address", h.slice_segment_address});
  }
  // A dependent segment codes none of the fields in this block; it takes their values from the
  // slice segment before it.
  if (!h.dependent_slice_segment_flag) {
    out.push_back({"slice_type", h.slice_type});
    // An IDR picture codes neither a picture order count nor a reference picture set.
    if (!is_idr(nal_type)) {
      out.push_back({"slice_pic_order_cnt_lsb", h.slice_pic_order_cnt_lsb});
      out.push_back({"short_term_ref_pic_set_sps_flag", h.short_term_ref_pic_set_sps_flag});
      // Whether the set was coded by prediction is taken from the trace. A predicted set is sent
      // as changes to another set, so the counts and deltas below would not be in the stream. The
      // count() test keeps at() from throwing when the flag is absent.
      const bool predicted = trace.values.count("inter_ref_pic_set_prediction_flag") &&
                             trace.values.at("inter_ref_pic_set_prediction_flag");
      if (!h.short_term_ref_pic_set_sps_flag && !predicted) {
        const ref_pic_set& set = h.slice_ref_pic_set;
        out.push_back({"num_negative_pics", set.NumNegativePics});
        out.push_back({"num_positive_pics", set.NumPositivePics});
        for (int i = 0; i < set.NumNegativePics; ++i) {
          // DeltaPocS0 holds distances from the current picture, while the stream codes the gap to
          // the previous entry minus 1. For {-1, -3} this gives 0 - (-1) - 1 = 0, then -1 - (-3) -
          // 1 = 1.
          out.push_back({indexed("delta_poc_s0_minus1", i), (i ? set.DeltaPocS0[i - 1] : 0) - set.DeltaPocS0[i] - 1});
          out.push_back({indexed("used_by_curr_pic_s0_flag", i), set.UsedByCurrPicS0[i]});
        }
        for (int i = 0; i < set.NumPositivePics; ++i) {
          // The same with rising positive distances: {2, 5} gives 1, then 5 - 2 - 1 = 2.
          out.push_back({indexed("delta_poc_s1_minus1", i), set.DeltaPocS1[i] - (i ? set.DeltaPocS1[i - 1] : 0) - 1});
          out.push_back({indexed("used_by_curr_pic_s1_flag", i), set.UsedByCurrPicS1[i]});
        }
      }
      // With a single set in the SPS there is nothing to choose, so the index takes no bits.
      if (h.short_term_ref_pic_set_sps_flag && sps.num_short_term_ref_pic_sets() > 1) {
        out.push_back({"short_term_ref_pic_set_idx", h.short_term_ref_pic_set_idx});
      }
      if (sps.sps_temporal_mvp_enabled_flag) {
        out.push_back({"slice_temporal_mvp_enabled_flag", h.slice_temporal_mvp_enabled_flag});
      }
    }
    if (sps.sample_adaptive_offset_enabled_flag) {
      out.push_back({"slice_sao_luma_flag", h.slice_sao_luma_flag});
      out.push_back({"slice_sao_chroma_flag", h.slice_sao_chroma_flag});
    }
    if (!h.is_intra()) {
      out.push_back({"num_ref_idx_active_override_flag", h.num_ref_idx_active_override_flag});
      if (h.num_ref_idx_active_override_flag) {
        // The header keeps the count itself: 3 active references were coded as 2.
        out.push_back({"num_ref_idx_l0_active_minus1", h.num_ref_idx_l0_active - 1});
        if (h.is_b()) out.push_back({"num_ref_idx_l1_active_minus1", h.num_ref_idx_l1_active - 1});
      }
      if (h.is_b()) out.push_back({"mvd_l1_zero_flag", h.mvd_l1_zero_flag});
      if (pps.cabac_init_present_flag) out.push_back({"cabac_init_flag", h.cabac_init_flag});
      if (h.slice_temporal_mvp_enabled_flag) {
        if (h.is_b()) out.push_back({"collocated_from_l0_flag", h.collocated_from_l0_flag});
        // In a P slice collocated_from_l0_flag is not coded and is inferred as 1, so list 0
        // decides. A list with one entry needs no index.
        const int count = h.collocated_from_l0_flag ? h.num_ref_idx_l0_active : h.num_ref_idx_l1_active;
        if (count > 1) out.push_back({"collocated_ref_idx", h.collocated_ref_idx});
      }
      if ((pps.weighted_pred_flag && h.slice_type == SLICE_TYPE_P) || (pps.weighted_bipred_flag && h.is_b())) {
        out.push_back({"luma_log2_weight_denom", h.luma_log2_weight_denom});
        // The chroma denominator is coded relative to luma: luma 6 and chroma 5 give -1.
        out.push_back({"delta_chroma_log2_weight_denom", h.ChromaLog2WeightDenom - h.luma_log2_weight_denom});
        for (int i = 0; i < h.num_ref_idx_l0_active; ++i) {
          out.push_back({indexed("luma_weight_l0_flag", i), h.luma_weight_flag[0][i]});
          out.push_back({indexed("chroma_weight_l0_flag", i), h.chroma_weight_flag[0][i]});
        }
        if (h.luma_weight_flag[0][0]) {
          // LumaWeight includes the default weight of 1 << denominator; with denominator 6, a
          // weight of 66 was coded as 2.
          out.push_back({"delta_luma_weight_l0[0]", h.LumaWeight[0][0] - (1 << h.luma_log2_weight_denom)});
          out.push_back({"luma_offset_l0[0]", h.luma_offset[0][0]});
        }
      }
      out.push_back({"five_minus_max_num_merge_cand", h.five_minus_max_num_merge_cand});
    }
    out.push_back({"slice_qp_delta", h.slice_qp_delta});
    if (pps.pps_slice_chroma_qp_offsets_present_flag) {
      out.push_back({"slice_cb_qp_offset", h.slice_cb_qp_offset});
      out.push_back({"slice_cr_qp_offset", h.slice_cr_qp_offset});
    }
    if (pps.deblocking_filter_override_enabled_flag) {
      out.push_back({"deblocking_filter_override_flag", h.deblocking_filter_override_flag});
    }
    // The flag is coded only when SAO or deblocking is active in this slice, as otherwise no
    // filter could cross its border.
    if (pps.pps_loop_filter_across_slices_enabled_flag &&
        (h.slice_sao_luma_flag || h.slice_sao_chroma_flag || !h.slice_deblocking_filter_disabled_flag)) {
      out.push_back({"slice_loop_filter_across_slices_enabled_flag", h.slice_loop_filter_across_slices_enabled_flag});
    }
  }
  // Outside the block above because dependent segments carry entry points of their own.
  if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) {
    out.push_back({"num_entry_point_offsets", h.num_entry_point_offsets});
    if (h.num_entry_point_offsets > 0) {
      out.push_back({"offset_len_minus1", h.offset_len - 1});
      for (int i = 0; i < h.num_entry_point_offsets; ++i) {
        // entry_point_offset is cumulative, whereas the stream codes each substream's size minus
        // 1: {100, 250} gives 99, then 250 - 100 - 1 = 149.
        out.push_back({indexed("entry_point_offset_minus1", i),
                       h.entry_point_offset[i] - (i ? h.entry_point_offset[i - 1] : 0) - 1});
      }
    }
  }
  return out;
}

class SliceHeadersMatchTrace : public x265_case_test {};

// Walks the NAL units in stream order and compares the n-th slice segment with the n-th trace
// section, so section must advance exactly once per slice unit.
TEST_P(SliceHeadersMatchTrace, EveryParsedField) {
  x265_stream::stream stream(GetParam().options);
  ASSERT_TRUE(stream.ok()) << stream.log();
  const std::vector<trace_section> trace = trace_headers(stream.path(), {"Slice Segment Header"});

  nal_parser parser;
  const std::vector<uint8_t> data = stream.bytes();
  parser.push_data(data.data(), static_cast<int>(data.size()), 0, nullptr);
  parser.flush_data();
  decoder_context ctx;
  size_t section = 0;
  while (std::unique_ptr<nal_unit> unit = parser.pop()) {
    bit_reader reader;
    reader.init(unit->data.get(), unit->size);
    nal_header header;
    header.read(reader);
    // h.read is not passed the unit type, so ctx has to hold it before the header is parsed.
    ctx.nal_unit_type = header.nal_unit_type;
    if (header.nal_unit_type == NAL_SPS) ctx.read_sps_nal(reader);
    if (header.nal_unit_type == NAL_PPS) ctx.read_pps_nal(reader);
    // Types 0 to 31 are the slice data range; parameter sets, delimiters and SEI start at 32.
    if (header.nal_unit_type < 32) {
      ASSERT_LT(section, trace.size());
      slice_segment_header h;
      bool go_on = false;
      ASSERT_EQ(h.read(reader, ctx, &go_on), 0);
      ASSERT_TRUE(go_on);
      // A following dependent segment inherits from this header, and h itself ends with the
      // iteration.
      ctx.previous_header = h;
      ctx.previous_header_valid = true;
      // A fatal failure inside a helper returns only from that helper; the wrapper ends the test
      // as well.
      ASSERT_NO_FATAL_FAILURE(expect_traced(slice_fields(h, ctx, header.nal_unit_type, trace[section]), trace[section],
                                            "slice " + std::to_string(section)));
      ++section;
    }
    parser.free_unit(std::move(unit));
  }
  // Catches slices that ffmpeg saw and the parser did not deliver.
  EXPECT_EQ(section, trace.size());
  EXPECT_EQ(ctx.errors.count(), 0);
}

// The options are picked to make conditional fields appear: slices with wavefronts bring segment
// addresses and entry points, weightp the weight table, chroma offsets the PPS offsets. In
// poc_lsb4 the 4-bit lsb wraps from 15 to 0, and a key frame interval of 40 leaves it room to do
// so.
const x265_case kStreams[] = {
    {"b_pyramid_ref4", with("--bframes 3 --b-pyramid --ref 4", 12)},
    {"open_gop", with("--open-gop --keyint 6 --min-keyint 6 --bframes 2 --no-scenecut", 14)},
    {"slices_wpp", with("--ctu 32 --slices 2 --wpp --bframes 2", 6, 128, 128)},
    {"weightp", with("--weightp --bframes 0 --ref 2", 6)},
    {"sao_deblock_offsets", with("--sao --deblock=-1:2 --bframes 2", 6)},
    {"chroma_qp_offsets", with("--cbqpoffs 2 --crqpoffs -3 --bframes 1", 5)},
    {"temporal_layers", with("--temporal-layers --bframes 3", 9)},
    {"poc_lsb4", with("--log2-max-poc-lsb 4 --bframes 2 --keyint 40", 24)},
};

INSTANTIATE_TEST_SUITE_P(X265, SliceHeadersMatchTrace, ::testing::ValuesIn(kStreams), x265_case_name);

}  // namespace
