/*
 * Checks how coded scaling lists are parsed and how the factor matrices are filled from them. The
 * parsing tests write a bit stream by hand, coding the matrices ahead of the one of interest as
 * defaults, then compare the status of read_scaling_list and, in the accepted cases, the expanded
 * factors. Status 8 is the result expected for a refused stream, 0 for an accepted one.
 */
#include "hevc/scaling_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/hevc.h"
#include "hevc/sps.h"
#include "raw_bit_writer.h"

using namespace vorlan::hevc;

namespace {

// Matrices coded for sizeId 0 to 3 (4x4 to 32x32), 20 in all. A stream meant to parse to its end
// has to code each of them.
constexpr int kMatrices[4] = {6, 6, 6, 2};

class ScalingList : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(hevc_lib_init(), 0); }
  void TearDown() override { hevc_lib_free(); }

  int read(const raw_bit_writer& bits, scaling_list* list) {
    bit_reader reader;
    reader.init(bits.bytes.data(), static_cast<int>(bits.bytes.size()));
    return read_scaling_list(reader, sps_, list, false);
  }

  seq_parameter_set sps_;
};

// Codes every matrix before (sizeId, matrixId) as its default list.
void write_defaults_until(raw_bit_writer& bits, int size_id, int matrix_id) {
  for (int s = 0; s < 4; ++s) {
    for (int m = 0; m < kMatrices[s]; ++m) {
      if (s == size_id && m == matrix_id) return;
      // A 0 flag selects prediction and a delta of 0 then selects the default list, so a defaulted
      // matrix takes two codes and no coefficients.
      bits.write_bit(0);
      bits.write_uvlc(0);
    }
  }
}

TEST_F(ScalingList, DefaultsAreTheStandardTables) {
  scaling_list list;
  set_default_scaling_list(&list);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(list.ScalingFactor4x4[5][i], 16);
  // Table 7-6 values at a few raster positions of the 8x8 matrices.
  EXPECT_EQ(list.ScalingFactor8x8[0][7 * 8 + 7], 115);
  EXPECT_EQ(list.ScalingFactor8x8[1][2 * 8 + 5], 22);
  EXPECT_EQ(list.ScalingFactor8x8[3][7 * 8 + 7], 91);
  EXPECT_EQ(list.ScalingFactor8x8[4][3 * 8 + 4], 24);
  // Larger matrices repeat each entry; DC stays 16.
  EXPECT_EQ(list.ScalingFactor16x16[0][15 * 16 + 15], 115);
  EXPECT_EQ(list.ScalingFactor16x16[0][1], 16);
  EXPECT_EQ(list.ScalingFactor32x32[1][31 * 32 + 31], 91);
  EXPECT_EQ(list.ScalingFactor32x32[1][0], 16);
}

TEST_F(ScalingList, PredictionFromAMatrixBeyondTheFirstIsRefused) {
  raw_bit_writer bits;
  write_defaults_until(bits, 0, 1);
  bits.write_bit(0);
  // At matrixId 1 a delta of 2 would refer to matrix 1 - 2 = -1.
  bits.write_uvlc(2);
  scaling_list list;
  EXPECT_EQ(read(bits, &list), 8);
}

TEST_F(ScalingList, PredictionCopiesTheCodedListAndDc) {
  raw_bit_writer bits;
  write_defaults_until(bits, 2, 3);
  // sizeId 2, matrixId 3: DC 40, then entries 9, 10, 11, ... along the scan.
  bits.write_bit(1);
  bits.write_svlc(32);
  // The first delta counts from the DC, 40 - 31 = 9; the 63 deltas of 1 then climb to 72.
  bits.write_svlc(9 - 40);
  for (int i = 1; i < 64; ++i) bits.write_svlc(1);
  bits.write_bit(0);  // matrixId 4 copies matrixId 3
  bits.write_uvlc(1);
  bits.write_bit(0);  // matrixId 5 default
  bits.write_uvlc(0);
  for (int m = 0; m < 2; ++m) {
    bits.write_bit(0);
    bits.write_uvlc(0);
  }
  scaling_list list;
  ASSERT_EQ(read(bits, &list), 0);
  EXPECT_EQ(std::memcmp(list.ScalingFactor16x16[3], list.ScalingFactor16x16[4], 256), 0);
  EXPECT_EQ(list.ScalingFactor16x16[4][0], 40);
  // Entry 1 of the up-right diagonal scan is (0, 1): rows 2..3, columns 0..1.
  EXPECT_EQ(list.ScalingFactor16x16[4][2 * 16 + 1], 10);
  // The DC replaces only the corner factor, so the rest of its 2x2 square still holds entry 0.
  EXPECT_EQ(list.ScalingFactor16x16[4][1], 9);
  EXPECT_EQ(list.ScalingFactor16x16[4][15 * 16 + 15], 9 + 63);
}

TEST_F(ScalingList, DcCoefficientRange) {
  struct Case {
    // The DC is this value plus 8 and must lie in 1..255: 247 gives 255 and -7 gives 1, while 248
    // gives 256 and -8 gives 0.
    int dc_minus8;
    int status;
  } const cases[] = {{247, 0}, {248, 8}, {-7, 0}, {-8, 8}};
  for (const Case& c : cases) {
    raw_bit_writer bits;
    write_defaults_until(bits, 3, 0);
    bits.write_bit(1);
    bits.write_svlc(c.dc_minus8);
    for (int i = 0; i < 64; ++i) bits.write_svlc(0);
    bits.write_bit(0);
    bits.write_uvlc(0);
    scaling_list list;
    EXPECT_EQ(read(bits, &list), c.status) << c.dc_minus8;
    if (c.status == 0) {
      EXPECT_EQ(list.ScalingFactor32x32[0][0], c.dc_minus8 + 8);
      EXPECT_EQ(list.ScalingFactor32x32[0][5], c.dc_minus8 + 8);  // nextCoef starts at the DC
    }
  }
}

TEST_F(ScalingList, DeltaCoefficientRange) {
  // Both values lie one step outside -128..127. A 4x4 matrix has no DC code, so the delta directly
  // follows the flag.
  for (int delta : {-129, 128}) {
    raw_bit_writer bits;
    bits.write_bit(1);
    bits.write_svlc(delta);
    scaling_list list;
    EXPECT_EQ(read(bits, &list), 8) << delta;
  }
}

}  // namespace
