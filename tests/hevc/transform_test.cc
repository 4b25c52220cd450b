/*
 * Checks dequantisation, transform choice and residual addition. The scalar scaling functions are
 * pinned to hand-computed values first, because the last test uses them to build its expected
 * blocks. Quantisation runs over each table from dsp_tables_under_test, while the dispatch test
 * uses the portable table and calls its kernels directly to get references. The last test compares
 * the combined scale-and-add path with separate scaling and adding, sharing one scratch area
 * between cases to show that it is returned zeroed.
 */
#include "hevc/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dsp_tables.h"
#include "hevc/dsp.h"

using namespace vorlan::hevc;

// Values below 30 pass through, negative ones included, and from 43 on the result is qPi - 6, so
// 57 gives 51. Between them the mapping flattens: 34 and 35 both give 33.
TEST(Dequantisation, ChromaQpMapping) {
  const struct {
    int qPi, qPc;
  } cases[] = {{-12, -12}, {0, 0},   {29, 29}, {30, 29}, {34, 33},
               {35, 33},   {42, 37}, {43, 37}, {51, 45}, {57, 51}};
  for (const auto& c : cases) EXPECT_EQ(chroma_qp_mapping(c.qPi), c.qPc) << c.qPi;
}

TEST(Dequantisation, FlatScalingOfLevels) {
  // (c x (levelScale[qP % 6] << (qP / 6)) + (1 << (bdShift - 5))) >> (bdShift - 4)
  const struct {
    // levelScale is 40 at qP % 6 = 0 and 64 at 4, so qP 22 scales by 64 << 3 = 512 and level 3
    // gives 1540 >> 3 = 192. The shift rounds towards minus infinity, which is why -39 >> 1 is
    // -20.
    int c, qP, bdShift, expected;
  } cases[] = {
      {1, 4, 5, 32},           // 64 >> 1
      {1, 0, 5, 20},           // (40 + 1) >> 1
      {-1, 0, 5, -20},         // (-40 + 1) >> 1
      {3, 22, 7, 192},         // (3 x (64 << 3) + 4) >> 3
      {32767, 51, 10, 32767},  // clipped
      {-32768, 51, 5, -32768},
      {1000000, 30, 6, 32767},  // out-of-range levels clip instead of overflowing
  };
  for (const auto& c : cases)
    EXPECT_EQ(scale_coefficient_flat(c.c, c.qP, c.bdShift), c.expected) << c.c << " qP " << c.qP;
  // The matrix form with m = 16 is the flat form.
  for (int qP = 0; qP <= 51; ++qP)
    for (int bdShift = 5; bdShift <= 8; ++bdShift)
      for (int c : {-32768, -1000, -1, 0, 1, 7, 999, 32767})
        ASSERT_EQ(scale_coefficient_with_matrix(c, 16, qP, bdShift),
                  scale_coefficient_flat(c, qP, bdShift))
            << c << " qP " << qP << " bdShift " << bdShift;
  EXPECT_EQ(scale_coefficient_with_matrix(100, 255, 51, 5), 32767);
}

// Up to 16x16, intra blocks use cIdx and inter blocks 3 + cIdx. Luma 32x32 blocks have just two
// matrices, 0 for intra and 1 for inter.
TEST(Dequantisation, ScalingMatrixIds) {
  const struct {
    int cIdx;
    bool intra;
    int log2, id;
  } cases[] = {{0, true, 2, 0},  {1, true, 3, 1}, {2, true, 4, 2}, {0, false, 2, 3},
               {2, false, 4, 5}, {0, true, 5, 0}, {0, false, 5, 1}};
  for (const auto& c : cases) EXPECT_EQ(scaling_matrix_id(c.cIdx, c.intra, c.log2), c.id);
}

TEST(Dequantisation, QuantiseAndDequantiseBlocks) {
  for (const named_dsp_table& table : dsp_tables_under_test()) {
    SCOPED_TRACE(table.name);
    const dsp_function_table& dsp = table.table;
    // qP 27, 4x4 intra: qBits 23, offset 171 << 14, quantScale[3] = 18396.
    alignas(16) int16_t c[16], levels[16], back[16];
    const int values[16] = {0,     1,      -1,   455, -455, 456, 1000, -1000,
                            32767, -32768, 5000, 12,  0,    0,   0,    0};
    std::copy(values, values + 16, c);
    EXPECT_TRUE(transform_quant_block(dsp, levels, c, 2, 27, true));
    for (int i = 0; i < 16; ++i) {
      const long magnitude = (std::abs(values[i]) * 18396L + (171L << 14)) >> 23;
      EXPECT_EQ(levels[i], values[i] < 0 ? -magnitude : magnitude) << values[i];
    }
    // Inter blocks round with 85 << (qBits - 9).
    c[0] = 300;
    transform_quant_block(dsp, levels, c, 2, 27, false);
    EXPECT_EQ(levels[0], (300 * 18396L + (85L << 14)) >> 23);
    // In place.
    transform_quant_block(dsp, c, c, 2, 27, true);
    // Index 8 holds 32767, which quantises to 72 with either rounding offset, so the intra result
    // can be compared with the levels left by the inter call.
    EXPECT_EQ(c[8], levels[8]);
    // The coded flag: false only when every level is zero, wherever the one
    // non-zero level falls (303 quantises to 0, 304 to 1).
    for (int at = -1; at < 16; ++at) {
      SCOPED_TRACE(at);
      // Alternating signs make the non-zero level 1 at even positions and -1 at odd ones; the pass
      // with at = -1 leaves every level zero.
      for (int i = 0; i < 16; ++i) c[i] = int16_t(i & 1 ? -303 : 303);
      if (at >= 0) c[at] = int16_t(at & 1 ? -304 : 304);
      EXPECT_EQ(transform_quant_block(dsp, levels, c, 2, 27, true), at >= 0);
    }

    // (l x (levelScale[qP % 6] << (qP / 6)) + (1 << (log2 - 2))) >> (log2 - 1).
    levels[0] = 5;
    levels[1] = -5;
    levels[2] = 32767;
    // qP 27 scales by 57 << 4 = 912: level 5 gives 4561 >> 1 = 2280, and -5 gives -4559 >> 1 =
    // -2280.
    transform_dequant_block(dsp, back, levels, 2, 27);
    EXPECT_EQ(back[0], (5 * (57 << 4) + 1) >> 1);
    EXPECT_EQ(back[1], (-5 * (57 << 4) + 1) >> 1);
    EXPECT_EQ(back[2], 32767);
    std::vector<int16_t> big(32 * 32, 3), out(32 * 32);
    transform_dequant_block(dsp, out.data(), big.data(), 5, 4);
    EXPECT_EQ(out[1023], (3 * 64 + 8) >> 4);
  }
}

TEST(TransformDispatch, PicksTheKernelByTypeAndSize) {
  dsp_function_table t;
  dsp_init_portable(&t);
  alignas(16) int16_t c[32 * 32] = {};
  c[0] = 300;
  // Both coefficients lie in the first row for each block size. The array is never refilled, so
  // the comparisons rely on the kernels leaving it unchanged.
  c[1] = -120;
  auto run = [&](auto&& call, int N) {
    std::vector<uint8_t> pic(N * N, 100);
    call(pic.data());
    return pic;
  };
  auto direct_dst = run([&](uint8_t* p) { t.inverse_dst_add_4x4(p, c, 4); }, 4);
  auto direct_dct4 = run([&](uint8_t* p) { t.inverse_dct_add[0](p, c, 4); }, 4);
  auto direct_skip = run([&](uint8_t* p) { t.transform_skip_add_4x4(p, c, 4); }, 4);
  // If the two kernels agreed on this input, the checks below could not tell which one ran.
  ASSERT_NE(direct_dst, direct_dct4);
  // Intra luma 4x4 takes the DST; inter luma and all chroma 4x4 blocks the DCT.
  EXPECT_EQ(run([&](uint8_t* p) { add_scaled_residual(t, p, 4, c, 4, 0, false, true); }, 4),
            direct_dst);
  EXPECT_EQ(run([&](uint8_t* p) { add_scaled_residual(t, p, 4, c, 4, 0, false, false); }, 4),
            direct_dct4);
  EXPECT_EQ(run([&](uint8_t* p) { add_scaled_residual(t, p, 4, c, 4, 1, false, true); }, 4),
            direct_dct4);
  // Transform skip takes precedence over the DST that intra luma would otherwise get.
  EXPECT_EQ(run([&](uint8_t* p) { add_scaled_residual(t, p, 4, c, 4, 0, true, true); }, 4),
            direct_skip);
  for (int log2 = 2; log2 <= 5; ++log2) {
    const int N = 1 << log2;
    auto direct = run([&](uint8_t* p) { t.inverse_dct_add[log2 - 2](p, c, N); }, N);
    EXPECT_EQ(run([&](uint8_t* p) { add_scaled_residual(t, p, N, c, N, 0, false, false); }, N),
              direct);
    EXPECT_EQ(run([&](uint8_t* p) { transform_inverse_add_block(t, p, N, c, log2, 0); }, N),
              direct);
  }
  EXPECT_EQ(run([&](uint8_t* p) { transform_inverse_add_block(t, p, 4, c, 2, 1); }, 4), direct_dst);

  // Forward: type 1 is the DST, anything else the DCT of the size.
  alignas(16) int16_t residual[16], a[16], b[16];
  for (int i = 0; i < 16; ++i) residual[i] = static_cast<int16_t>(i * 7 - 50);
  transform_forward_block(t, a, 2, 1, residual, 4);
  t.forward_dst_4x4(b, residual, 4);
  EXPECT_TRUE(std::equal(a, a + 16, b));
  transform_forward_block(t, a, 2, 0, residual, 4);
  t.forward_dct[0](b, residual, 4);
  EXPECT_TRUE(std::equal(a, a + 16, b));
}

TEST(ScaleAndAddResidual, ScalesOnlyTheListedLevelsAndLeavesTheAreaZero) {
  dsp_function_table t;
  dsp_init(&t);
  // Scratch block shared by all cases and never cleared here: a level left behind would leak into
  // the next case.
  alignas(16) int16_t area[32 * 32] = {};
  std::vector<uint8_t> flat16(32 * 32, 16), ramp(32 * 32);
  // Factors run from 8 to 47 and differ between neighbours, so reading the wrong matrix position
  // changes the scale.
  for (int i = 0; i < 32 * 32; ++i) ramp[i] = static_cast<uint8_t>(8 + i % 40);
  const int16_t levels[] = {7, -3, 250, -1, 1};
  const struct {
    int nT, cIdx, qP;
    bool skip, intra, bypass;
    const uint8_t* m;
  } cases[] = {
      {4, 0, 30, false, true, false, nullptr},  // DST
      {4, 1, 30, false, true, false, nullptr},  // chroma 4x4: DCT
      {4, 0, 22, true, false, false, nullptr},  // transform skip
      {4, 0, 22, true, false, false, ramp.data()},  {8, 0, 37, false, false, false, nullptr},
      {16, 2, 12, false, true, false, ramp.data()}, {32, 0, 51, false, false, false, flat16.data()},
      {8, 0, 0, false, false, true, nullptr},  // bypass: the levels are the residual
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nT << " qP " << c.qP << " skip " << c.skip);
    const int count = c.nT == 4 ? 3 : 5;
    // Raster offsets in the block: for 8x8 they are 0, 1, 10, 63 and 24, so the list is not
    // sorted. A 4x4 block uses the first three.
    const uint16_t positions[] = {0, 1, static_cast<uint16_t>(c.nT + 2),
                                  static_cast<uint16_t>(c.nT * c.nT - 1),
                                  static_cast<uint16_t>(c.nT * 3)};
    // The scaling below takes log2 + 3 as bdShift, which is 5 for 4x4 and 8 for 32x32 blocks of
    // 8-bit samples.
    const int log2 = c.nT == 4 ? 2 : c.nT == 8 ? 3 : c.nT == 16 ? 4 : 5;

    // What the block should be: the scaled levels, or the levels themselves.
    alignas(16) int16_t expected_block[32 * 32] = {};
    for (int i = 0; i < count; ++i)
      expected_block[positions[i]] =
          c.bypass ? levels[i]
          : c.m    ? scale_coefficient_with_matrix(levels[i], c.m[positions[i]], c.qP, log2 + 3)
                   : scale_coefficient_flat(levels[i], c.qP, log2 + 3);
    std::vector<uint8_t> expected(c.nT * c.nT, 128), got(c.nT * c.nT, 128);
    if (c.bypass)
      t.transquant_bypass_add(expected.data(), expected_block, c.nT, c.nT);
    else
      add_scaled_residual(t, expected.data(), c.nT, expected_block, c.nT, c.cIdx, c.skip, c.intra);

    const transform_block tb{c.nT, c.cIdx, c.qP, c.skip, c.intra, c.bypass, c.m};
    scale_and_add_residual(t, got.data(), c.nT, tb, levels, positions, count, area);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(std::all_of(area, area + 32 * 32, [](int16_t v) { return v == 0; }));
  }
  // A flat matrix of 16 is the flat scaling.
  EXPECT_EQ(scale_coefficient_with_matrix(250, 16, 51, 8), scale_coefficient_flat(250, 51, 8));
}
