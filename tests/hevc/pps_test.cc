/*
 * Checks the picture parameter set by writing it to memory and reading it back, and by comparing
 * the tables it derives from an SPS with worked-out values. An SPS is built directly from sizes, a
 * base PPS is changed in a few fields, and the result goes through write and read or straight to
 * compute_derived_values. The reader finds its SPS through the id coded in the PPS, so the SPS
 * sits in slot 0 of a table of sixteen.
 */
#include "hevc/pps.h"

#include <gtest/gtest.h>

#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/error_queue.h"
#include "hevc/sps.h"
#include "raw_bit_writer.h"

using namespace vorlan::hevc;

namespace {

using bytes = std::vector<uint8_t>;

std::vector<int> as_vector(const shared_table<int>& table) { return {table.begin(), table.end()}; }

// Sizes are in luma samples and block sizes are log2 values. compute_derived_values must come
// after the setters because it turns them into block counts: 48x32 with log2_ctb 4 gives 3x2 CTBs.
seq_parameter_set sps_of(int width, int height, int log2_min_cb, int log2_ctb, int log2_min_tb,
                         int log2_max_tb) {
  seq_parameter_set sps;
  sps.set_defaults();
  sps.set_cb_log2_size_range(log2_min_cb, log2_ctb);
  sps.set_tb_log2_size_range(log2_min_tb, log2_max_tb);
  sps.set_resolution(width, height);
  sps.compute_derived_values();
  // A successful read sets this flag; here it is set by hand, since a PPS naming an unread SPS is
  // refused with 1010.
  sps.sps_read = 1;
  return sps;
}

// Base PPS that the tests alter. The deblocking control flag is on so that the disable flag gets
// coded, and pic_init_qp holds the full QP, not its difference from 26.
pic_parameter_set encoder_pps() {
  pic_parameter_set pps;
  pps.set_defaults();
  pps.pic_init_qp = 27;
  pps.deblocking_filter_control_present_flag = 1;
  pps.deblocking_filter_override_enabled_flag = 0;
  pps.pps_deblocking_filter_disabled_flag = 1;
  pps.pps_loop_filter_across_slices_enabled_flag = 0;
  return pps;
}

struct pps_reading {
  bool ok;
  std::vector<int> warnings;
  pic_parameter_set pps;
};

// Writes under `sps` and reads with `read_sps` as SPS 0 of the table.
pps_reading write_and_read(pic_parameter_set coded, const seq_parameter_set& sps,
                           const seq_parameter_set* read_sps = nullptr) {
  error_queue write_errors;
  raw_bit_writer out;
  EXPECT_TRUE(coded.write(write_errors, out, sps));
  out.write_trailing_bits();
  // Slots 1 to 15 stay unread, which the case with SPS id 3 relies on.
  seq_parameter_set table[16];
  table[0] = read_sps ? *read_sps : sps;
  pps_reading result;
  error_queue errors;
  bit_reader reader;
  reader.init(out.bytes.data(), static_cast<int>(out.bytes.size()));
  result.ok = result.pps.read(errors, reader, table);
  for (int i = 0; i < errors.count(); ++i) result.warnings.push_back(errors.warning(i));
  return result;
}

TEST(PictureParameterSet, EncoderPpsGivesTheKnownRbsp) {
  const seq_parameter_set sps = sps_of(352, 288, 3, 4, 3, 4);
  pic_parameter_set pps = encoder_pps();
  ASSERT_TRUE(pps.compute_derived_values(sps));
  error_queue errors;
  raw_bit_writer out;
  ASSERT_TRUE(pps.write(errors, out, sps));
  out.write_trailing_bits();
  // pic_init_qp 27 is coded as +1, bits 010, inside 0x68 (0110 1000). The last byte, 0010 0000,
  // holds two flags at 0, the stop bit and padding.
  EXPECT_EQ(out.bytes, (bytes{0xC0, 0x68, 0x60, 0x29, 0x20}));
  EXPECT_EQ(pps.pps_read, 1);
}

// Each case starts from a fresh encoder_pps, so it differs from an accepted PPS just by its
// lambda. The whole warning list is compared, so an extra warning fails too.
TEST(PictureParameterSet, ReaderRanges) {
  const seq_parameter_set sps = sps_of(352, 288, 3, 4, 3, 4);  // 22 x 18 CTBs of 16
  struct Case {
    const char* name;
    void (*change)(pic_parameter_set&);
    std::vector<int> warnings;
  } const cases[] = {
      {"encoder defaults", [](pic_parameter_set&) {}, {}},
      {"ten tile columns", [](pic_parameter_set& p) {
         p.tiles_enabled_flag = 1;
         p.num_tile_columns = 10;
       }, {}},
      {"ten tile rows, explicit sizes", [](pic_parameter_set& p) {
         p.tiles_enabled_flag = 1;
         p.uniform_spacing_flag = 0;
         p.num_tile_rows = 10;
         for (int j = 0; j < 9; ++j) p.rowHeight[j] = 1;
       }, {}},
      {"explicit columns leaving no last column", [](pic_parameter_set& p) {
         p.tiles_enabled_flag = 1;
         p.uniform_spacing_flag = 0;
         p.num_tile_columns = 2;
         // The last column gets what is left of the width, here 22 - 22 = 0 CTBs, which is
         // refused.
         p.colWidth[0] = 22;
       }, {1006}},
      {"pps id 63", [](pic_parameter_set& p) { p.pps_pic_parameter_set_id = 63; }, {}},
      {"sps id 16", [](pic_parameter_set& p) { p.pps_seq_parameter_set_id = 16; }, {1010}},
      {"sps not read", [](pic_parameter_set& p) { p.pps_seq_parameter_set_id = 3; }, {1010}},
      {"15 default references", [](pic_parameter_set& p) { p.num_ref_idx_l0_default_active = 15; }, {}},
      {"16 default references", [](pic_parameter_set& p) { p.num_ref_idx_l1_default_active = 16; }, {1006}},
      {"init qp 51", [](pic_parameter_set& p) { p.pic_init_qp = 51; }, {}},
      {"init qp 52", [](pic_parameter_set& p) { p.pic_init_qp = 52; }, {1006}},
      {"init qp -1", [](pic_parameter_set& p) { p.pic_init_qp = -1; }, {1006}},
      {"cb offset 12", [](pic_parameter_set& p) { p.pps_cb_qp_offset = 12; }, {}},
      {"cr offset -13", [](pic_parameter_set& p) { p.pps_cr_qp_offset = -13; }, {1006}},
      {"qp delta depth of the CTB", [](pic_parameter_set& p) {
         // The depth is coded only with this flag on. Depth 1 splits the 16x16 CTB to 8x8, the
         // minimum coding block, and is the limit; depth 2 in the next case would mean 4x4.
         p.cu_qp_delta_enabled_flag = 1;
         p.diff_cu_qp_delta_depth = 1;
       }, {}},
      {"qp delta depth below the minimum block", [](pic_parameter_set& p) {
         p.cu_qp_delta_enabled_flag = 1;
         p.diff_cu_qp_delta_depth = 2;
       }, {1006}},
      {"deblocking offsets 6", [](pic_parameter_set& p) {
         // The base PPS disables deblocking, and the offsets are coded only while it is enabled.
         // The fields hold twice the coded value: 12 is coded as 6, the limit, and 14 in the next
         // case as 7.
         p.pps_deblocking_filter_disabled_flag = 0;
         p.beta_offset = 12;
         p.tc_offset = -12;
       }, {}},
      {"deblocking offset 7", [](pic_parameter_set& p) {
         p.pps_deblocking_filter_disabled_flag = 0;
         p.beta_offset = 14;
       }, {1006}},
      {"merge level of the CTB", [](pic_parameter_set& p) { p.log2_parallel_merge_level = 4; }, {}},
      {"merge level above the CTB", [](pic_parameter_set& p) { p.log2_parallel_merge_level = 5; }, {1006}},
  };
  for (const Case& c : cases) {
    pic_parameter_set coded = encoder_pps();
    c.change(coded);
    pps_reading result = write_and_read(coded, sps);
    EXPECT_EQ(result.ok, c.warnings.empty()) << c.name;
    EXPECT_EQ(result.warnings, c.warnings) << c.name;
    EXPECT_EQ(result.pps.pps_read, c.warnings.empty() ? 1 : 0) << c.name;
  }
}

// Written field by field up to the tile counts. The picture is 22 CTBs wide, so eleven columns
// would fit; the refusal comes from the limit of ten on the count itself.
TEST(PictureParameterSet, ElevenTileColumnsRefused) {
  seq_parameter_set table[16];
  table[0] = sps_of(352, 288, 3, 4, 3, 4);
  raw_bit_writer out;
  out.write_uvlc(0);
  out.write_uvlc(0);
  out.write_bits(0, 7);
  out.write_uvlc(0);
  out.write_uvlc(0);
  out.write_svlc(0);
  out.write_bits(0, 3);
  out.write_svlc(0);
  out.write_svlc(0);
  out.write_bits(0b000010, 6);  // tiles on
  // Counts are coded minus one: 10 means eleven columns, and the 0 after it one row.
  out.write_uvlc(10);
  out.write_uvlc(0);
  out.write_trailing_bits();
  error_queue errors;
  bit_reader reader;
  reader.init(out.bytes.data(), static_cast<int>(out.bytes.size()));
  pic_parameter_set pps;
  EXPECT_FALSE(pps.read(errors, reader, table));
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.warning(0), 1006);
}

// The picture is 30x17 CTBs of 64, the height rounded up. Boundaries are i * size / count rounded
// down, so 17 rows in 4 tiles give 0, 4, 8, 12, 17 and the last tile row is the taller one.
TEST(PictureParameterSet, UniformTileSpacing) {
  const seq_parameter_set sps = sps_of(1920, 1080, 3, 6, 2, 5);
  pic_parameter_set pps = encoder_pps();
  pps.tiles_enabled_flag = 1;
  pps.num_tile_columns = 3;
  pps.num_tile_rows = 4;
  ASSERT_TRUE(pps.compute_derived_values(sps));
  EXPECT_EQ(std::vector<int>(pps.colWidth, pps.colWidth + 3), (std::vector<int>{10, 10, 10}));
  EXPECT_EQ(std::vector<int>(pps.rowHeight, pps.rowHeight + 4), (std::vector<int>{4, 4, 4, 5}));
  EXPECT_EQ(std::vector<int>(pps.rowBd, pps.rowBd + 5), (std::vector<int>{0, 4, 8, 12, 17}));
  EXPECT_TRUE(pps.is_tile_start(10, 4));
  EXPECT_FALSE(pps.is_tile_start(10, 5));
}

// Raster addresses are 0 1 2 over 3 4 5. The first tile is one CTB wide and holds 0 and 3, the
// second holds 1, 2, 4, 5; hence raster address 3 maps to tile scan address 1.
TEST(PictureParameterSet, TileScanAddresses) {
  const seq_parameter_set sps = sps_of(48, 32, 3, 4, 2, 4);  // 3 x 2 CTBs
  pic_parameter_set pps = encoder_pps();
  pps.tiles_enabled_flag = 1;
  pps.uniform_spacing_flag = 0;
  pps.num_tile_columns = 2;
  pps.colWidth[0] = 1;
  ASSERT_TRUE(pps.compute_derived_values(sps));
  EXPECT_EQ(as_vector(pps.CtbAddrRsToTs), (std::vector<int>{0, 2, 3, 1, 4, 5}));
  EXPECT_EQ(as_vector(pps.CtbAddrTsToRs), (std::vector<int>{0, 3, 1, 2, 4, 5}));
  EXPECT_EQ(as_vector(pps.TileIdRs), (std::vector<int>{0, 1, 1, 0, 1, 1}));
  EXPECT_EQ(as_vector(pps.TileId), (std::vector<int>{0, 0, 1, 1, 1, 1}));
}

TEST(PictureParameterSet, WithoutTilesEverythingIsIdentity) {
  const seq_parameter_set sps = sps_of(64, 48, 3, 4, 2, 4);  // 4 x 3 CTBs
  pic_parameter_set pps = encoder_pps();
  ASSERT_TRUE(pps.compute_derived_values(sps));
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(pps.CtbAddrRsToTs[i], i);
    EXPECT_EQ(pps.CtbAddrTsToRs[i], i);
    EXPECT_EQ(pps.TileId[i], 0);
  }
  EXPECT_TRUE(pps.is_tile_start(0, 0));
  EXPECT_FALSE(pps.is_tile_start(1, 0));
}

// The table is indexed y * 8 + x in 4x4 blocks. A CTB holds 16 of them, so the second CTB starts
// with 16 at x = 4, and block (3, 3) closes the first with 15.
TEST(PictureParameterSet, MinTbAddrZsIsZOrderWithinEachCtb) {
  const seq_parameter_set sps = sps_of(32, 16, 3, 4, 2, 4);  // two 16x16 CTBs, 4x4 blocks
  pic_parameter_set pps = encoder_pps();
  ASSERT_TRUE(pps.compute_derived_values(sps));
  ASSERT_EQ(sps.PicWidthInTbsY, 8);
  const std::vector<int> first_rows(pps.MinTbAddrZs.begin(), pps.MinTbAddrZs.begin() + 16);
  EXPECT_EQ(first_rows, (std::vector<int>{0, 1, 4, 5, 16, 17, 20, 21, 2, 3, 6, 7, 18, 19, 22, 23}));
  EXPECT_EQ(pps.MinTbAddrZs[3 * 8 + 3], 15);
}

// The tile layout depends on the picture size, so tables belong to one SPS: 128 samples make 8 CTB
// columns, 48 make 3.
TEST(PictureParameterSet, TablesDerivedAgainForAnotherSps) {
  pic_parameter_set pps = encoder_pps();
  pps.tiles_enabled_flag = 1;
  pps.num_tile_columns = 4;
  const seq_parameter_set wide = sps_of(128, 64, 3, 4, 2, 4);
  const seq_parameter_set narrow = sps_of(48, 64, 3, 4, 2, 4);
  ASSERT_TRUE(pps.compute_derived_values(wide));
  EXPECT_TRUE(pps.is_derived_for(wide));
  EXPECT_FALSE(pps.is_derived_for(narrow));
  // Four tile columns cannot share three CTB columns.
  EXPECT_FALSE(pps.compute_derived_values(narrow));
}

// Scaling lists in a PPS need scaling enabled in its SPS, which both write and read enforce.
TEST(PictureParameterSet, ScalingListsFollowTheSps) {
  seq_parameter_set without = sps_of(64, 64, 3, 4, 2, 4);
  pic_parameter_set coded = encoder_pps();
  coded.pps_scaling_list_data_present_flag = 1;
  {
    error_queue errors;
    raw_bit_writer out;
    EXPECT_FALSE(coded.write(errors, out, without));
    EXPECT_EQ(errors.warning(0), 1006);
  }

  seq_parameter_set with = without;
  with.scaling_list_enabled_flag = 1;
  with.scaling_list_.ScalingFactor8x8[2][9] = 77;
  pps_reading refused = write_and_read(coded, with, &without);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.warnings, std::vector<int>{1006});

  coded.pps_scaling_list_data_present_flag = 0;
  pps_reading result = write_and_read(coded, with);
  ASSERT_TRUE(result.ok);
  // 77 was set in the SPS and not in coded, so read took the list from the SPS.
  EXPECT_EQ(result.pps.scaling_list_.ScalingFactor8x8[2][9], 77);
}

}  // namespace
