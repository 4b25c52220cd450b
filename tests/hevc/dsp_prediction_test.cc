/*
 * Checks the last prediction step, in which 16-bit intermediate samples are rounded, shifted and
 * clipped to 8-bit output. The default forms are compared with fixed edge values on each table
 * from dsp_tables_under_test, so one list of expectations serves the portable and the vector
 * kernels. The weighted forms run on the portable table, first against the default forms at weight
 * 1 and offset 0, then against worked values, and last against the formula on whole blocks.
 */
#include <gtest/gtest.h>

#include "hevc/dsp.h"
#include "tests/hevc/dsp_tables.h"

using namespace vorlan::hevc;

namespace {

// One sample through slot 0 or 1 (width 2: both lanes hold the same value).
int bi(const dsp_function_table& t, int a, int b) {
  // Eight 16-bit values fill one aligned 16-byte vector, so a kernel that loads a full register
  // stays inside the array although only two samples count.
  alignas(16) int16_t s0[8] = {static_cast<int16_t>(a), static_cast<int16_t>(a)};
  alignas(16) int16_t s1[8] = {static_cast<int16_t>(b), static_cast<int16_t>(b)};
  uint8_t out[2] = {};
  t.put_pred_bi(out, 2, s0, s1, 8, 2, 1);
  EXPECT_EQ(out[0], out[1]);
  return out[0];
}

int uni(const dsp_function_table& t, int a) {
  alignas(16) int16_t s[8] = {static_cast<int16_t>(a), static_cast<int16_t>(a)};
  uint8_t out[2] = {};
  t.put_pred_uni(out, 2, s, 8, 2, 1);
  return out[0];
}

}  // namespace

TEST(PredictionOutput, EdgeValues) {
  for (const auto& [name, t] : dsp_tables_under_test()) {
    SCOPED_TRACE(name);
    // The default form is (a + 32) >> 6, clipped: 31 gives 63 >> 6 = 0 and 32 gives 64 >> 6 = 1.
    // At 32767 the rounding term leaves the 16-bit range, and a wrapped sum would come out as 0
    // instead of 255.
    const struct {
      int a, expected;
    } uni_cases[] = {{-32, 0},     {31, 0},      {32, 1}, {16320, 255}, {16383, 255},
                     {16384, 255}, {32767, 255}, {-1, 0}, {-32768, 0}};
    for (const auto& c : uni_cases) EXPECT_EQ(uni(t, c.a), c.expected) << c.a;

    // Exact (a + b + 64) >> 7 also for list-0 values above 32703.
    const struct {
      // 32703 is the last value that can take the rounding term 64 within 16 bits. For 32767 and
      // -16830 the full sum is 16001, and 16001 >> 7 = 125.
      int a, b, expected;
    } bi_cases[] = {{16320, 16320, 255},  {16320, -16320, 0}, {32767, -16830, 125},
                    {32703, -16830, 124}, {32767, -32768, 0}, {32767, 32767, 255},
                    {-32768, -32768, 0},  {63, 0, 0},         {64, 0, 1}};
    for (const auto& c : bi_cases) EXPECT_EQ(bi(t, c.a, c.b), c.expected) << c.a << ", " << c.b;
  }
}

TEST(PredictionOutput, WeightedFormsReduceToTheDefaultOnes) {
  dsp_function_table t;
  dsp_init_portable(&t);
  for (int a = -16830; a <= 32767; a += 97) {
    for (int b : {-16830, -1, 0, 8191, 16320, 32767}) {
      alignas(16) int16_t s0[2] = {static_cast<int16_t>(a), static_cast<int16_t>(a)};
      alignas(16) int16_t s1[2] = {static_cast<int16_t>(b), static_cast<int16_t>(b)};
      uint8_t plain[2], weighted[2];
      t.put_pred_uni(plain, 2, s0, 2, 2, 1);
      // Weight 1, offset 0 and shift 6 give (a + 32) >> 6, the default rounding. In the bi form
      // below, (0 + 0 + 1) << 6 is the 64 that the default adds before its >> 7.
      t.put_weighted_pred_uni(weighted, 2, s0, 2, 2, 1, 1, 0, 6);
      ASSERT_EQ(plain[0], weighted[0]) << a;
      t.put_pred_bi(plain, 2, s0, s1, 2, 2, 1);
      t.put_weighted_pred_bi(weighted, 2, s0, s1, 2, 2, 1, 1, 0, 1, 0, 6);
      ASSERT_EQ(plain[0], weighted[0]) << a << ", " << b;
    }
  }
}

TEST(PredictionOutput, ExplicitWeights) {
  dsp_function_table t;
  dsp_init_portable(&t);
  // 8.5.3.3.4.3 with log2WD = denominator + 6.
  const struct {
    int a, w, o, log2WD, expected;
  } uni_cases[] = {
      {8192, 2, 0, 7, 128},     // weight 2/2
      {8192, 3, 10, 7, 202},    // (8192 * 3 + 64) >> 7 = 192, + 10
      {8192, -1, 0, 6, 0},      // negative weights clip to 0
      {16320, 1, -20, 6, 235},  // offset subtracts
  };
  for (const auto& c : uni_cases) {
    alignas(16) int16_t s[1] = {static_cast<int16_t>(c.a)};
    uint8_t out = 0;
    t.put_weighted_pred_uni(&out, 1, s, 1, 1, 1, c.w, c.o, c.log2WD);
    EXPECT_EQ(out, c.expected) << c.a << " w " << c.w << " o " << c.o;
  }
  // Negative offsets sum before scaling: (a w0 + b w1 + (o0 + o1 + 1) << log2WD) >> (log2WD + 1).
  alignas(16) int16_t s0[1] = {8192}, s1[1] = {4096};
  uint8_t out = 0;
  // The sum is 8192 + 4096 - 39 * 64 = 9792, and 9792 >> 7 = 76.
  t.put_weighted_pred_bi(&out, 1, s0, s1, 1, 1, 1, 1, -30, 1, -10, 6);
  EXPECT_EQ(out, (8192 + 4096 + (-39) * 64) >> 7);
}

// Whole blocks, so that the vectorised loops run and not only their scalar
// tails, with the extreme weights a slice header allows (-128..255) and the
// extreme 14-bit inputs of interpolation (-16830..33150 wraps to 16 bits).
TEST(PredictionOutput, ExplicitWeightsOverWholeBlocks) {
  dsp_function_table t;
  dsp_init_portable(&t);
  const struct {
    int w0, o0, w1, o1, log2WD;
  } cases[] = {{255, 127, -128, -128, 13}, {-128, -128, 255, 127, 13}, {1, 0, 1, 0, 6},
               {255, 0, 255, 0, 6},         {-1, 5, 2, -5, 7},           {128, -60, 0, 60, 12}};
  constexpr int kWidth = 64, kHeight = 3, kStride = 72;
  alignas(16) int16_t s0[kHeight * kStride], s1[kHeight * kStride];
  uint32_t seed = 7;
  for (int i = 0; i < kHeight * kStride; i++) {
    // The fixed seed and wrapping unsigned arithmetic give the same samples on every run.
    seed = seed * 1664525 + 1013904223;
    const int16_t extremes[4] = {-16830, 32767, -32768, 16320};
    s0[i] = (seed >> 8) % 5 == 0 ? extremes[seed % 4] : int16_t(seed >> 16);
    s1[i] = (seed >> 12) % 5 == 0 ? extremes[(seed >> 4) % 4] : int16_t(seed >> 3);
  }
  const auto clip = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "w0 " << c.w0 << " o0 " << c.o0 << " w1 " << c.w1 << " o1 " << c.o1
                                    << " log2WD " << c.log2WD);
    // 36 leaves four samples after two groups of sixteen, and 6 is less than one group of eight.
    for (const int width : {kWidth, 36, 6}) {
      uint8_t uni[kHeight * kStride] = {}, bi[kHeight * kStride] = {};
      t.put_weighted_pred_uni(uni, kStride, s0, kStride, width, kHeight, c.w0, c.o0, c.log2WD);
      t.put_weighted_pred_bi(bi, kStride, s0, s1, kStride, width, kHeight, c.w0, c.o0, c.w1, c.o1, c.log2WD);
      for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kStride; x++) {
          const int i = y * kStride + x;
          // Columns from the width up to the stride must keep their initial 0, which exposes
          // writes past the block. Inside it, 32767 * 255 = 8355585 shows why the products need 32
          // bits.
          const int want_uni =
              x < width ? clip(((s0[i] * c.w0 + (1 << (c.log2WD - 1))) >> c.log2WD) + c.o0) : 0;
          const int want_bi =
              x < width ? clip((s0[i] * c.w0 + s1[i] * c.w1 + (c.o0 + c.o1 + 1) * (1 << c.log2WD)) >> (c.log2WD + 1))
                        : 0;
          ASSERT_EQ(uni[i], want_uni) << "uni at " << x << ", " << y << ", width " << width;
          ASSERT_EQ(bi[i], want_bi) << "bi at " << x << ", " << y << ", width " << width;
        }
    }
  }
}
