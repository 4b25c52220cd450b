/*
 * Checks the interpolation functions of each DSP table under test against slow scalar models of
 * the standard's equations. A plane of samples with margins goes to both sides: luma_reference and
 * chroma_reference compute one prediction sample at a time, while the helpers luma and chroma run
 * a whole block into the shared g_out, which must be compared before the next call overwrites it.
 * The fused functions, which write final 8-bit pixels, are compared with the same models after
 * rounding and clipping. The last tests use flat, step and worst-case patterns whose results can
 * be worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "hevc/dsp.h"
#include "tests/hevc/dsp_tables.h"

using namespace vorlan::hevc;

namespace {

// The filters as H.265 8.5.3.3.3 lists them.
const int kFL[4][8] = {{0, 0, 0, 64, 0, 0, 0, 0},
                       {-1, 4, -10, 58, 17, -5, 1, 0},
                       {-1, 4, -11, 40, 40, -11, 4, -1},
                       {0, 1, -5, 17, 58, -10, 4, -1}};
// Indexed by the fraction in eighths; tap 1 lies on the integer sample. Each row sums to 64, and
// row 8 - f is row f reversed.
const int kFC[8][4] = {{0, 64, 0, 0},    {-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4},
                       {-4, 36, 36, -4}, {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2}};

// A plane with 8 samples of margin on every side of a block at (8, 8).
struct plane {
  // Enough for the longest filter, which reads 3 samples before and 4 after the block.
  static constexpr int kMargin = 8;
  int stride;
  std::vector<uint8_t> samples;
  // stride is declared before samples and therefore initialised first, which the size of samples
  // relies on. Rows have 8 spare samples beyond the right margin.
  plane(int w, int h) : stride(w + 2 * kMargin + 8), samples(stride * (h + 2 * kMargin)) {}
  // Coordinates are relative to the block, so -8 is the smallest valid x or y.
  uint8_t at(int x, int y) const { return samples[(y + kMargin) * stride + x + kMargin]; }
  const uint8_t* block() const { return samples.data() + kMargin * stride + kMargin; }
};

// 8.5.3.3.3.1 for 8 bits (shift1 = 0, shift2 = shift3 = 6).
int luma_exact(const plane& p, int x, int y, int xFrac, int yFrac) {
  int v;
  if (xFrac == 0 && yFrac == 0) {
    // Gives an integer sample the gain of the filters, whose taps sum to 64: 255 becomes 16320.
    v = p.at(x, y) << 6;
  } else if (yFrac == 0) {
    v = 0;
    // Tap 3 lies on the integer sample, so the row from x - 3 to x + 4 is read.
    for (int i = 0; i < 8; ++i) v += kFL[xFrac][i] * p.at(x + i - 3, y);
  } else if (xFrac == 0) {
    v = 0;
    for (int i = 0; i < 8; ++i) v += kFL[yFrac][i] * p.at(x, y + i - 3);
  } else {
    v = 0;
    // Eight rows are filtered horizontally without rounding, then their sums vertically. The two
    // passes have a gain of 64 * 64, and the shift by 6 below takes one of them away: a flat 100
    // gives 409600, then 6400.
    for (int n = 0; n < 8; ++n) {
      int temp = 0;
      for (int i = 0; i < 8; ++i) temp += kFL[xFrac][i] * p.at(x + i - 3, y + n - 3);
      v += kFL[yFrac][n] * temp;
    }
    v >>= 6;
  }
  return v;
}

// The stored prediction sample saturates to 16 bits.
int luma_reference(const plane& p, int x, int y, int xFrac, int yFrac) {
  // Only the two-dimensional case can need this. In one dimension the positive half-sample taps
  // sum to 88 and the negative ones to -24, so values stay between -6120 and 22440.
  return std::clamp(luma_exact(p, x, y, xFrac, yFrac), -32768, 32767);
}

// 8.5.3.3.3.2 for 8 bits.
int chroma_reference(const plane& p, int x, int y, int xFrac, int yFrac) {
  // No saturation is needed for chroma. The largest taps, at fractions 3 and 5, sum to 74 and -10,
  // so the two-dimensional result is at most (74 * 74 + 10 * 10) * 255 >> 6 = 22216.
  if (xFrac == 0 && yFrac == 0) return p.at(x, y) << 6;
  if (yFrac == 0) {
    int v = 0;
    for (int i = 0; i < 4; ++i) v += kFC[xFrac][i] * p.at(x + i - 1, y);
    return v;
  }
  if (xFrac == 0) {
    int v = 0;
    for (int i = 0; i < 4; ++i) v += kFC[yFrac][i] * p.at(x, y + i - 1);
    return v;
  }
  int v = 0;
  for (int n = 0; n < 4; ++n) {
    int temp = 0;
    for (int i = 0; i < 4; ++i) temp += kFC[xFrac][i] * p.at(x + i - 1, y + n - 1);
    v += kFC[yFrac][n] * temp;
  }
  return v >> 6;
}

// 71 rows are the 64 of the tallest block plus the 7 extra ones an 8-tap vertical filter needs.
alignas(16) int16_t g_scratch[71 * 64];
alignas(16) int16_t g_out[64 * 64];

void luma(const dsp_function_table& t, const plane& p, int w, int h, int xFrac, int yFrac) {
  t.luma_interp[xFrac][yFrac](g_out, 64, p.block(), p.stride, w, h, g_scratch);
}

void chroma(const dsp_function_table& t, const plane& p, int w, int h, int xFrac, int yFrac) {
  // Chroma functions are chosen by which directions are fractional: 0 none, 1 horizontal, 2
  // vertical, 3 both. The fractions themselves are passed as arguments, whereas the luma table has
  // an entry for each pair.
  const int slot = (xFrac ? 1 : 0) + (yFrac ? 2 : 0);
  // An integer position gets no scratch buffer, so the function in slot 0 has to work without one.
  t.chroma_interp[slot](g_out, 64, p.block(), p.stride, w, h, xFrac, yFrac,
                        slot ? g_scratch : nullptr);
}

}  // namespace

TEST(Interpolation, LumaMatchesTheStandardOnRandomData) {
  // A fixed seed makes a failure repeat with the same samples.
  std::mt19937 rng(7);
  for (const auto& [name, t] : dsp_tables_under_test())
    for (int w : {4, 8, 12, 16, 24, 32, 48, 64})
      for (int h : {4, 8, 16, 64})
        for (int f = 0; f < 16; ++f) {
          plane p(w, h);
          for (auto& s : p.samples) s = static_cast<uint8_t>(rng());
          // f runs through all pairs of quarter fractions: 6 gives (1, 2).
          const int xFrac = f / 4, yFrac = f % 4;
          luma(t, p, w, h, xFrac, yFrac);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              ASSERT_EQ(g_out[y * 64 + x], luma_reference(p, x, y, xFrac, yFrac))
                  << name << " " << w << "x" << h << " frac (" << xFrac << ", " << yFrac << ") at ("
                  << x << ", " << y << ")";
        }
}

TEST(Interpolation, FusedBiPredictionAveragesTheStandardLumaWithListZero) {
  // (pred0 + predSamplesL1 + 64) >> 7, clipped, for list-0 values around the
  // rounding and saturation edges as well as typical ones.
  std::mt19937 rng(8);
  // 16320 is white at prediction scale. 32703 and 32704 lie on both sides of a 16-bit overflow:
  // adding the rounding 64 gives 32767, which still fits, and 32768, which does not.
  const int16_t edges[] = {-32768, -16830, -64, -1, 0, 63, 64, 16320, 16383, 32703, 32704, 32767};
  for (const auto& [name, t] : dsp_tables_under_test())
    for (int w : {4, 8, 12, 16, 24, 32, 48, 64})
      for (int h : {4, 8, 16, 64})
        for (int f = 0; f < 16; ++f) {
          plane p(w, h);
          for (auto& s : p.samples) s = static_cast<uint8_t>(rng());
          alignas(16) int16_t pred0[64 * 64];
          for (int16_t& v : pred0)
            v = rng() % 3 ? static_cast<int16_t>(int(rng() % 16384)) : edges[rng() % 12];
          uint8_t out[64 * 64];
          alignas(16) int16_t scratch[71 * 64];
          const int xFrac = f / 4, yFrac = f % 4;
          t.luma_interp_bi[xFrac][yFrac](out, 64, pred0, 64, p.block(), p.stride, w, h, scratch);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              // Adds the already saturated list-1 sample, in int, so nothing wraps before the
              // clip: 32767 + 32767 + 64 shifted by 7 is 511 or more and ends as 255.
              const int sum = pred0[y * 64 + x] + luma_reference(p, x, y, xFrac, yFrac) + 64;
              ASSERT_EQ(out[y * 64 + x], std::clamp(sum >> 7, 0, 255))
                  << name << " " << w << "x" << h << " frac (" << xFrac << ", " << yFrac << ") at (" << x
                  << ", " << y << ")";
            }
        }
}

TEST(Interpolation, FusedUniPredictionRoundsTheStandardLuma) {
  // (predSamplesL0 + 32) >> 6, clipped, on random samples and on blocks of
  // only 0 and 255, whose sums reach below 0 and above 255 after rounding.
  std::mt19937 rng(9);
  for (const auto& [name, t] : dsp_tables_under_test())
    for (int w : {4, 8, 12, 16, 24, 32, 48, 64})
      for (int h : {4, 8, 16, 64})
        for (int f = 0; f < 16; ++f) {
          plane p(w, h);
          // About one block in four is black and white only. A half-sample filter can then reach
          // 22440, which rounds to 351 and clips to 255, or -6120, which rounds to -96 and clips
          // to 0.
          const bool extreme = rng() % 4 == 0;
          for (auto& s : p.samples)
            s = extreme ? static_cast<uint8_t>(rng() % 2 ? 255 : 0) : static_cast<uint8_t>(rng());
          uint8_t out[64 * 64];
          alignas(16) int16_t scratch[71 * 64];
          const int xFrac = f / 4, yFrac = f % 4;
          t.luma_interp_uni[xFrac][yFrac](out, 64, p.block(), p.stride, w, h, scratch);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              ASSERT_EQ(out[y * 64 + x],
                        std::clamp((luma_reference(p, x, y, xFrac, yFrac) + 32) >> 6, 0, 255))
                  << name << " " << w << "x" << h << " frac (" << xFrac << ", " << yFrac << ") at ("
                  << x << ", " << y << ")";
        }
}

TEST(Interpolation, ChromaMatchesTheStandardOnRandomData) {
  std::mt19937 rng(11);
  for (const auto& [name, t] : dsp_tables_under_test())
    for (int w : {2, 4, 6, 8, 12, 16, 32})
      for (int h : {2, 4, 8, 32})
        for (int f = 0; f < 64; ++f) {
          plane p(w, h);
          for (auto& s : p.samples) s = static_cast<uint8_t>(rng());
          // Chroma fractions are eighths, so 64 values of f cover all pairs: 35 gives (4, 3).
          const int xFrac = f / 8, yFrac = f % 8;
          chroma(t, p, w, h, xFrac, yFrac);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              ASSERT_EQ(g_out[y * 64 + x], chroma_reference(p, x, y, xFrac, yFrac))
                  << name << " " << w << "x" << h << " frac (" << xFrac << ", " << yFrac << ") at ("
                  << x << ", " << y << ")";
        }
}

TEST(Interpolation, FusedChromaPredictionsRoundOrAverageTheStandardChroma) {
  // Uni-prediction: (predSamples + 32) >> 6; bi-prediction with list-0 values
  // around the rounding and saturation edges: (pred0 + predSamplesL1 + 64) >> 7;
  // both clipped.
  std::mt19937 rng(12);
  const int16_t edges[] = {-32768, -16830, -64, -1, 0, 63, 64, 16320, 16383, 32703, 32704, 32767};
  for (const auto& [name, t] : dsp_tables_under_test())
    for (bool bi : {false, true})
      for (int w : {2, 4, 6, 8, 12, 16, 32})
        for (int h : {2, 4, 8, 32})
          for (int f = 0; f < 64; ++f) {
            plane p(w, h);
            for (auto& s : p.samples) s = static_cast<uint8_t>(rng());
            // Filled for uni-prediction too, where it is not used.
            alignas(16) int16_t pred0[64 * 64];
            for (int16_t& v : pred0)
              v = rng() % 3 ? static_cast<int16_t>(int(rng() % 16384)) : edges[rng() % 12];
            uint8_t out[64 * 64];
            const int xFrac = f / 8, yFrac = f % 8;
            const int slot = (xFrac ? 1 : 0) + (yFrac ? 2 : 0);
            // Both fused calls pass the scratch buffer for slot 0 as well, unlike the helper
            // chroma.
            if (bi)
              t.chroma_interp_bi[slot](out, 64, pred0, 64, p.block(), p.stride, w, h, xFrac, yFrac,
                                       g_scratch);
            else
              t.chroma_interp_uni[slot](out, 64, p.block(), p.stride, w, h, xFrac, yFrac, g_scratch);
            for (int y = 0; y < h; ++y)
              for (int x = 0; x < w; ++x) {
                const int c = chroma_reference(p, x, y, xFrac, yFrac);
                // With c = 3200, uni-prediction gives 3232 >> 6 = 50; bi-prediction with a pred0
                // of 6400 gives 9664 >> 7 = 75.
                const int expected = bi ? (pred0[y * 64 + x] + c + 64) >> 7 : (c + 32) >> 6;
                ASSERT_EQ(out[y * 64 + x], std::clamp(expected, 0, 255))
                    << name << (bi ? " bi " : " uni ") << w << "x" << h << " frac (" << xFrac
                    << ", " << yFrac << ") at (" << x << ", " << y << ")";
              }
          }
}

// Since the taps sum to 64, a constant area must come out as v << 6 exactly, at fractional
// positions too; a wrong tap, shift or rounding shows up here without the models.
TEST(Interpolation, FlatAreaKeepsItsValueAtEveryFraction) {
  for (const auto& [name, t] : dsp_tables_under_test())
    for (int v : {0, 1, 128, 255}) {
      plane p(8, 8);
      // The margins are filled as well, because the filters read beyond the block.
      std::fill(p.samples.begin(), p.samples.end(), static_cast<uint8_t>(v));
      for (int f = 0; f < 16; ++f) {
        luma(t, p, 8, 8, f / 4, f % 4);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) ASSERT_EQ(g_out[y * 64 + x], v << 6) << name << " luma " << f;
      }
      for (int f = 0; f < 64; ++f) {
        chroma(t, p, 4, 4, f / 8, f % 8);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x)
            ASSERT_EQ(g_out[y * 64 + x], v << 6) << name << " chroma " << f;
      }
    }
}

TEST(Interpolation, ChromaHalfSampleOnAStep) {
  for (const auto& [name, t] : dsp_tables_under_test()) {
    plane p(2, 2);
    // Row 0, 0, 100, 100 around the output whose integer sample is the second 0.
    for (int x = -8; x < 10; ++x)
      for (int y = -8; y < 10; ++y) p.samples[(y + 8) * p.stride + x + 8] = x >= 1 ? 100 : 0;
    chroma(t, p, 2, 2, 4, 0);
    // The half-sample taps -4, 36, 36, -4 on 0, 0, 100, 100 give 3600 - 400 = 3200, half of 100 at
    // a gain of 64.
    EXPECT_EQ(g_out[0], 3200) << name;
  }
}

// The (2, 2) sum of 8.5.3.3.3.1 reaches 33150 on this pattern; the 16-bit
// prediction saturates instead of wrapping to -32386, so white stays white.
TEST(Interpolation, HalfSampleExtremeSaturates) {
  // A sample is white where its column tap and row tap have the same sign, so each white sample
  // adds a positive product and each negative product falls on black. The + 3 puts tap 0 on column
  // -3 and row -3 of output (0, 0), and the + 8 keeps the index from being negative.
  static const int kSigns[8] = {0, 1, 0, 1, 1, 0, 1, 0};  // where fL[2] is positive
  for (const auto& [name, t] : dsp_tables_under_test()) {
    plane p(8, 8);
    for (int y = -8; y < 16; ++y)
      for (int x = -8; x < 16 + 8; ++x)
        if (x + 8 < p.stride)
          p.samples[(y + 8) * p.stride + x + 8] =
              kSigns[(x + 3 + 8) & 7] == kSigns[(y + 3 + 8) & 7] ? 255 : 0;
    // Checks the pattern itself first: (88 * 88 + 24 * 24) * 255 >> 6 = 33150, above the 16-bit
    // limit of 32767.
    ASSERT_EQ(luma_exact(p, 0, 0, 2, 2), 33150);
    luma(t, p, 8, 8, 2, 2);
    EXPECT_EQ(g_out[0], 32767) << name;
  }
}
