/*
 * Checks slice segment header parsing on headers written bit by bit, comparing the fields, the
 * go_on flag and the warnings that come out. The fixture puts one SPS and one PPS into a decoder
 * context. A test first adjusts these, because they decide which fields the header carries and how
 * long they are, then writes matching bits and parses them. Warnings add up in the context for the
 * length of one test. Derived values and the prediction weight table are also tested by direct
 * calls, and one header makes the round trip through write().
 */
#include "hevc/slice_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/decoder_context.h"
#include "hevc/nal.h"
#include "raw_bit_writer.h"

using namespace vorlan::hevc;

namespace {

class SliceHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    seq_parameter_set& sps = ctx_.sps_table[0];
    sps.set_defaults();
    // Log2 sizes: 8x8 minimum coding blocks and 16x16 CTBs, so the 64x64 picture is four CTBs wide
    // and four high.
    sps.set_cb_log2_size_range(3, 4);
    sps.set_resolution(64, 64);  // 16 CTBs
    // The bound that TooManyReferencesAreRefused exceeds.
    sps.sps_max_dec_pic_buffering[0] = 6;
    sps.compute_derived_values();
    sps.sps_read = 1;
    set_num_sets(1);
    pic_parameter_set& pps = ctx_.pps_table[0];
    pps.set_defaults();
    pps.num_ref_idx_l0_default_active = 2;
    pps.pps_loop_filter_across_slices_enabled_flag = 0;  // no per-slice flag to code
    // Takes the SPS's derived values as input, so it has to come after they are computed.
    pps.compute_derived_values(sps);
    pps.pps_read = 1;
    // Not an IDR type, so the header carries the picture order count and reference picture set
    // that the helpers write.
    ctx_.nal_unit_type = NAL_TRAIL_R;
  }

  // Replaces the SPS's sets with n equal ones, each naming just the previous picture as used.
  // Their number sets the length of the index in the header, and each adds 1 to NumPicTotalCurr
  // when chosen.
  void set_num_sets(int n) {
    ref_pic_set set;
    set.NumNegativePics = 1;
    set.DeltaPocS0[0] = -1;
    set.UsedByCurrPicS0[0] = 1;
    set.compute_derived_values();
    ctx_.sps_table[0].ref_pic_sets.assign(n, set);
  }

  // Writes the start of a P slice header up to short_term_ref_pic_set_sps_flag 1.
  void write_p_start(raw_bit_writer& out) {
    out.write_bit(1);    // first_slice_segment_in_pic_flag
    out.write_uvlc(0);   // slice_pic_parameter_set_id
    out.write_uvlc(SLICE_TYPE_P);
    // The width must match the POC LSB length that set_defaults() gives the SPS, or all later
    // fields would be read from the wrong bits.
    out.write_bits(5, 8);  // slice_pic_order_cnt_lsb
    out.write_bit(1);
  }
  // Writes the start of an I slice header up to short_term_ref_pic_set_sps_flag 1.
  void write_i_start(raw_bit_writer& out) {
    out.write_bit(1);    // first_slice_segment_in_pic_flag
    out.write_uvlc(0);   // slice_pic_parameter_set_id
    out.write_uvlc(SLICE_TYPE_I);
    out.write_bits(0, 8);  // slice_pic_order_cnt_lsb
    out.write_bit(1);
  }
  // The P slice tail after the reference picture set: no override, merge, QP.
  void write_p_tail(raw_bit_writer& out) {
    out.write_bit(0);   // num_ref_idx_active_override_flag
    out.write_uvlc(0);  // five_minus_max_num_merge_cand
    out.write_svlc(-3); // slice_qp_delta
    out.write_trailing_bits();
  }

  // Parses the bits against the fixture's context. With end_bit given, it also reports how many
  // bits the parser used.
  int read(const raw_bit_writer& bits, slice_segment_header* h, bool* go_on, int* end_bit = nullptr) {
    bit_reader reader;
    reader.init(bits.bytes.data(), static_cast<int>(bits.bytes.size()));
    const int status = h->read(reader, ctx_, go_on);
    // Bits used are all bits less the unread bytes and the bits still cached: 10 bytes with 4
    // unread and 5 bits cached give 80 - 32 - 5 = 43.
    if (end_bit) *end_bit = static_cast<int>(bits.bytes.size()) * 8 - reader.bytes_remaining * 8 - reader.bits_in_cache;
    return status;
  }

  // The header reads to STATUS, stops decoding and warns WARNING alone.
  void expect_refused(const raw_bit_writer& out, int status, int warning) {
    slice_segment_header h;
    // Starts as true, so a read() that merely leaves the flag alone fails the check.
    bool go_on = true;
    EXPECT_EQ(read(out, &h, &go_on), status);
    EXPECT_FALSE(go_on);
    // The whole list is compared, so the test must not have caused a warning before this call.
    EXPECT_EQ(warnings(), std::vector<int>{warning});
  }

  // Lists the codes without removing them, so a test that parses several headers sees the warnings
  // of all of them.
  std::vector<int> warnings() const {
    std::vector<int> codes;
    for (int i = 0; i < ctx_.errors.count(); ++i) codes.push_back(ctx_.errors.warning(i));
    return codes;
  }

  decoder_context ctx_;
};

TEST_F(SliceHeader, SetIndexBitsFollowTheNumberOfSets) {
  struct Case {
    int sets, idx, bits;
  } const cases[] = {{1, 0, 0}, {2, 1, 1}, {5, 4, 3}};
  for (const Case& c : cases) {
    set_num_sets(c.sets);
    raw_bit_writer out;
    write_p_start(out);
    out.write_bits(c.idx, c.bits);
    write_p_tail(out);
    slice_segment_header h;
    bool go_on = false;
    EXPECT_EQ(read(out, &h, &go_on), 0);
    EXPECT_TRUE(go_on);
    EXPECT_EQ(h.short_term_ref_pic_set_idx, c.idx);
    // This field comes last, so an index read with the wrong length would garble it.
    EXPECT_EQ(h.slice_qp_delta, -3) << c.sets;
    // Without the override the PPS's default counts hold.
    EXPECT_EQ(h.num_ref_idx_l0_active, 2);
    EXPECT_EQ(h.NumPicTotalCurr, 1);
  }
}

TEST_F(SliceHeader, SetIndexBeyondTheSetsIsRefused) {
  set_num_sets(3);  // a 2-bit index that can name a fourth set
  raw_bit_writer out;
  write_p_start(out);
  out.write_bits(3, 2);
  write_p_tail(out);
  expect_refused(out, 8, 1015);
}

TEST_F(SliceHeader, LongTermEntriesAccumulateMsbCycles) {
  seq_parameter_set& sps = ctx_.sps_table[0];
  // Makes the header carry long-term entries; the one SPS candidate below makes it code
  // num_long_term_sps as well.
  sps.long_term_ref_pics_present_flag = 1;
  sps.num_long_term_ref_pics_sps = 1;
  sps.lt_ref_pic_poc_lsb_sps[0] = 77;
  sps.used_by_curr_pic_lt_sps_flag[0] = 1;
  raw_bit_writer out;
  write_p_start(out);
  out.write_uvlc(1);  // num_long_term_sps; lt_idx_sps takes no bits
  out.write_uvlc(2);  // num_long_term_pics
  // The entry from the SPS: delta_poc_msb_present_flag, then a delta of 3 cycles.
  out.write_bit(1);
  out.write_uvlc(3);
  for (int i = 0; i < 2; ++i) {
    out.write_bits(10 + i, 8);  // poc_lsb_lt
    out.write_bit(0);           // used_by_curr_pic_lt_flag
    out.write_bit(1);
    // The coded deltas are 2 and then 1.
    out.write_uvlc(2 - i);
  }
  write_p_tail(out);
  slice_segment_header h;
  bool go_on = false;
  ASSERT_EQ(read(out, &h, &go_on), 0);
  ASSERT_TRUE(go_on);
  EXPECT_EQ(ctx_.PocLsbLt[0], 77);
  EXPECT_EQ(ctx_.PocLsbLt[2], 11);
  EXPECT_EQ(ctx_.DeltaPocMsbCycleLt[0], 3);
  EXPECT_EQ(ctx_.DeltaPocMsbCycleLt[1], 2);  // the coded pictures start afresh
  // Entry 2 adds its delta of 1 to the 2 of entry 1.
  EXPECT_EQ(ctx_.DeltaPocMsbCycleLt[2], 3);
  // The short-term picture and the SPS's long-term one; the two coded entries are marked unused.
  EXPECT_EQ(h.NumPicTotalCurr, 2);
}

TEST_F(SliceHeader, TooManyReferencesAreRefused) {
  seq_parameter_set& sps = ctx_.sps_table[0];
  sps.long_term_ref_pics_present_flag = 1;
  raw_bit_writer out;
  write_p_start(out);
  out.write_uvlc(6);  // one short-term and six long-term pictures in a buffer of six
  write_p_tail(out);
  // The status is 0 although decoding stops, so a caller has to look at go_on too.
  expect_refused(out, 0, 1018);
}

TEST_F(SliceHeader, InitTypeFollowsSliceTypeAndCabacInitFlag) {
  pic_parameter_set pps;
  struct Case {
    int slice_type, cabac_init_flag, initType;
  } const cases[] = {{SLICE_TYPE_I, 0, 0}, {SLICE_TYPE_P, 0, 1}, {SLICE_TYPE_P, 1, 2},
                     {SLICE_TYPE_B, 0, 2}, {SLICE_TYPE_B, 1, 1}};
  for (const Case& c : cases) {
    slice_segment_header h;
    h.slice_type = c.slice_type;
    h.cabac_init_flag = static_cast<uint8_t>(c.cabac_init_flag);
    h.compute_derived_values(pps);
    EXPECT_EQ(h.initType, c.initType);
  }
}

TEST_F(SliceHeader, EntryPointsAreCumulative) {
  pic_parameter_set& pps = ctx_.pps_table[0];
  // Entry points are coded only with wavefronts or tiles enabled.
  pps.entropy_coding_sync_enabled_flag = 1;
  raw_bit_writer out;
  write_i_start(out);
  out.write_svlc(0);  // slice_qp_delta
  out.write_uvlc(2);  // num_entry_point_offsets
  out.write_uvlc(7);  // offset_len_minus1
  // Each offset is coded minus 1, in offset_len_minus1 + 1 = 8 bits. 99 and 199 mean 100 and 200
  // bytes, which add up to 100 and 300.
  out.write_bits(99, 8);
  out.write_bits(199, 8);
  out.write_trailing_bits();
  slice_segment_header h;
  bool go_on = false;
  ASSERT_EQ(read(out, &h, &go_on), 0);
  EXPECT_EQ(h.entry_point_offset, (std::vector<int>{100, 300}));
}

TEST_F(SliceHeader, EntryPointCountBoundedByThePicture) {
  pic_parameter_set& pps = ctx_.pps_table[0];
  pps.entropy_coding_sync_enabled_flag = 1;  // four CTB rows: at most three entry points
  raw_bit_writer out;
  write_i_start(out);
  out.write_svlc(0);
  // One above the limit. The four offsets after it are well formed, so the count alone causes the
  // refusal.
  out.write_uvlc(4);
  out.write_uvlc(7);
  for (int i = 0; i < 4; ++i) out.write_bits(9, 8);
  out.write_trailing_bits();
  expect_refused(out, 8, 1003);
}

TEST_F(SliceHeader, ExtensionLength) {
  ctx_.pps_table[0].slice_segment_header_extension_present_flag = 1;
  // The longest extension accepted and the first one refused.
  for (int length : {1000, 1001}) {
    raw_bit_writer out;
    write_i_start(out);
    out.write_svlc(0);
    out.write_uvlc(length);
    for (int i = 0; i < length; ++i) out.write_bits(0xA5, 8);
    // Taken before the trailing bits, as parsing should stop right at the end of the extension.
    const int header_bits = out.bit_count;
    out.write_trailing_bits();
    slice_segment_header h;
    bool go_on = false;
    int end_bit = 0;
    const int status = read(out, &h, &go_on, &end_bit);
    EXPECT_EQ(go_on, length == 1000);
    EXPECT_EQ(status, length == 1000 ? 0 : 8);
    if (go_on) {
      EXPECT_EQ(end_bit, header_bits);  // the extension bytes were skipped
    }
  }
  // Covers both passes: only the length of 1001 warns.
  EXPECT_EQ(warnings(), std::vector<int>{1007});
}

TEST_F(SliceHeader, DeblockingAndLoopFilterFlagsInheritFromThePps) {
  pic_parameter_set& pps = ctx_.pps_table[0];
  pps.deblocking_filter_control_present_flag = 1;
  pps.pps_deblocking_filter_disabled_flag = 1;
  pps.pps_loop_filter_across_slices_enabled_flag = 1;
  raw_bit_writer out;
  write_i_start(out);
  out.write_svlc(2);
  out.write_trailing_bits();  // no loop-filter flag: filtering is off and SAO is off
  slice_segment_header h;
  bool go_on = false;
  ASSERT_EQ(read(out, &h, &go_on), 0);
  EXPECT_EQ(h.slice_deblocking_filter_disabled_flag, 1);
  // Not coded in this header, so the value comes from the PPS.
  EXPECT_EQ(h.slice_loop_filter_across_slices_enabled_flag, 1);
  // The default PPS gives a base QP of 27, and the delta adds 2.
  EXPECT_EQ(h.SliceQpY, 29);
}

TEST_F(SliceHeader, DependentSegmentCopiesThePreviousHeader) {
  ctx_.pps_table[0].dependent_slice_segments_enabled_flag = 1;
  // Stands in for an independent segment parsed earlier; the valid flag below tells read() that
  // there is one to copy from.
  ctx_.previous_header.slice_type = SLICE_TYPE_P;
  ctx_.previous_header.slice_qp_delta = 4;
  ctx_.previous_header.num_ref_idx_l0_active = 2;
  ctx_.previous_header.RefPicList[0][1] = 9;
  ctx_.previous_header_valid = true;
  // Address 0 belongs to the picture's first segment, so it is refused when the first-segment flag
  // is 0. Address 7 is accepted.
  for (int address : {0, 7}) {
    raw_bit_writer out;
    out.write_bit(0);
    out.write_uvlc(0);
    out.write_bit(1);              // dependent_slice_segment_flag
    out.write_bits(address, 4);    // 16 CTBs
    out.write_trailing_bits();
    slice_segment_header h;
    bool go_on = false;
    const int status = read(out, &h, &go_on);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(go_on, address != 0);
    if (go_on) {
      EXPECT_EQ(h.slice_type, SLICE_TYPE_P);
      EXPECT_EQ(h.slice_qp_delta, 4);
      EXPECT_EQ(h.RefPicList[0][1], 9);
      // The address and the dependent flag are the segment's own and must survive the copy.
      EXPECT_EQ(h.slice_segment_address, 7);
      EXPECT_EQ(h.dependent_slice_segment_flag, 1);
    }
  }
  EXPECT_EQ(warnings(), std::vector<int>{1021});
}

TEST_F(SliceHeader, WriterOutputReadsBack) {
  set_num_sets(2);
  slice_segment_header h;
  h.reset();
  h.slice_type = SLICE_TYPE_P;
  h.slice_pic_order_cnt_lsb = 9;
  h.short_term_ref_pic_set_idx = 1;
  h.CurrRps = ctx_.sps_table[0].ref_pic_sets[1];
  // The count of 3 differs from the PPS's default of 2, so it reaches the reader only if the
  // override is coded.
  h.num_ref_idx_active_override_flag = 1;
  h.num_ref_idx_l0_active = 3;
  h.slice_qp_delta = -5;
  raw_bit_writer out;
  ASSERT_EQ(h.write(ctx_.errors, out, ctx_.sps_table[0], ctx_.pps_table[0], NAL_TRAIL_R), 0);
  // write() is given no trailing bits to add, so the test completes the header itself.
  out.write_trailing_bits();
  slice_segment_header back;
  bool go_on = false;
  ASSERT_EQ(read(out, &back, &go_on), 0);
  ASSERT_TRUE(go_on);
  EXPECT_EQ(back.slice_pic_order_cnt_lsb, 9);
  EXPECT_EQ(back.short_term_ref_pic_set_idx, 1);
  EXPECT_EQ(back.num_ref_idx_l0_active, 3);
  EXPECT_EQ(back.SliceQpY, 27 - 5);
}

// ChromaLog2WeightDenom = luma_log2_weight_denom + delta_chroma_log2_weight_denom
// lies in 0..7 (7.4.7.3).
TEST(PredWeightTable, ChromaDenominatorStaysWithinZeroToSeven) {
  struct Case {
    int luma_denom, chroma_delta;
    bool accepted;
  } const cases[] = {{3, -3, true}, {3, 4, true}, {3, -4, false}, {3, 5, false},
                     {0, -7, false}, {0, -1, false}, {7, -7, true}, {7, 1, false}};
  seq_parameter_set sps;
  // With chroma present the table holds the chroma delta and flag written below.
  sps.set_defaults();  // 4:2:0
  for (const Case& c : cases) {
    raw_bit_writer out;
    out.write_uvlc(c.luma_denom);
    out.write_svlc(c.chroma_delta);
    out.write_bit(0);  // luma_weight_l0_flag[0]
    out.write_bit(0);  // chroma_weight_l0_flag[0]
    out.write_trailing_bits();
    slice_segment_header h;
    h.slice_type = SLICE_TYPE_P;
    h.num_ref_idx_l0_active = 1;
    bit_reader reader;
    reader.init(out.bytes.data(), static_cast<int>(out.bytes.size()));
    EXPECT_EQ(read_pred_weight_table(reader, &h, sps), c.accepted) << c.luma_denom << " " << c.chroma_delta;
    if (c.accepted) {
      EXPECT_EQ(h.ChromaLog2WeightDenom, c.luma_denom + c.chroma_delta);
      // With the weight flags at 0 the weight is inferred as 1.0 in fixed point, 1 << denominator:
      // 3 + 4 = 7 gives 128.
      EXPECT_EQ(h.ChromaWeight[0][0][1], 1 << (c.luma_denom + c.chroma_delta));
    }
  }
}

}  // namespace
