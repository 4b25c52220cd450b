// Parameter sets that turn on coding tools of the range extensions, which the
// decoder does not implement, are refused with warning 8; those whose
// extensions leave every such tool off, and every VUI in front of them, are
// read as before.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/decoder_context.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/pps.h"
#include "hevc/sps.h"
#include "raw_bit_writer.h"

using namespace vorlan::hevc;

namespace {

using writes = std::function<void(raw_bit_writer&)>;

// seq_parameter_set::read returns this code and also queues it; pic_parameter_set::read returns a
// bool, so there the code shows in the queue.
constexpr int kRefused = HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE;

std::vector<int> warnings_of(const error_queue& errors) {
  std::vector<int> codes;
  for (int i = 0; i < errors.count(); ++i) codes.push_back(errors.warning(i));
  return codes;
}

// sps_read is left unset, so a caller that puts this SPS in a table for a PPS has to set it.
seq_parameter_set small_sps() {
  seq_parameter_set sps;
  sps.set_defaults();
  sps.set_cb_log2_size_range(3, 4);
  sps.set_tb_log2_size_range(2, 4);
  sps.set_resolution(64, 64);
  sps.compute_derived_values();
  return sps;
}

// sps_extension_4bits and the flags in front of them, then the range
// extension's nine flags when range is set.
writes sps_extension(bool range, int tool_bit, bool scc = false, bool multilayer = false) {
  // Captured by copy because the function runs after these arguments are gone. The screen content
  // and multilayer flags are written without an extension body behind them.
  return [=](raw_bit_writer& out) {
    out.write_bit(1);  // sps_extension_present_flag
    out.write_bit(range);
    out.write_bit(multilayer);
    out.write_bit(0);  // sps_3d_extension_flag
    out.write_bit(scc);
    out.write_bits(0, 4);
    // tool_bit counts the flags from 0: 2 gives 001000000, while 9 matches none and leaves all of
    // them off.
    if (range)
      for (int i = 0; i < 9; ++i) out.write_bit(i == tool_bit);
  };
}

const writes kNoExtension = [](raw_bit_writer& out) { out.write_bit(0); };

// Every part of vui_parameters() present, with NAL and VCL HRD parameters
// for two CPBs with sub-picture parameters, on one sub-layer.
void full_vui(raw_bit_writer& out) {
  // Field widths and order must match the VUI syntax exactly, as the extension flags follow
  // directly: one bit too many or too few would shift them, and the full VUI cases would test
  // other flags.
  out.write_bit(1);
  out.write_bits(255, 8);  // aspect_ratio_idc: explicit SAR
  out.write_bits(4, 16);
  out.write_bits(3, 16);
  out.write_bits(0b11, 2);  // overscan
  out.write_bit(1);         // video_signal_type_present_flag
  out.write_bits(5, 3);
  out.write_bit(0);
  out.write_bit(1);
  out.write_bits(0x010101, 24);  // colour description
  out.write_bit(1);              // chroma_loc_info_present_flag
  out.write_uvlc(1);
  out.write_uvlc(2);
  out.write_bits(0, 3);
  out.write_bit(1);  // default_display_window_flag
  for (int v : {1, 2, 3, 4}) out.write_uvlc(v);
  out.write_bit(1);  // vui_timing_info_present_flag
  out.write_bits(1, 32);
  out.write_bits(25, 32);
  out.write_bit(1);
  out.write_uvlc(0);
  out.write_bit(1);  // vui_hrd_parameters_present_flag
  out.write_bit(1);  // nal_hrd_parameters_present_flag
  out.write_bit(1);  // vcl_hrd_parameters_present_flag
  out.write_bit(1);  // sub_pic_hrd_params_present_flag
  // Four sub-picture fields of 8, 5, 1 and 5 bits, present because of the flag above. The third
  // 4-bit scale on the next line depends on it too.
  out.write_bits(0, 8 + 5 + 1 + 5);
  out.write_bits(0, 4 + 4 + 4);
  out.write_bits(0x7fff, 15);
  out.write_bit(0);  // fixed_pic_rate_general_flag
  // Coded only because the general flag is 0. With this one also 0, the low delay flag follows
  // instead of a picture duration, and its 0 in turn brings the CPB count.
  out.write_bit(0);  // fixed_pic_rate_within_cvs_flag
  out.write_bit(0);  // low_delay_hrd_flag
  out.write_uvlc(1);  // cpb_cnt_minus1
  // Both NAL CPBs come before the VCL ones. Sub-picture parameters add two values per CPB, making
  // four, and the constant bit rate flag is 0 for the first CPB and 1 for the second.
  for (int nal_vcl = 0; nal_vcl < 2; ++nal_vcl)
    for (int cpb = 0; cpb < 2; ++cpb) {
      for (int v : {1000, 2000, 300, 400}) out.write_uvlc(v);
      out.write_bit(cpb);
    }
  out.write_bit(1);  // bitstream_restriction_flag
  out.write_bits(0b101, 3);
  for (int v : {0, 2, 1, 15, 15}) out.write_uvlc(v);
}

TEST(RangeExtension, SpsToolsAreRefused) {
  // The values are flag positions in the range extension, rotation 0 to bypass_alignment 8, passed
  // as tool_bit; none is 9, past the last flag. Reordering them would set the wrong flags.
  enum { rotation, context, implicit_rdpcm, explicit_rdpcm, extended_precision, intra_smoothing_disabled,
         high_precision_offsets, persistent_rice, bypass_alignment, none };
  struct Case {
    const char* name;
    bool vui;
    writes vui_content, extension;
    int status;
  } const cases[] = {
      {"no extension", false, {}, kNoExtension, 0},
      {"range extension, every tool off", false, {}, sps_extension(true, none), 0},
      {"transform_skip_rotation_enabled_flag", false, {}, sps_extension(true, rotation), kRefused},
      {"transform_skip_context_enabled_flag", false, {}, sps_extension(true, context), kRefused},
      {"implicit_rdpcm_enabled_flag", false, {}, sps_extension(true, implicit_rdpcm), kRefused},
      {"explicit_rdpcm_enabled_flag", false, {}, sps_extension(true, explicit_rdpcm), kRefused},
      {"extended_precision_processing_flag", false, {}, sps_extension(true, extended_precision), kRefused},
      {"intra_smoothing_disabled_flag", false, {}, sps_extension(true, intra_smoothing_disabled), kRefused},
      {"high_precision_offsets_enabled_flag (no change at 8 bits)", false, {}, sps_extension(true, high_precision_offsets), 0},
      {"persistent_rice_adaptation_enabled_flag", false, {}, sps_extension(true, persistent_rice), kRefused},
      {"cabac_bypass_alignment_enabled_flag", false, {}, sps_extension(true, bypass_alignment), kRefused},
      {"screen content extension", false, {}, sps_extension(false, none, true), kRefused},
      {"multilayer extension alone", false, {}, sps_extension(false, none, false, true), 0},
      {"full VUI, no extension", true, full_vui, kNoExtension, 0},
      {"full VUI, implicit RDPCM", true, full_vui, sps_extension(true, implicit_rdpcm), kRefused},
      {"full VUI, every tool off", true, full_vui, sps_extension(true, none), 0},
      {"undecodable VUI is taken as it stands",
       true,
       [](raw_bit_writer& out) {
         // Three absent parts, then a chroma location whose code starts with 24 zeros and so
         // stands for at least 2^24 - 1, far outside 0 to 5. The implicit RDPCM flag behind it is
         // on, yet status 0 and no warning are expected.
         out.write_bits(0, 3);
         out.write_bit(1);  // chroma_loc_info_present_flag
         out.write_bits(0, 24);
       },
       sps_extension(true, implicit_rdpcm), 0},
  };
  for (const Case& c : cases) {
    seq_parameter_set coded = small_sps();
    // Makes the writer announce a VUI; its content is supplied below, once the final bit is
    // removed.
    coded.vui_parameters_present_flag = c.vui;
    error_queue write_errors;
    raw_bit_writer out;
    ASSERT_EQ(coded.write(write_errors, out), 0);
    // The writer ends with sps_extension_present_flag 0: replaced here.
    --out.bit_count;
    // A byte whose only bit was taken back must go too, or the next write would append after it:
    // 41 bits in 6 bytes become 40 in 5, while 44 become 43 and keep all 6. The removed bit was 0,
    // so a kept byte needs no clearing.
    if (out.bit_count % 8 == 0) out.bytes.pop_back();
    if (c.vui_content) c.vui_content(out);
    c.extension(out);
    out.write_trailing_bits();

    error_queue errors;
    seq_parameter_set sps;
    bit_reader reader;
    reader.init(out.bytes.data(), int(out.bytes.size()));
    EXPECT_EQ(sps.read(errors, reader), c.status) << c.name;
    EXPECT_EQ(warnings_of(errors), c.status ? std::vector<int>{kRefused} : std::vector<int>{}) << c.name;
    EXPECT_EQ(sps.sps_read, c.status == 0) << c.name;
  }
}

TEST(RangeExtension, PpsToolsAreRefused) {
  seq_parameter_set table[16];
  table[0] = small_sps();
  table[0].sps_read = 1;
  // pps_range_extension() after the extension flags; transform_skip_enabled_flag on.
  auto range = [](int log2_max_ts_minus2, bool cross_component, int chroma_qp_list_len, int sao_luma, int sao_chroma) {
    // A chroma_qp_list_len of 0 leaves the list flag off; otherwise the length is coded minus one,
    // followed by a Cb offset of 2 and a Cr offset of -2 per entry.
    return writes([=](raw_bit_writer& out) {
      out.write_bits(0b10000000, 8);  // range extension only
      // Present only while transform skip is enabled. The value is log2 minus 2: 1 allows 8x8, 3
      // allows 32x32, and 4 would mean 64x64, which is reported as an invalid header and not as an
      // unsupported tool.
      out.write_uvlc(log2_max_ts_minus2);
      out.write_bit(cross_component);
      out.write_bit(chroma_qp_list_len > 0);
      if (chroma_qp_list_len > 0) {
        out.write_uvlc(0);
        out.write_uvlc(chroma_qp_list_len - 1);
        for (int i = 0; i < chroma_qp_list_len; ++i) {
          out.write_svlc(2);
          out.write_svlc(-2);
        }
      }
      out.write_uvlc(sao_luma);
      out.write_uvlc(sao_chroma);
    });
  };
  struct Case {
    const char* name;
    writes extension;
    std::vector<int> warnings;
  } const cases[] = {
      {"range extension, every tool off", range(0, false, 0, 0, 0), {}},
      {"transform skip up to 8x8", range(1, false, 0, 0, 0), {kRefused}},
      {"transform skip up to 32x32", range(3, false, 0, 0, 0), {kRefused}},
      {"transform skip beyond 32x32", range(4, false, 0, 0, 0), {HEVC_WARNING_PPS_HEADER_INVALID}},
      {"cross-component prediction", range(0, true, 0, 0, 0), {kRefused}},
      {"chroma QP offset list", range(0, false, 1, 0, 0), {kRefused}},
      {"SAO offset scale luma", range(0, false, 0, 1, 0), {kRefused}},
      {"SAO offset scale chroma", range(0, false, 0, 0, 1), {kRefused}},
      {"screen content extension", [](raw_bit_writer& out) { out.write_bits(0b00010000, 8); }, {kRefused}},
      {"multilayer extension alone", [](raw_bit_writer& out) { out.write_bits(0b01000000, 8); }, {}},
      {"undecodable range extension", [](raw_bit_writer& out) {
         out.write_bits(0b10000000, 8);
         // The zeros begin an Exp-Golomb code that needs 24 more bits after its first 1, and the
         // trailing bits are too few for that.
         out.write_bits(0, 24);
       }, {HEVC_WARNING_PPS_HEADER_INVALID}},
  };
  for (const Case& c : cases) {
    pic_parameter_set coded;
    coded.set_defaults();
    coded.transform_skip_enabled_flag = 1;
    // With this flag the written PPS ends on a 1 with nothing behind it, so the extension can be
    // appended without taking a bit back as for the SPS.
    coded.pps_extension_flag = 1;
    error_queue write_errors;
    raw_bit_writer out;
    ASSERT_TRUE(coded.write(write_errors, out, table[0]));
    c.extension(out);
    out.write_trailing_bits();

    error_queue errors;
    pic_parameter_set pps;
    bit_reader reader;
    reader.init(out.bytes.data(), int(out.bytes.size()));
    EXPECT_EQ(pps.read(errors, reader, table), c.warnings.empty()) << c.name;
    EXPECT_EQ(warnings_of(errors), c.warnings) << c.name;
  }
}

// NAL units of an SPS (with or without implicit RDPCM) and of a PPS (with or
// without cross-component prediction), parameter set ids 0.
std::vector<uint8_t> sps_nal(bool rdpcm) {
  raw_bit_writer out;
  // NAL header of type 33, an SPS (33 << 1 = 0x42), in layer 0 with temporal id plus one equal to
  // 1.
  out.write_bits(0x4201, 16);
  error_queue errors;
  EXPECT_EQ(small_sps().write(errors, out), 0);
  --out.bit_count;
  if (out.bit_count % 8 == 0) out.bytes.pop_back();
  // 2 is the position of the implicit RDPCM flag; 9 sets none.
  sps_extension(true, rdpcm ? 2 : 9)(out);
  out.write_trailing_bits();
  return out.bytes;
}

std::vector<uint8_t> pps_nal(bool cross_component) {
  raw_bit_writer out;
  // Type 34, a PPS: 34 << 1 = 0x44.
  out.write_bits(0x4401, 16);
  pic_parameter_set pps;
  pps.set_defaults();
  pps.pps_extension_flag = 1;
  error_queue errors;
  EXPECT_TRUE(pps.write(errors, out, small_sps()));
  out.write_bits(0b10000000, 8);
  // Follows the extension flags directly: transform skip is not turned on here, so no transform
  // skip size is coded, unlike in PpsToolsAreRefused.
  out.write_bit(cross_component);
  out.write_bit(0);
  out.write_uvlc(0);
  out.write_uvlc(0);
  out.write_trailing_bits();
  return out.bytes;
}

// The handlers: a refused SPS gives 8, a refused PPS 1006 with warning 8
// queued, and a refused SPS leaves the set of its id in place.
TEST(RangeExtension, HandlersRefuseAndKeepThePreviousSet) {
  // The order matters. The first step stores SPS 0 and the second is refused under the same id;
  // the last PPS refers to that id, so its status 0 shows that the first SPS is still usable.
  struct Step {
    std::vector<uint8_t> nal;
    int status;
  } const steps[] = {
      {sps_nal(false), 0},
      {sps_nal(true), kRefused},
      {pps_nal(true), HEVC_WARNING_PPS_HEADER_INVALID},
      {pps_nal(false), 0},
  };
  decoder_context* decoder = hevc_dec_new();
  ASSERT_NE(decoder, nullptr);
  for (const Step& step : steps) {
    hevc_dec_push_nal(decoder, step.nal.data(), int(step.nal.size()), 0, nullptr);
    int more = 0;
    EXPECT_EQ(hevc_dec_decode(decoder, &more), step.status);
  }
  // One entry comes from the SPS of the second step and one from the PPS of the third, whose 1006
  // is returned by decode and not queued.
  EXPECT_EQ(warnings_of(decoder->errors), (std::vector<int>{kRefused, kRefused}));
  EXPECT_TRUE(decoder->pps_table[0].pps_read);
  hevc_dec_free(decoder);
}

}  // namespace
