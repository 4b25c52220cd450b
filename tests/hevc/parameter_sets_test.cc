/*
 * Checks how the VPS and SPS code writes and reads bits, by comparing bytes, fields, status codes
 * and queued warnings. A set is either coded by its own write method or spelled out field by field
 * through raw_bit_writer, closed in most tests with trailing bits, and then parsed by a bit_reader
 * over the same bytes. In these cases read returns 0 when it accepts a set and 8 when it refuses
 * one, and a refusal may or may not leave a warning code in the error queue. The table-driven
 * reader tests give each case its own queue, reader and parameter set, so no case sees state left
 * by another.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/pps.h"
#include "hevc/ref_pic_set.h"
#include "hevc/sps.h"
#include "hevc/vps.h"
#include "raw_bit_writer.h"

using namespace vorlan::hevc;

namespace {

using bytes = std::vector<uint8_t>;

// The reader is handed the vector's pointer and size, so each caller keeps the bytes in a named
// local that lives until the read is done.
bit_reader reader_on(const bytes& data) {
  bit_reader reader;
  reader.init(data.data(), static_cast<int>(data.size()));
  return reader;
}

// Collects the codes in queue order, so one vector comparison checks their number, order and
// values together, and an empty vector means that nothing was queued.
std::vector<int> warnings_of(const error_queue& errors) {
  std::vector<int> codes;
  for (int i = 0; i < errors.count(); ++i) codes.push_back(errors.warning(i));
  return codes;
}

// The encoder's SPS: 352x288, 8x8..16x16 coding and transform blocks, intra
// depth 3, log2_max_pic_order_cnt_lsb 6 and one set with DeltaPocS0 -1 used.
seq_parameter_set encoder_sps() {
  seq_parameter_set sps;
  sps.set_defaults();
  sps.set_cb_log2_size_range(3, 4);
  sps.set_tb_log2_size_range(3, 4);
  sps.max_transform_hierarchy_depth_intra = 3;
  sps.set_resolution(352, 288);
  sps.log2_max_pic_order_cnt_lsb = 6;
  ref_pic_set set;
  set.NumNegativePics = 1;
  set.DeltaPocS0[0] = -1;
  set.UsedByCurrPicS0[0] = 1;
  // The set derives its own values before it is copied into ref_pic_sets, and the SPS derives its
  // values last, once block sizes, resolution and sets are all in place.
  set.compute_derived_values();
  sps.ref_pic_sets.push_back(set);
  sps.compute_derived_values();
  return sps;
}

// The write status is checked with EXPECT, not ASSERT, because a googletest ASSERT returns without
// a value and so cannot be used in a function that returns bytes.
bytes rbsp_of_sps(const seq_parameter_set& sps) {
  error_queue errors;
  raw_bit_writer out;
  EXPECT_EQ(sps.write(errors, out), 0);
  out.write_trailing_bits();
  return out.bytes;
}

TEST(VideoParameterSet, EncoderDefaultsGiveTheKnownRbsp) {
  video_parameter_set vps;
  vps.set_defaults(1, 6, 2);
  error_queue errors;
  raw_bit_writer out;
  ASSERT_EQ(vps.write(errors, out), 0);
  // Counted before the trailing bits: 143 coded bits plus the stop bit make 144, which is exactly
  // the 18 bytes expected below with no zero padding.
  EXPECT_EQ(out.bit_count, 143);
  out.write_trailing_bits();
  EXPECT_EQ(out.bytes, (bytes{0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0xBA, 0x2C, 0x09}));

  video_parameter_set read_back;
  bit_reader reader = reader_on(out.bytes);
  ASSERT_EQ(read_back.read(errors, reader), 0);
  // level_idc is 30 times the level number, so level 6.2 from set_defaults(1, 6, 2) gives 186.
  EXPECT_EQ(read_back.profile_tier_level_.general.level_idc, 186);
  EXPECT_EQ(read_back.ordering[0].vps_max_dec_pic_buffering_minus1, 1);
  EXPECT_EQ(read_back.vps_num_layer_sets, 1);
}

// Profile 1 sets flags 1 and 2, profile 2 sets flag 2 alone, and profile 4 sets none, not even its
// own. Besides the two named flags, the sum over the whole array is compared, so a stray flag at
// another index fails the test too: for profile 2 the sum has to be 0 + 1 = 1.
TEST(VideoParameterSet, DefaultCompatibilityFlagsFollowTheProfile) {
  struct Case {
    int profile;
    bool flag1, flag2;
  } const cases[] = {{1, true, true}, {2, false, true}, {4, false, false}};
  for (const Case& c : cases) {
    video_parameter_set vps;
    vps.set_defaults(c.profile, 6, 2);
    const profile_data& general = vps.profile_tier_level_.general;
    int set_flags = 0;
    for (uint8_t flag : general.profile_compatibility_flag) set_flags += flag;
    EXPECT_EQ(general.profile_compatibility_flag[1], c.flag1);
    EXPECT_EQ(general.profile_compatibility_flag[2], c.flag2);
    EXPECT_EQ(set_flags, c.flag1 + c.flag2);
  }
}

// Writes a VPS whose fields after the profile can be chosen freely.
struct vps_fields {
  // The cases in ReaderLimits fill these members by position, so their order must stay as it is.
  // Each holds the value as coded: a max_sub_layers_minus1 of 7 stands for eight sub-layers. The
  // defaults describe one layer, one sub-layer and one layer set without timing.
  int max_layers_minus1 = 0;
  int max_sub_layers_minus1 = 0;
  int ordering_present = 1;
  int num_layer_sets_minus1 = 0;
  int timing = 0;
  int poc_proportional = 0;
  int num_hrd = 0;
};

// Writes the syntax by hand and checks no ranges, so it can also produce sets that the reader has
// to refuse.
bytes vps_bits(const vps_fields& f) {
  raw_bit_writer out;
  out.write_bits(0, 4);
  out.write_bits(3, 2);
  out.write_bits(f.max_layers_minus1, 6);
  out.write_bits(f.max_sub_layers_minus1, 3);
  out.write_bits(1, 1);
  out.write_bits(0xFFFF, 16);
  profile_tier_level ptl;
  ptl.set_defaults(1, 4, 0);
  // Sub-layers below the top one get value-initialised profile data, so what is written for them
  // doesn't depend on what set_defaults leaves there.
  for (int i = 0; i < f.max_sub_layers_minus1; ++i) ptl.sub_layer[i] = profile_data{};
  ptl.write(out, f.max_sub_layers_minus1 + 1);
  out.write_bit(f.ordering_present);
  // Without the present flag only the top sub-layer's entry is coded. With max_sub_layers_minus1 =
  // 2 the loop then runs once, for i = 2, and writes 6, 4 and 2.
  for (int i = f.ordering_present ? 0 : f.max_sub_layers_minus1; i <= f.max_sub_layers_minus1; ++i) {
    out.write_uvlc(4 + i);
    out.write_uvlc(2 + i);
    out.write_uvlc(i);
  }
  // A vps_max_layer_id of 0 means one inclusion flag per additional layer set, which is why the
  // loop below writes a single bit for each.
  out.write_bits(0, 6);
  out.write_uvlc(f.num_layer_sets_minus1);
  for (int i = 1; i <= f.num_layer_sets_minus1; ++i) out.write_bit(1);  // layer_id_included_flag
  out.write_bit(f.timing);
  if (f.timing) {
    out.write_bits(1000, 32);
    out.write_bits(25000, 32);
    out.write_bit(f.poc_proportional);
    if (f.poc_proportional) out.write_uvlc(0);
    out.write_uvlc(f.num_hrd);
    // For any non-zero count, only one layer set index follows and no HRD parameters. That is
    // enough for the cases here: one HRD is accepted without its contents being read, and two are
    // refused because of the count.
    if (f.num_hrd) out.write_uvlc(0);
  }
  // Coded as 1 so that a parsed 1 proves the reader arrived at exactly this bit. Any field before
  // it read with a wrong length would shift the position.
  out.write_bit(1);  // vps_extension_flag
  out.write_trailing_bits();
  return out.bytes;
}

// The limits are tried from both sides: a coded 1022 means 1023 layer sets and passes, 1023 means
// 1024 and fails. Too many layers or sub-layers are refused with no warning, while the layer set
// and HRD counts queue code 8 as well. With one HRD the read succeeds but vps_extension_flag stays
// 0 although 1 was coded, so the field holds the stream's value only when there is no HRD.
TEST(VideoParameterSet, ReaderLimits) {
  struct Case {
    const char* name;
    vps_fields fields;
    int status;
    std::vector<int> warnings;
    int extension_flag;
  } const cases[] = {
      {"two layers", {1}, 8, {}, 0},
      {"eight sub-layers", {0, 7}, 8, {}, 0},
      {"1023 layer sets", {0, 0, 1, 1022}, 0, {}, 1},
      {"1024 layer sets", {0, 0, 1, 1023}, 8, {8}, 0},
      {"timing without hrd", {0, 0, 1, 0, 1, 0, 0}, 0, {}, 1},
      {"hrd of the only layer set", {0, 0, 1, 0, 1, 1, 1}, 0, {}, 0},
      {"more hrd than layer sets", {0, 0, 1, 0, 1, 0, 2}, 8, {8}, 0},
  };
  for (const Case& c : cases) {
    error_queue errors;
    video_parameter_set vps;
    const bytes data = vps_bits(c.fields);
    bit_reader reader = reader_on(data);
    EXPECT_EQ(vps.read(errors, reader), c.status) << c.name;
    EXPECT_EQ(warnings_of(errors), c.warnings) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(vps.vps_extension_flag, c.extension_flag) << c.name;
    }
  }
}

// Only the entry for sub-layer 2 is in the bits, with 4 + 2 = 6, 2 + 2 = 4 and 2. The reader has
// to copy it down to sub-layers 0 and 1, so code that looks up any sub-layer finds valid numbers.
TEST(VideoParameterSet, MissingOrderingEntriesCopyTheTopSubLayer) {
  vps_fields fields;
  fields.max_sub_layers_minus1 = 2;
  fields.ordering_present = 0;
  error_queue errors;
  video_parameter_set vps;
  const bytes data = vps_bits(fields);
  bit_reader reader = reader_on(data);
  ASSERT_EQ(vps.read(errors, reader), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vps.ordering[i].vps_max_dec_pic_buffering_minus1, 6);
    EXPECT_EQ(vps.ordering[i].vps_max_num_reorder_pics, 4);
    EXPECT_EQ(vps.ordering[i].vps_max_latency_increase_plus1, 2);
  }
}

// Compares complete bytes, trailing bits included, so a changed default, field order or code
// length in the SPS writer shows up here even if the reader was changed to match.
TEST(SequenceParameterSet, EncoderSpsGivesTheKnownRbsp) {
  EXPECT_EQ(rbsp_of_sps(encoder_sps()),
            (bytes{0x01, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0xBA, 0xA0, 0x0B, 0x08, 0x04, 0x85, 0xB7, 0xA4, 0x91, 0x01, 0x2E, 0x08}));
}

// The test never calls compute_derived_values on the SPS it reads, so read has to do it. With
// 16x16 CTBs and 8x8 minimum blocks, 352 / 16 = 22, 288 / 16 = 18 and 352 / 8 = 44; the POC
// modulus is 1 << 6 = 64.
TEST(SequenceParameterSet, EncoderSpsReadsBackWithDerivedSizes) {
  const bytes data = rbsp_of_sps(encoder_sps());
  error_queue errors;
  seq_parameter_set sps;
  bit_reader reader = reader_on(data);
  ASSERT_EQ(sps.read(errors, reader), 0);
  EXPECT_EQ(sps.sps_read, 1);
  EXPECT_EQ(sps.PicWidthInCtbsY, 22);
  EXPECT_EQ(sps.PicHeightInCtbsY, 18);
  EXPECT_EQ(sps.PicWidthInMinCbsY, 44);
  EXPECT_EQ(sps.MaxPicOrderCntLsb, 64);
  ASSERT_EQ(sps.num_short_term_ref_pic_sets(), 1);
  EXPECT_EQ(sps.ref_pic_sets[0].DeltaPocS0[0], -1);
  EXPECT_EQ(sps.max_transform_hierarchy_depth_intra, 3);
}

// CTB counts round up: 1080 / 64 = 16.875 gives 17 rows, the last one only partly covered by the
// picture. The minimum block counts divide exactly, 1920 / 8 = 240 and 1080 / 8 = 135.
TEST(SequenceParameterSet, DerivedSizesOf1080p) {
  seq_parameter_set sps;
  sps.set_defaults();
  sps.set_cb_log2_size_range(3, 6);
  sps.set_resolution(1920, 1080);
  sps.compute_derived_values();
  EXPECT_EQ(sps.PicWidthInCtbsY, 30);
  EXPECT_EQ(sps.PicHeightInCtbsY, 17);
  EXPECT_EQ(sps.PicWidthInMinCbsY, 240);
  EXPECT_EQ(sps.PicHeightInMinCbsY, 135);
}

// Each case changes one coded field of a valid SPS; the writer codes it as is.
TEST(SequenceParameterSet, ReaderRefusesValuesOutOfRange) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*change)(seq_parameter_set&);
    int status;
    std::vector<int> warnings;
  } const cases[] = {
      {"valid", [](seq_parameter_set&) {}, 0, {}},
      {"seven sub-layers accepted",
       [](seq_parameter_set& s) {
         s.sps_max_sub_layers = 7;
         // The buffer size is coded minus one, so each of the seven sub-layers needs at least 1
         // here; a 0 would be coded from -1.
         for (int i = 0; i < 7; ++i) s.sps_max_dec_pic_buffering[i] = 1;
       },
       0, {}},
      {"4:2:2 refused", [](seq_parameter_set& s) { s.chroma_format_idc = 2; }, 8, {1019}},
      {"4:0:0 refused", [](seq_parameter_set& s) { s.chroma_format_idc = 0; }, 8, {1019}},
      {"10-bit luma refused", [](seq_parameter_set& s) { s.bit_depth_luma = 10; }, 8, {8}},
      {"9-bit chroma refused", [](seq_parameter_set& s) { s.bit_depth_chroma = 9; }, 8, {8}},
      {"sps id 16", [](seq_parameter_set& s) { s.seq_parameter_set_id = 16; }, 8, {8}},
      {"sps id 15", [](seq_parameter_set& s) { s.seq_parameter_set_id = 15; }, 0, {}},
      {"zero width", [](seq_parameter_set& s) { s.pic_width_in_luma_samples = 0; }, 8, {8}},
      {"width not a multiple of MinCbSizeY", [](seq_parameter_set& s) { s.pic_width_in_luma_samples = 356; }, 8, {8}},
      {"height not a multiple of MinCbSizeY", [](seq_parameter_set& s) { s.pic_height_in_luma_samples = 290; }, 8, {8}},
      {"window wider than the picture",
       [](seq_parameter_set& s) {
         // Offsets count chroma units, two luma samples each in 4:2:0. Here (100 + 76) * 2 = 352
         // takes the whole width and leaves nothing, which is refused.
         s.conformance_window_flag = 1;
         s.conf_win_left_offset = 100;
         s.conf_win_right_offset = 76;
       },
       8, {8}},
      {"window leaving one column",
       [](seq_parameter_set& s) {
         // One unit less than the case above: (100 + 75) * 2 = 350 leaves two luma samples, one
         // chroma column, and is accepted.
         s.conformance_window_flag = 1;
         s.conf_win_left_offset = 100;
         s.conf_win_right_offset = 75;
       },
       0, {}},
      {"log2_max_pic_order_cnt_lsb 16", [](seq_parameter_set& s) { s.log2_max_pic_order_cnt_lsb = 16; }, 0, {}},
      {"log2_max_pic_order_cnt_lsb 17", [](seq_parameter_set& s) { s.log2_max_pic_order_cnt_lsb = 17; }, 8, {8}},
      {"buffer of 16 pictures", [](seq_parameter_set& s) { s.sps_max_dec_pic_buffering[0] = 16; }, 0, {}},
      {"CTB 128", [](seq_parameter_set& s) { s.set_cb_log2_size_range(3, 7); }, 8, {8}},
      {"transform block above the coding block", [](seq_parameter_set& s) { s.set_tb_log2_size_range(4, 4); }, 8, {8}},
      {"transform block 64", [](seq_parameter_set& s) {
         // The CTB is raised to 64 as well, so the transform block is not above it and the case
         // fails only on the 32x32 maximum for transform blocks.
         s.set_cb_log2_size_range(3, 6);
         s.set_tb_log2_size_range(2, 6);
       }, 8, {8}},
      {"transform depth 5", [](seq_parameter_set& s) { s.max_transform_hierarchy_depth_inter = 5; }, 8, {8}},
      {"PCM of 8 to 16", [](seq_parameter_set& s) {
         // 3 + 1 = 4, so the largest PCM block is 16x16, equal to the CTB and still allowed.
         s.pcm_enabled_flag = 1;
         s.log2_min_pcm_luma_coding_block_size = 3;
         s.log2_diff_max_min_pcm_luma_coding_block_size = 1;
       }, 0, {}},
      {"PCM above the CTB", [](seq_parameter_set& s) {
         // 3 + 2 = 5 asks for 32x32 PCM blocks in a 16x16 CTB.
         s.pcm_enabled_flag = 1;
         s.log2_min_pcm_luma_coding_block_size = 3;
         s.log2_diff_max_min_pcm_luma_coding_block_size = 2;
       }, 8, {8}},
      {"PCM deeper than the samples", [](seq_parameter_set& s) {
         s.pcm_enabled_flag = 1;
         // Nine PCM bits against a luma depth of 8.
         s.pcm_sample_bit_depth_luma = 9;
         s.log2_min_pcm_luma_coding_block_size = 3;
       }, 8, {8}},
      {"64 reference picture sets", [](seq_parameter_set& s) { s.ref_pic_sets.resize(64); }, 0, {}},
      {"32 long-term candidates", [](seq_parameter_set& s) {
         // The highest accepted count. CountLimitsWithoutWriterSupport tries 33, and likewise 65
         // reference picture sets against the 64 accepted in this table.
         s.long_term_ref_pics_present_flag = 1;
         s.num_long_term_ref_pics_sps = 32;
       }, 0, {}},
      {"VUI flag with nothing after it", [](seq_parameter_set& s) { s.vui_parameters_present_flag = 1; }, 0, {}},
  };
  for (const Case& c : cases) {
    seq_parameter_set coded = encoder_sps();
    c.change(coded);
    coded.compute_derived_values();
    error_queue write_errors;
    raw_bit_writer out;
    // The write has to succeed even for values out of range; otherwise the refusal below would say
    // nothing about the reader. It has a queue of its own, which keeps its warnings out of the
    // comparison.
    ASSERT_EQ(coded.write(write_errors, out), 0) << c.name;
    out.write_trailing_bits();

    error_queue errors;
    seq_parameter_set sps;
    bit_reader reader = reader_on(out.bytes);
    EXPECT_EQ(sps.read(errors, reader), c.status) << c.name;
    EXPECT_EQ(warnings_of(errors), c.warnings) << c.name;
    // sps_read must stay 0 after a refusal, so a table slot holding such an SPS can be told from a
    // usable one.
    EXPECT_EQ(sps.sps_read, c.status == 0 ? 1 : 0) << c.name;
  }
}

TEST(SequenceParameterSet, CountLimitsWithoutWriterSupport) {
  // Counts the writer refuses to code are written field by field here.
  struct Case {
    const char* name;
    int sub_layers_minus1, buffering_minus1, num_sets, long_term_count;
    int status;
    std::vector<int> warnings;
  } const cases[] = {
      {"eight sub-layers", 7, 0, 0, 0, 8, {}},
      {"buffer of 17 pictures", 0, 16, 0, 0, 8, {8}},
      {"65 reference picture sets", 0, 0, 65, 0, 8, {1014}},
      {"33 long-term candidates", 0, 0, 0, 33, 8, {}},
  };
  for (const Case& c : cases) {
    raw_bit_writer out;
    out.write_bits(0, 4);
    out.write_bits(c.sub_layers_minus1, 3);
    out.write_bit(1);
    profile_tier_level ptl;
    ptl.set_defaults(1, 4, 0);
    ptl.write(out, c.sub_layers_minus1 + 1);
    out.write_uvlc(0);    // sps id
    out.write_uvlc(1);    // 4:2:0
    out.write_uvlc(64);   // width
    out.write_uvlc(64);   // height
    out.write_bit(0);
    out.write_uvlc(0);
    out.write_uvlc(0);
    out.write_uvlc(4);    // log2_max_pic_order_cnt_lsb 8
    // The ordering flag is 0, so a single entry follows, whatever the number of sub-layers.
    out.write_bit(0);
    out.write_uvlc(c.buffering_minus1);
    out.write_uvlc(0);
    out.write_uvlc(0);
    // In order: minimum coding block 0 + 3 = 3, difference 3 up to 6, minimum transform block 0 +
    // 2 = 2, difference 2 up to 4, then a depth of 1 for inter and for intra.
    for (int v : {0, 3, 0, 2, 1, 1}) out.write_uvlc(v);  // 8..64 CBs, 4..16 TBs
    out.write_bits(0, 4);  // scaling lists, AMP, SAO, PCM
    out.write_uvlc(c.num_sets);
    for (int i = 0; i < c.num_sets; ++i) {
      // Each set but the first starts with a flag for prediction from an earlier set; 0 selects
      // explicit coding. The two zeros after it are the counts of negative and positive pictures,
      // so every set is empty.
      if (i) out.write_bit(0);
      out.write_uvlc(0);
      out.write_uvlc(0);
    }
    out.write_bit(c.long_term_count > 0);
    if (c.long_term_count) out.write_uvlc(c.long_term_count);
    out.skip_bits(40);
    error_queue errors;
    seq_parameter_set sps;
    bit_reader reader = reader_on(out.bytes);
    EXPECT_EQ(sps.read(errors, reader), c.status) << c.name;
    EXPECT_EQ(warnings_of(errors), c.warnings) << c.name;
  }
}

// Each sub-layer gets different numbers, so the source of an entry shows in its value. Without the
// flag all three come from sub-layer 2: buffering 4, reorder 2, latency 6.
TEST(SequenceParameterSet, OrderingEntriesWithAndWithoutThePresentFlag) {
  for (int present : {0, 1}) {
    seq_parameter_set coded = encoder_sps();
    coded.sps_max_sub_layers = 3;
    coded.sps_sub_layer_ordering_info_present_flag = static_cast<uint8_t>(present);
    for (int i = 0; i < 3; ++i) {
      coded.sps_max_dec_pic_buffering[i] = 2 + i;
      coded.sps_max_num_reorder_pics[i] = i;
      coded.sps_max_latency_increase_plus1[i] = 3 * i;
    }
    const bytes data = rbsp_of_sps(coded);
    error_queue errors;
    seq_parameter_set sps;
    bit_reader reader = reader_on(data);
    ASSERT_EQ(sps.read(errors, reader), 0);
    for (int i = 0; i < 3; ++i) {
      const int source = present ? i : 2;
      EXPECT_EQ(sps.sps_max_dec_pic_buffering[i], 2 + source);
      EXPECT_EQ(sps.sps_max_num_reorder_pics[i], source);
      EXPECT_EQ(sps.sps_max_latency_increase_plus1[i], 3 * source);
      // Reorder pictures plus coded latency minus one: 2 + 6 - 1 = 7 for sub-layer 2. For
      // sub-layer 0 with the flag set, 0 + 0 - 1 = -1 is expected and is not clamped.
      EXPECT_EQ(sps.SpsMaxLatencyPictures[i], source + 3 * source - 1);
    }
  }
}

}  // namespace
