// Deblocking: thresholds at the ends of their tables, the luma and chroma
// filters on hand-computed segments in both directions, boundary strengths,
// edge derivation at slice, tile and picture borders, and the exemptions.
#include "hevc/deblock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "filter_test_picture.h"
#include "hevc/deblock_filter.h"
#include "hevc/deblock_luma_kernels.h"
#include "hevc/sao.h"
#include "hevc/transform.h"

using namespace vorlan::hevc;

namespace {

// The lookup index is the QP plus the offset, for tC also plus 2 * (bS - 1), held to the ends of
// the table. So beta for qPL 45 with offset 12 is read at 51 instead of 57 and gives 64, while tC
// for qPL 17 is 0 at bS 1 but 1 at bS 2, where the index is 19.
TEST(DeblockThresholds, BetaAndTcAtTheEndsOfTheirTables) {
  struct beta_case {
    int qPL, offset, beta;
  };
  // 30 with offset -12 reads beta at 18, which gives 8, and a negative qPL is raised to index 0.
  const beta_case betas[] = {{15, 0, 0},   {16, 0, 6},   {28, 0, 18}, {29, 0, 20},  {51, 0, 64},
                             {51, 12, 64}, {45, 12, 64}, {0, -12, 0}, {30, -12, 8}, {-5, 0, 0}};
  for (const beta_case& c : betas)
    EXPECT_EQ(deblock_luma_beta(c.qPL, c.offset), c.beta) << "qPL " << c.qPL << " offset " << c.offset;

  struct tc_case {
    int qPL, bS, offset, tc;
  };
  // 51 with bS 1 and offset -12 lands on index 39, the same as 37 with bS 2, so both expect 5. 51
  // with bS 2 is already at the last index, 53, which is why a further offset of 12 still gives
  // 24.
  const tc_case tcs[] = {{17, 1, 0, 0},  {18, 1, 0, 1},   {17, 2, 0, 1},   {37, 2, 0, 5},  {47, 1, 0, 13},
                         {51, 2, 0, 24}, {51, 2, 12, 24}, {51, 1, -12, 5}, {0, 2, -12, 0}, {0, 2, 12, 0}};
  for (const tc_case& c : tcs)
    EXPECT_EQ(deblock_luma_tc(c.qPL, c.bS, c.offset), c.tc) << "qPL " << c.qPL << " bS " << c.bS;

  // Chroma: the QpC table of 8.6.1 for ChromaArrayType 1, then tC' at QpC + 2.
  const int qp_map[][2] = {{-12, -12}, {29, 29}, {30, 29}, {34, 33}, {35, 33},
                           {41, 36},   {42, 37}, {43, 37}, {57, 51}, {63, 57}};
  for (const auto& m : qp_map) EXPECT_EQ(chroma_qp_mapping(m[0]), m[1]) << "qPi " << m[0];
  // The argument is a QpC that has already been mapped: 37 is looked up at 37 + 2 = 39 and gives
  // 5. Mapping 37 once more would give 34 and a tC of 4.
  EXPECT_EQ(deblock_chroma_tc(37, 0), 5);
  EXPECT_EQ(deblock_chroma_tc(-12, 0), 0);
  // 51 + 2 + 12 = 65 is held at the last index, so the result equals the largest luma tC.
  EXPECT_EQ(deblock_chroma_tc(51, 12), 24);
}

// Four identical lines p3 p2 p1 p0 | q0 q1 q2 q3, filtered across a vertical
// and a horizontal edge.
struct luma_case {
  const char* name;
  // Ordered p3, p2, p1, p0, q0, q1, q2, q3, so indices 3 and 4 are the samples next to the edge;
  // out uses the same order.
  uint8_t in[8];
  // Final thresholds that go straight to the filter, so these cases do not depend on the QP
  // tables.
  int beta, tc;
  // A false flag must keep its own side as it was, while the other side still gets the values it
  // would have with both flags set.
  bool filter_p, filter_q;
  uint8_t out[8];
};

// The strong case has a step of 10, below (5 * 5 + 1) >> 1 = 13, so p0 becomes (100 + 200 + 200 +
// 220 + 110 + 4) >> 3 = 104. A step of 20 takes the normal filter: delta is (9 * 20 - 3 * 20 + 8)
// >> 4 = 8, clipped to tC 5, which gives 105 and 115. With p2 = 104 the P activity over two lines
// is 8, not below (36 + 18) >> 3 = 6, so p1 stays at 100.
const luma_case kLumaCases[] = {
    {"strong",
     {100, 100, 100, 100, 110, 110, 110, 110},
     36,
     5,
     true,
     true,
     {100, 101, 103, 104, 106, 108, 109, 110}},
    {"normal with p1 and q1",
     {100, 100, 100, 100, 120, 120, 120, 120},
     36,
     5,
     true,
     true,
     {100, 100, 102, 105, 115, 118, 120, 120}},
    {"normal, p side too busy for p1",
     {100, 104, 100, 100, 120, 120, 120, 120},
     36,
     5,
     true,
     true,
     {100, 104, 100, 105, 115, 118, 120, 120}},
    {"activity reaches beta",
     {100, 130, 100, 130, 120, 120, 120, 120},
     36,
     5,
     true,
     true,
     {100, 130, 100, 130, 120, 120, 120, 120}},
    {"delta of ten tC or more",
     {100, 100, 100, 100, 140, 140, 140, 140},
     10,
     1,
     true,
     true,
     {100, 100, 100, 100, 140, 140, 140, 140}},
    {"tC zero",
     {100, 100, 100, 100, 120, 120, 120, 120},
     36,
     0,
     true,
     true,
     {100, 100, 100, 100, 120, 120, 120, 120}},
    {"strong, P side kept",
     {100, 100, 100, 100, 110, 110, 110, 110},
     36,
     5,
     false,
     true,
     {100, 100, 100, 100, 106, 108, 109, 110}},
    {"normal, Q side kept",
     {100, 100, 100, 100, 120, 120, 120, 120},
     36,
     5,
     true,
     false,
     {100, 100, 102, 105, 120, 120, 120, 120}},
};

// Runs one set of hand-computed numbers through both layouts, so a mix-up of the two step
// arguments shows in one of them.
TEST(DeblockLumaSegment, HandComputedLinesInBothDirections) {
  for (const luma_case& c : kLumaCases) {
    for (const bool vertical : {true, false}) {
      // A vertical edge runs down the rows of an 8-wide block; a horizontal one
      // along the columns of an 8-high block.
      uint8_t block[8 * 4];
      // across is the step from p to q over the edge, along the step from one line to the next. In
      // the horizontal layout the block is 4 samples wide, so one step across is a whole row.
      const ptrdiff_t across = vertical ? 1 : 4, along = vertical ? 8 : 1;
      for (int k = 0; k < 4; k++)
        for (int i = 0; i < 8; i++) block[k * along + i * across] = c.in[i];
      // The pointer names q0 of the first line; the filter reaches the P side through negative
      // multiples of across.
      deblock_luma_segment(block + 4 * across, across, along, c.beta, c.tc, c.filter_p, c.filter_q);
      for (int k = 0; k < 4; k++)
        for (int i = 0; i < 8; i++)
          EXPECT_EQ(block[k * along + i * across], c.out[i])
              << c.name << (vertical ? ", vertical" : ", horizontal") << ", line " << k << ", sample " << i;
    }
  }
}

TEST(DeblockLumaSegment, HorizontalEdgesFilterLikeTransposedVerticalOnes) {
  // Horizontal edges take their four lines together; on random near-flat
  // samples (so that every filter path runs) they must equal the line-by-line
  // filtering of the transposed block as a vertical edge.
  std::mt19937 rng(7);
  // The generator has a fixed seed, so a failing trial number can be reproduced.
  for (int trial = 0; trial < 20000; trial++) {
    // spread is 1 to 24 and step is -20 to 19. Small values of both give flat lines that pass the
    // strong test, large ones push the activity past beta.
    const int base = int(rng() % 256), spread = 1 + int(rng() % 24), step = int(rng() % 40) - 20;
    uint8_t vertical_block[4][8], horizontal_block[8][4];
    for (int k = 0; k < 4; k++)
      for (int i = 0; i < 8; i++) {
        // The noise is roughly centred on the base: a spread of 24 adds -12 to 11. Samples i >= 4
        // are the Q side and also get the step.
        const int v = base + (i >= 4 ? step : 0) + int(rng() % unsigned(spread)) - spread / 2;
        // Near 0 and 255 the sum can leave the byte range, so it is clamped before the cast would
        // wrap it.
        vertical_block[k][i] = horizontal_block[i][k] = uint8_t(std::clamp(v, 0, 255));
      }
    // 0 to 64 and 0 to 24 are the ranges the thresholds can take, but the two are drawn
    // independently, so combinations that no single QP yields are tested too.
    const int beta = int(rng() % 65), tc = int(rng() % 25);
    const bool filter_p = rng() % 4 != 0, filter_q = rng() % 4 != 0;
    // The same samples are passed as rows with steps 1 and 8 and as columns with steps 4 and 1,
    // and each call filters its own array in place.
    deblock_luma_segment(&vertical_block[0][4], 1, 8, beta, tc, filter_p, filter_q);
    deblock_luma_segment(&horizontal_block[4][0], 4, 1, beta, tc, filter_p, filter_q);
    for (int k = 0; k < 4; k++)
      for (int i = 0; i < 8; i++)
        ASSERT_EQ(horizontal_block[i][k], vertical_block[k][i])
            << "trial " << trial << ", line " << k << ", sample " << i;
  }
}

// One line p3..q3 filtered sample by sample with the decisions of its
// segment: the reference for the vector filters.
void reference_filter_line(uint8_t* s, int tc, bool strong, bool filter_p, bool filter_q, bool dEp, bool dEq) {
  // The originals are copied out first because the assignments below write into s; each formula
  // must see unfiltered neighbours, not results from this line.
  const int p3 = s[0], p2 = s[1], p1 = s[2], p0 = s[3], q0 = s[4], q1 = s[5], q2 = s[6], q3 = s[7];
  // Takes the bounds before the value, unlike std::clamp.
  const auto clip = [](int lo, int hi, int v) { return std::clamp(v, lo, hi); };
  // The weights of each strong formula sum to 8 or 4, so the average lies in 0..255, and the clip
  // to within 2 * tc can only pull it back toward the old sample. That is why no clamp to the byte
  // range is needed here.
  if (strong) {
    if (filter_p) {
      s[3] = uint8_t(clip(p0 - 2 * tc, p0 + 2 * tc, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3));
      s[2] = uint8_t(clip(p1 - 2 * tc, p1 + 2 * tc, (p2 + p1 + p0 + q0 + 2) >> 2));
      s[1] = uint8_t(clip(p2 - 2 * tc, p2 + 2 * tc, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3));
    }
    if (filter_q) {
      s[4] = uint8_t(clip(q0 - 2 * tc, q0 + 2 * tc, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3));
      s[5] = uint8_t(clip(q1 - 2 * tc, q1 + 2 * tc, (p0 + q0 + q1 + q2 + 2) >> 2));
      s[6] = uint8_t(clip(q2 - 2 * tc, q2 + 2 * tc, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3));
    }
    // The strong filter has no delta test and does not use dEp or dEq.
    return;
  }
  // Measures the step at the edge less the slope around it. With p1 = p0 = 100 and q0 = q1 = 120
  // it is 128 >> 4 = 8.
  int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
  // A large delta is taken for real picture content and left alone. With tc 0 the test holds for
  // every delta, so such a line does not change. It has to come before the clip, which would bring
  // delta within tc and hide the size of the step.
  if (std::abs(delta) >= tc * 10) return;
  delta = clip(-tc, tc, delta);
  if (filter_p) {
    // Unlike the strong averages, p0 + delta can leave the byte range, for example 2 - 5, so it is
    // clamped to 0..255.
    s[3] = uint8_t(clip(0, 255, p0 + delta));
    // p1 moves by half of tc at most, and just when the P side is smooth. It uses the already
    // clipped delta: for 100, 100, 100 and delta 5 the move is 5 >> 1 = 2.
    if (dEp) s[2] = uint8_t(clip(0, 255, p1 + clip(-(tc >> 1), tc >> 1, (((p2 + p0 + 1) >> 1) - p1 + delta) >> 1)));
  }
  if (filter_q) {
    // Q moves against P, so the step shrinks from both sides.
    s[4] = uint8_t(clip(0, 255, q0 - delta));
    // The shift rounds negative values down: for q samples of 120 and delta 5 it is -5 >> 1 = -3,
    // which the clip to tc >> 1 = 2 turns into -2, giving 118.
    if (dEq) s[5] = uint8_t(clip(0, 255, q1 + clip(-(tc >> 1), tc >> 1, (((q2 + q0 + 1) >> 1) - q1 - delta) >> 1)));
  }
}

// The segment's decisions (8.7.2.5.3, 8.7.2.5.6) from lines 0 and 3; false
// when the segment is left alone.
bool reference_decisions(const uint8_t (&lines)[4][8], int beta, int tc, bool& strong, bool& dEp, bool& dEq) {
  // Second difference of three neighbouring samples, 0 for a flat run and for an even slope, so a
  // smooth gradient does not count as activity.
  const auto d = [](const uint8_t* l, int a, int b, int c) { return std::abs(l[a] - 2 * l[b] + l[c]); };
  const int dp0 = d(lines[0], 1, 2, 3), dp3 = d(lines[3], 1, 2, 3);
  const int dq0 = d(lines[0], 4, 5, 6), dq3 = d(lines[3], 4, 5, 6);
  // With beta 0 this holds even for flat lines, because the sum cannot be negative; the tests
  // below use that for a segment without an edge. The output flags are then not written, so
  // callers must not depend on them.
  if (dp0 + dq0 + dp3 + dq3 >= beta) return false;
  // For beta 36 and tc 5 a line qualifies when its activity doubled is below 9, its outer samples
  // differ from the inner ones by less than 4 in total, and its step is below 13.
  const auto strong_line = [&](const uint8_t* l, int dpq) {
    return 2 * dpq < (beta >> 2) && std::abs(l[0] - l[3]) + std::abs(l[4] - l[7]) < (beta >> 3) &&
           std::abs(l[3] - l[4]) < ((5 * tc + 1) >> 1);
  };
  // Both outer lines must qualify. One that fails puts the four lines of the segment on the normal
  // filter.
  strong = strong_line(lines[0], dp0 + dq0) && strong_line(lines[3], dp3 + dq3);
  // dEp and dEq let p1 and q1 change, each judged by its own side. For beta 36 the limit is 54 >>
  // 3 = 6 over the two lines.
  dEp = dp0 + dp3 < ((beta + (beta >> 1)) >> 3);
  dEq = dq0 + dq3 < ((beta + (beta >> 1)) >> 3);
  return true;
}

// The builds of the luma segment filters for each kernel level the processor has.
struct kernel_build {
  // Printed in failure messages to tell which build went wrong.
  const char* name;
  const deblock_luma_kernels* kernels;
};

// Levels compare in rising order, so a processor with AVX2 gets the three builds. A build above
// the processor's level is left out because its instructions would stop the test with an
// illegal-instruction fault.
std::vector<kernel_build> kernel_builds() {
  std::vector<kernel_build> builds = {{"baseline", &deblock_luma_kernels_baseline}};
  if (cpu_kernel_level() >= kernel_level::sse41) builds.push_back({"sse4.1", &deblock_luma_kernels_sse41});
  if (cpu_kernel_level() >= kernel_level::avx2) builds.push_back({"avx2", &deblock_luma_kernels_avx2});
  return builds;
}

TEST(DeblockLumaSegment, EachLevelUsesItsOwnBuild) {
  EXPECT_EQ(&deblock_luma_kernels_for(kernel_level::portable), &deblock_luma_kernels_baseline);
  EXPECT_EQ(&deblock_luma_kernels_for(kernel_level::sse41),
            cpu_kernel_level() >= kernel_level::sse41 ? &deblock_luma_kernels_sse41 : &deblock_luma_kernels_baseline);
  EXPECT_EQ(&deblock_luma_kernels_for(kernel_level::avx2), &deblock_luma_kernels_for(cpu_kernel_level()));
  // The build used by the plain entry points must be the one for dsp_level().
  EXPECT_EQ(&deblock_luma_kernels_chosen(), &deblock_luma_kernels_for(dsp_level()));
}

TEST(DeblockLumaSegment, BothDirectionsMatchTheLineByLineFilter) {
  // Random near-flat samples (so that every filter path runs) in a picture-like
  // buffer with a wide stride; samples outside p3..q3 must stay untouched.
  std::mt19937 rng(11);
  // Wider than the filtered area, so that guard samples surround it on both sides.
  constexpr int kStride = 24;
  for (int trial = 0; trial < 20000; trial++) {
    const int base = int(rng() % 256), spread = 1 + int(rng() % 24), step = int(rng() % 40) - 20;
    uint8_t lines[4][8];
    for (auto& line : lines)
      for (int i = 0; i < 8; i++) {
        const int v = base + (i >= 4 ? step : 0) + int(rng() % unsigned(spread)) - spread / 2;
        line[i] = uint8_t(std::clamp(v, 0, 255));
      }
    const int beta = int(rng() % 65), tc = int(rng() % 25);
    const bool filter_p = rng() % 4 != 0, filter_q = rng() % 4 != 0;
    // The vertical case has its four lines in rows 2 to 5 with p3..q3 in columns 8 to 15, and the
    // horizontal case has p3..q3 in rows 2 to 9 with its lines in columns 8 to 11. q0 is therefore
    // at [2][12] and [6][8].
    uint8_t vertical[8][kStride], horizontal[12][kStride];
    // Different fill patterns mark the guard samples; a write outside the segment shows up in the
    // comparison of the full buffers.
    std::memset(vertical, 0xa5, sizeof vertical);
    std::memset(horizontal, 0x5a, sizeof horizontal);
    for (int k = 0; k < 4; k++)
      for (int i = 0; i < 8; i++) vertical[2 + k][8 + i] = horizontal[2 + i][8 + k] = lines[k][i];
    uint8_t expected_vertical[8][kStride], expected_horizontal[12][kStride];
    std::memcpy(expected_vertical, vertical, sizeof vertical);
    std::memcpy(expected_horizontal, horizontal, sizeof horizontal);
    // Set to false because the decisions leave them unwritten when the segment is not filtered, in
    // which case the expected buffers stay equal to the input.
    bool strong = false, dEp = false, dEq = false;
    if (reference_decisions(lines, beta, tc, strong, dEp, dEq)) {
      for (int k = 0; k < 4; k++) {
        // Filters the shared line in place and then copies it into both expected buffers, so the
        // two directions are held to one reference.
        reference_filter_line(lines[k], tc, strong, filter_p, filter_q, dEp, dEq);
        for (int i = 0; i < 8; i++) expected_vertical[2 + k][8 + i] = expected_horizontal[2 + i][8 + k] = lines[k][i];
      }
    }
    // Every build of the filters the processor can run, and the chosen one.
    for (const kernel_build& build : kernel_builds()) {
      // Filtering is done in place, so each build gets a fresh copy of the input.
      uint8_t v[8][kStride], h[12][kStride];
      std::memcpy(v, vertical, sizeof v);
      std::memcpy(h, horizontal, sizeof h);
      build.kernels->segment(&v[2][12], 1, kStride, beta, tc, filter_p, filter_q);
      build.kernels->segment(&h[6][8], kStride, 1, beta, tc, filter_p, filter_q);
      ASSERT_EQ(std::memcmp(v, expected_vertical, sizeof v), 0) << build.name << " vertical, trial " << trial;
      ASSERT_EQ(std::memcmp(h, expected_horizontal, sizeof h), 0) << build.name << " horizontal, trial " << trial;
    }
    // The dispatching entry point comes last because it overwrites the input buffers that the loop
    // above copies from.
    deblock_luma_segment(&vertical[2][12], 1, kStride, beta, tc, filter_p, filter_q);
    deblock_luma_segment(&horizontal[6][8], kStride, 1, beta, tc, filter_p, filter_q);
    ASSERT_EQ(std::memcmp(vertical, expected_vertical, sizeof vertical), 0) << "vertical, trial " << trial;
    ASSERT_EQ(std::memcmp(horizontal, expected_horizontal, sizeof horizontal), 0) << "horizontal, trial " << trial;
  }
}

// Eight lines p3..q3 for two segments: near-flat with a step (every filter
// path runs), or extreme patterns of 0 and 255 that drive the sums and clips to
// their ends.
void random_lines(std::mt19937& rng, uint8_t (&lines)[8][8]) {
  // One call in four gives the extreme pattern, where about two thirds of the samples are 0 or 255
  // and the rest are random.
  if (rng() % 4 == 0) {
    const uint8_t levels[2] = {0, 255};
    for (auto& line : lines)
      for (uint8_t& v : line) v = rng() % 3 == 0 ? uint8_t(rng() % 256) : levels[rng() % 2];
    return;
  }
  // base and step are drawn once for the eight lines, so both segments of a pair have a similar
  // edge and differ mainly by their noise and thresholds.
  const int base = int(rng() % 256), spread = 1 + int(rng() % 24), step = int(rng() % 40) - 20;
  for (auto& line : lines)
    for (int i = 0; i < 8; i++) {
      const int v = base + (i >= 4 ? step : 0) + int(rng() % unsigned(spread)) - spread / 2;
      line[i] = uint8_t(std::clamp(v, 0, 255));
    }
}

TEST(DeblockLumaSegment, PairsMatchTheLineByLineFilterOfEachSegment) {
  // Two segments along one edge, each with its own thresholds and side flags
  // (beta 0 for a segment without an edge), in a picture-like buffer; samples
  // outside p3..q3 of the eight lines must stay untouched.
  std::mt19937 rng(12);
  constexpr int kStride = 32;
  for (int trial = 0; trial < 40000; trial++) {
    uint8_t lines[8][8];
    random_lines(rng, lines);
    deblock_luma_params segment[2];
    // The two segments are drawn separately, so a pair can mix a strong filter, a normal one and
    // one that does nothing. Code that handles both together must keep these choices apart.
    for (deblock_luma_params& s : segment) {
      // Forces beta to 0 in about one segment of five, the way a missing edge in one half of a
      // pair is passed.
      s.beta = rng() % 5 == 0 ? 0 : int(rng() % 65);
      s.tc = int(rng() % 25);
      s.filter_p = rng() % 4 != 0;
      s.filter_q = rng() % 4 != 0;
    }
    uint8_t vertical[12][kStride], horizontal[12][kStride];
    std::memset(vertical, 0xa5, sizeof vertical);
    std::memset(horizontal, 0x5a, sizeof horizontal);
    for (int k = 0; k < 8; k++)
      for (int i = 0; i < 8; i++) vertical[2 + k][8 + i] = horizontal[2 + i][8 + k] = lines[k][i];
    uint8_t expected_vertical[12][kStride], expected_horizontal[12][kStride];
    std::memcpy(expected_vertical, vertical, sizeof vertical);
    std::memcpy(expected_horizontal, horizontal, sizeof horizontal);
    for (int half = 0; half < 2; half++) {
      const deblock_luma_params& s = segment[half];
      // Views four of the eight contiguous lines in the shape the decision function takes, without
      // a copy.
      uint8_t(&four)[4][8] = *reinterpret_cast<uint8_t(*)[4][8]>(&lines[4 * half]);
      bool strong = false, dEp = false, dEq = false;
      // A skipped segment keeps its input samples in the expected buffers, while its partner is
      // still filtered.
      if (!reference_decisions(four, s.beta, s.tc, strong, dEp, dEq)) continue;
      for (int k = 4 * half; k < 4 * half + 4; k++) {
        reference_filter_line(lines[k], s.tc, strong, s.filter_p, s.filter_q, dEp, dEq);
        for (int i = 0; i < 8; i++) expected_vertical[2 + k][8 + i] = expected_horizontal[2 + i][8 + k] = lines[k][i];
      }
    }
    for (const kernel_build& build : kernel_builds()) {
      uint8_t v[12][kStride], h[12][kStride];
      std::memcpy(v, vertical, sizeof v);
      std::memcpy(h, horizontal, sizeof h);
      // One pointer serves both segments: the second starts four lines further along the edge.
      build.kernels->segment_pair(&v[2][12], 1, kStride, segment[0], segment[1]);
      build.kernels->segment_pair(&h[6][8], kStride, 1, segment[0], segment[1]);
      ASSERT_EQ(std::memcmp(v, expected_vertical, sizeof v), 0) << build.name << " vertical, trial " << trial;
      ASSERT_EQ(std::memcmp(h, expected_horizontal, sizeof h), 0) << build.name << " horizontal, trial " << trial;
    }
    // Again after the builds, since it filters the input buffers themselves.
    deblock_luma_segment_pair(&vertical[2][12], 1, kStride, segment[0], segment[1]);
    deblock_luma_segment_pair(&horizontal[6][8], kStride, 1, segment[0], segment[1]);
    ASSERT_EQ(std::memcmp(vertical, expected_vertical, sizeof vertical), 0) << "vertical, trial " << trial;
    ASSERT_EQ(std::memcmp(horizontal, expected_horizontal, sizeof horizontal), 0) << "horizontal, trial " << trial;
  }
}

TEST(DeblockLumaSegment, HorizontalQuadsMatchTheLineByLineFilterOfEachSegment) {
  // Four segments along a horizontal edge, each with its own thresholds and
  // side flags (beta 0 for a segment without an edge), in the builds that
  // filter sixteen columns at once; samples outside p3..q3 must stay untouched.
  std::mt19937 rng(13);
  // Columns 8 to 23 hold the sixteen lines, which leaves guard columns on both sides.
  constexpr int kStride = 40;
  for (int trial = 0; trial < 20000; trial++) {
    uint8_t lines[16][8];
    // One call fills eight lines, so segments 0 and 1 share a base and step, and segments 2 and 3
    // have their own.
    for (int half = 0; half < 2; half++) random_lines(rng, *reinterpret_cast<uint8_t(*)[8][8]>(&lines[8 * half]));
    deblock_luma_params segment[4];
    for (deblock_luma_params& s : segment) {
      s.beta = rng() % 5 == 0 ? 0 : int(rng() % 65);
      s.tc = int(rng() % 25);
      s.filter_p = rng() % 4 != 0;
      s.filter_q = rng() % 4 != 0;
    }
    uint8_t horizontal[12][kStride];
    std::memset(horizontal, 0x5a, sizeof horizontal);
    for (int k = 0; k < 16; k++)
      for (int i = 0; i < 8; i++) horizontal[2 + i][8 + k] = lines[k][i];
    uint8_t expected[12][kStride];
    std::memcpy(expected, horizontal, sizeof horizontal);
    // The reference still works on one segment of four lines at a time, so no result depends on a
    // neighbouring segment.
    for (int quarter = 0; quarter < 4; quarter++) {
      const deblock_luma_params& s = segment[quarter];
      uint8_t(&four)[4][8] = *reinterpret_cast<uint8_t(*)[4][8]>(&lines[4 * quarter]);
      bool strong = false, dEp = false, dEq = false;
      if (!reference_decisions(four, s.beta, s.tc, strong, dEp, dEq)) continue;
      for (int k = 4 * quarter; k < 4 * quarter + 4; k++) {
        reference_filter_line(lines[k], s.tc, strong, s.filter_p, s.filter_q, dEp, dEq);
        for (int i = 0; i < 8; i++) expected[2 + i][8 + k] = lines[k][i];
      }
    }
    for (const kernel_build& build : kernel_builds()) {
      // The pointer may be null in a build without a sixteen-column filter, and such a build is
      // passed over.
      if (!build.kernels->horizontal_quad) continue;
      uint8_t h[12][kStride];
      std::memcpy(h, horizontal, sizeof h);
      // Takes no separate step arguments: the edge is horizontal, so the stride is the step across
      // and neighbouring lines are one sample apart.
      build.kernels->horizontal_quad(&h[6][8], kStride, segment);
      ASSERT_EQ(std::memcmp(h, expected, sizeof h), 0) << build.name << ", trial " << trial;
    }
  }
}

TEST(DeblockLumaSegment, DecisionsComeFromLinesZeroAndThree) {
  // Lines 1 and 2 are busy, lines 0 and 3 flat: the segment is filtered, with
  // the strong filter, on every line.
  uint8_t block[4][8] = {{100, 100, 100, 100, 110, 110, 110, 110},
                         {100, 130, 100, 130, 110, 110, 110, 110},
                         {100, 130, 100, 130, 110, 110, 110, 110},
                         {100, 100, 100, 100, 110, 110, 110, 110}};
  deblock_luma_segment(&block[0][4], 1, 8, 36, 5, true, true);
  EXPECT_EQ(block[0][3], 104);
  EXPECT_EQ(block[3][4], 106);
  // Line 1: p0' = (130 + 2 * 100 + 2 * 130 + 2 * 110 + 110 + 4) >> 3 = 115, held at
  // p0 - 2 tC = 120; q0' = (100 + 2 * 130 + 2 * 110 + 2 * 110 + 110 + 4) >> 3 = 114.
  EXPECT_EQ(block[1][3], 120);
  EXPECT_EQ(block[1][4], 114);
}

TEST(DeblockChromaSegment, HandComputedLines) {
  struct chroma_case {
    // Ordered p1, p0, q0, q1. The chroma filter reads these four and changes p0 and q0 at most.
    uint8_t in[4];
    int tc;
    bool filter_p, filter_q;
    uint8_t out[4];
  };
  // For 100, 100, 120, 120 the delta is (20 * 4 + 100 - 120 + 4) >> 3 = 8, so tC 4 cuts it to 4
  // and tC 10 lets the full 8 through. In the 255, 250, 255, 0 case the delta 34 is cut to 24, and
  // p0 at 274 is clamped to 255.
  const chroma_case cases[] = {
      {{100, 100, 120, 120}, 4, true, true, {100, 104, 116, 120}},
      {{100, 100, 120, 120}, 10, true, true, {100, 108, 112, 120}},
      {{100, 100, 120, 120}, 4, false, true, {100, 100, 116, 120}},
      {{100, 100, 120, 120}, 4, true, false, {100, 104, 120, 120}},
      {{255, 250, 255, 0}, 24, true, true, {255, 255, 231, 0}},
      {{100, 100, 120, 120}, 0, true, true, {100, 100, 120, 120}},
  };
  for (const chroma_case& c : cases) {
    for (const bool vertical : {true, false}) {
      uint8_t block[4 * 4];
      const ptrdiff_t across = vertical ? 1 : 4, along = vertical ? 4 : 1;
      for (int k = 0; k < 4; k++)
        for (int i = 0; i < 4; i++) block[k * along + i * across] = c.in[i];
      // Two samples across from the start is q0, as the block holds two samples on each side.
      deblock_chroma_segment(block + 2 * across, across, along, c.tc, c.filter_p, c.filter_q);
      for (int k = 0; k < 4; k++)
        for (int i = 0; i < 4; i++)
          EXPECT_EQ(block[k * along + i * across], c.out[i]) << "tc " << c.tc << ", sample " << i;
    }
  }
}

TEST(DeblockChromaSegment, CbAndCrTogetherMatchTheLineByLineFilter) {
  // Random and extreme samples in both directions, each plane with its own tC;
  // samples other than p0 and q0 of the four lines, and the sides whose flag is
  // false, must stay untouched.
  std::mt19937 rng(13);
  constexpr int kStride = 12;
  for (int trial = 0; trial < 5000; trial++) {
    // Directions alternate from trial to trial; the steps below follow from that choice.
    const bool vertical = trial & 1;
    const ptrdiff_t across = vertical ? 1 : kStride, along = vertical ? kStride : 1;
    uint8_t planes[2][8 * kStride], expected[2][8 * kStride];
    // About a quarter of the samples are 0 or 255, to drive the byte clamp on both sides.
    for (auto& plane : planes)
      for (uint8_t& v : plane) v = rng() % 4 == 0 ? uint8_t(rng() % 2 * 255) : uint8_t(rng() % 256);
    std::memcpy(expected, planes, sizeof planes);
    const int tc[2] = {int(rng() % 25), int(rng() % 25)};
    const bool filter_p = rng() % 4 != 0, filter_q = rng() % 4 != 0;
    // Row 2, column 4: the one start that leaves room for p1 two samples away in either direction
    // and for four lines in both layouts.
    const ptrdiff_t q0 = 2 * kStride + 4;
    for (int c = 0; c < 2; c++)
      for (int k = 0; k < 4; k++) {
        uint8_t* q = expected[c] + q0 + k * along;
        const int p0 = q[-across], p1 = q[-2 * across], q0v = q[0], q1 = q[across];
        // The delta is computed from the old samples before either is written, since p0 and q0
        // both move by it.
        const int delta = std::clamp(((q0v - p0) * 4 + p1 - q1 + 4) >> 3, -tc[c], tc[c]);
        if (filter_p) q[-across] = uint8_t(std::clamp(p0 + delta, 0, 255));
        if (filter_q) q[0] = uint8_t(std::clamp(q0v - delta, 0, 255));
      }
    // The planes share the steps and the side flags but not tC. Comparing both planes whole shows
    // a tC applied to the wrong one.
    deblock_chroma_segment_cb_cr(planes[0] + q0, planes[1] + q0, across, along, tc[0], tc[1], filter_p, filter_q);
    ASSERT_EQ(std::memcmp(planes, expected, sizeof planes), 0) << "trial " << trial;
  }
}

// Two 16x16 coding blocks side by side, P on the left, Q on the right, in one
// slice whose lists name DPB slots 3 and 5 in both orders.
struct block_setup {
  // Prediction mode; MODE_SKIP counts as inter when strengths are derived.
  int mode;
  // Marks the block as having coded luma coefficients, which on either side of a transform edge
  // raises the strength to 1.
  bool coded;
  // Index into list 0, not a picture; -1 means the list is not used. ref1 does the same for list
  // 1.
  int ref0;
  motion_vector mv0;
  int ref1;
  motion_vector mv1;
};

struct bs_case {
  const char* name;
  block_setup p, q;
  // Expected strength at x = 16, the edge between the two blocks.
  int bS;
};

// Vectors are in quarter samples, so the difference of 4 that raises the strength is one full luma
// sample. kA and kB are far enough apart to count as different.
constexpr motion_vector kA = {0, 0}, kB = {16, -8};

// List 0 names slots 3, 5 and list 1 names 5, 3, so index 0 in list 0 and index 1 in list 1 are
// the same picture. This shows that pictures are compared, not indices. When both vectors of a
// block use one picture, the strength is 0 if either way of pairing them fits: {kA, kB} against
// {kB, kA} gives 0, and 1 needs both pairings to differ by 4 or more.
const bs_case kBsCases[] = {
    {"P intra", {MODE_INTRA, false, -1, {}, -1, {}}, {MODE_INTER, false, 0, kA, -1, {}}, 2},
    {"Q intra", {MODE_INTER, false, 0, kA, -1, {}}, {MODE_INTRA, false, -1, {}, -1, {}}, 2},
    {"Q coded", {MODE_INTER, false, 0, kA, -1, {}}, {MODE_INTER, true, 0, kA, -1, {}}, 1},
    {"P coded", {MODE_INTER, true, 0, kA, -1, {}}, {MODE_INTER, false, 0, kA, -1, {}}, 1},
    {"same motion", {MODE_INTER, false, 0, kA, -1, {}}, {MODE_SKIP, false, 0, kA, -1, {}}, 0},
    {"x differs by 4", {MODE_INTER, false, 0, {0, 0}, -1, {}}, {MODE_INTER, false, 0, {4, 0}, -1, {}}, 1},
    {"x differs by 3", {MODE_INTER, false, 0, {0, 0}, -1, {}}, {MODE_INTER, false, 0, {3, 0}, -1, {}}, 0},
    {"y differs by -4", {MODE_INTER, false, 0, {0, 0}, -1, {}}, {MODE_INTER, false, 0, {0, -4}, -1, {}}, 1},
    {"other reference", {MODE_INTER, false, 0, kA, -1, {}}, {MODE_INTER, false, 1, kA, -1, {}}, 1},
    {"same picture through list 1",
     {MODE_INTER, false, 0, kA, -1, {}},
     {MODE_INTER, false, -1, {}, 1, kA},
     0},
    {"one vector against two", {MODE_INTER, false, 0, kA, -1, {}}, {MODE_INTER, false, 0, kA, 0, kA}, 1},
    {"two pictures, lists swapped", {MODE_INTER, false, 0, kA, 0, kB}, {MODE_INTER, false, 1, kB, 1, kA}, 0},
    {"two pictures, lists swapped, vectors not",
     {MODE_INTER, false, 0, kA, 0, kB},
     {MODE_INTER, false, 1, kA, 1, kB},
     1},
    {"two pictures, list-1 vector differs by 4",
     {MODE_INTER, false, 0, kA, 0, kB},
     {MODE_INTER, false, 0, kA, 0, {20, -8}},
     1},
    {"two pictures, vectors differ by 3",
     {MODE_INTER, false, 0, kA, 0, kB},
     {MODE_INTER, false, 0, {3, -3}, 0, {13, -5}},
     0},
    {"list 1 only, x differs by 4", {MODE_INTER, false, -1, {}, 0, kA}, {MODE_INTER, false, -1, {}, 0, {4, 0}}, 1},
    {"one picture twice, crossed pairing equal",
     {MODE_INTER, false, 0, kA, 1, kB},
     {MODE_INTER, false, 0, kB, 1, kA},
     0},
    {"one picture twice, both pairings differ",
     {MODE_INTER, false, 0, kA, 1, kB},
     {MODE_INTER, false, 0, {8, 8}, 1, {-8, 0}},
     1},
};

void setup_block(filter_test_picture& t, int x, const block_setup& b) {
  t.code_cb(x, 0, 4, b.mode);
  // An intra block gets no motion; its case entries hold -1 and empty vectors.
  if (b.mode != MODE_INTRA) t.set_motion(x, 0, 16, 16, b.ref0, b.mv0, b.ref1, b.mv1);
  if (b.coded) t.pic.set_luma_coded(x, 0, 4);
}

TEST(DeblockBoundaryStrength, PairsOfBlocks) {
  for (const bs_case& c : kBsCases) {
    filter_test_picture t(32, 16, 4);
    slice_segment_header& s = t.add_slice(0);
    // The crossed slots let a case name one picture through either list, which the swapped and
    // same-picture cases need.
    s.RefPicList[0][0] = 3;
    s.RefPicList[0][1] = 5;
    s.RefPicList[1][0] = 5;
    s.RefPicList[1][1] = 3;
    t.cover_with_slices();
    setup_block(t, 0, c.p);
    setup_block(t, 16, c.q);
    error_queue errors;
    // Edges must be marked before strengths are derived, because the strengths are worked out for
    // marked edges.
    ASSERT_TRUE(deblock_derive_edges(t.unit, 0));
    // The two number pairs are row and column ranges in units; INT_MAX as the end covers the whole
    // picture.
    deblock_derive_bs(t.unit, errors, true, 0, INT_MAX, 0, INT_MAX);
    // Strengths are kept per 4-sample unit, so the 16-row edge is checked at four places.
    for (int y = 0; y < 16; y += 4)
      EXPECT_EQ(t.flags(16, y) & deblock_bs_mask, c.bS) << c.name << ", y " << y;
    EXPECT_EQ(errors.count(), 0) << c.name;
  }
}

TEST(DeblockBoundaryStrength, SamePairWithAnotherVectorCountIsReported) {
  filter_test_picture t(32, 16, 4);
  slice_segment_header& s = t.add_slice(0);
  s.RefPicList[0][0] = 3;
  // The second reference of Q then resolves to no picture. P and Q refer to the same one picture,
  // slot 3, but with one vector against two, the mismatch that the warning reports.
  s.RefPicList[1][2] = -1;  // an entry without a picture
  t.cover_with_slices();
  setup_block(t, 0, {MODE_INTER, false, 0, kA, -1, {}});
  setup_block(t, 16, {MODE_INTER, false, 0, kA, 2, kB});
  // Cleared first, so that the value checked below must come from the derivation.
  t.pic.integrity = 0;
  error_queue errors;
  deblock_derive_edges(t.unit, 0);
  deblock_derive_bs(t.unit, errors, true, 0, INT_MAX, 0, INT_MAX);
  ASSERT_GE(errors.count(), 1);
  EXPECT_EQ(errors.warning(0), HEVC_WARNING_NUMMVP_NOT_EQUAL_TO_NUMMVQ);
  EXPECT_EQ(t.pic.integrity, 3);
  // The list-1 vector counts as zero against the unused list: kB differs.
  EXPECT_EQ(t.flags(16, 0) & deblock_bs_mask, 1);
}

TEST(DeblockBoundaryStrength, BlocksCodedAgainTakeTheirLastMode) {
  // A damaged stream may code a block twice: the strengths follow the last
  // coding, in both directions, as the prediction mode of the block does.
  struct recode_case {
    int first_mode, last_mode, bS;
  };
  // Inter after intra expects 0: the mode from the first coding must not linger, and the motion
  // set for the whole picture is equal on both sides of the edge.
  const recode_case kCases[] = {{MODE_INTER, MODE_INTRA, 2}, {MODE_INTRA, MODE_INTER, 0}, {MODE_INTRA, MODE_SKIP, 0}};
  for (const recode_case& c : kCases) {
    filter_test_picture t(32, 32, 4);
    t.add_slice(0);
    t.cover_with_slices();
    t.code_all(4, MODE_INTER);
    t.set_motion(0, 0, 32, 32, 0, kA);
    t.code_cb(16, 16, 4, c.first_mode);
    t.code_cb(16, 16, 4, c.last_mode);
    error_queue errors;
    // The 32-row picture has two CTB rows, and both need their edges marked.
    for (int r = 0; r < 2; r++) ASSERT_TRUE(deblock_derive_edges(t.unit, r));
    for (const bool vertical : {true, false}) {
      // One mask reads the strength for either direction, so it is checked straight after its own
      // direction is derived and before the other one runs.
      deblock_derive_bs(t.unit, errors, vertical, 0, INT_MAX, 0, INT_MAX);
      // One unit away from the block corner at 16,16: the first point is on its left edge, the
      // second on its top edge.
      const int x = vertical ? 16 : 20, y = vertical ? 20 : 16;
      EXPECT_EQ(t.flags(x, y) & deblock_bs_mask, c.bS) << c.first_mode << " then " << c.last_mode;
    }
  }
}

TEST(DeblockEdges, PictureBordersCarryNoEdge) {
  filter_test_picture t(32, 32, 4);
  t.add_slice(0);
  t.cover_with_slices();
  t.code_all(4, MODE_INTRA);
  for (int r = 0; r < 2; r++) EXPECT_TRUE(deblock_derive_edges(t.unit, r));
  for (int i = 0; i < 32; i += 4) {
    // At x = 0 or y = 0 there is no P side to filter, so no edge may be marked although a coding
    // block starts there.
    EXPECT_FALSE(t.flags(0, i) & deblock_transform_edge_vertical) << "y " << i;
    EXPECT_FALSE(t.flags(i, 0) & deblock_transform_edge_horizontal) << "x " << i;
    EXPECT_TRUE(t.flags(16, i) & deblock_transform_edge_vertical) << "y " << i;
    EXPECT_TRUE(t.flags(i, 16) & deblock_transform_edge_horizontal) << "x " << i;
  }
}

TEST(DeblockEdges, SliceBoundaryFollowsTheLowerSlice) {
  struct slice_case {
    bool upper_across, lower_across, upper_disabled, lower_disabled, boundary_marked;
  };
  // The boundary has the upper slice as P and the lower as Q, and it follows the flags of the
  // lower one. Cases 2 and 3 differ from each other in which slice allows filtering across, and a
  // disabled upper slice does not unmark the edge.
  const slice_case cases[] = {{true, true, false, false, true},
                              {false, true, false, false, true},
                              {true, false, false, false, false},
                              {true, true, true, false, true},
                              {true, true, false, true, false}};
  for (const slice_case& c : cases) {
    // Slice 0 is CTB row 0, slice 1 CTB row 1.
    filter_test_picture t(32, 32, 4);
    // This reference is still used after the second add_slice, so the picture must keep earlier
    // headers in place.
    slice_segment_header& upper = t.add_slice(0);
    // The argument is the first CTB of the slice: with two CTBs to a row, CTB 2 starts row 1.
    slice_segment_header& lower = t.add_slice(2);
    upper.slice_loop_filter_across_slices_enabled_flag = c.upper_across;
    lower.slice_loop_filter_across_slices_enabled_flag = c.lower_across;
    upper.slice_deblocking_filter_disabled_flag = c.upper_disabled;
    lower.slice_deblocking_filter_disabled_flag = c.lower_disabled;
    t.cover_with_slices();
    t.code_all(4, MODE_INTRA);
    // The return value tells whether the CTB row has deblocking to do; here each row holds one
    // slice, so it follows that slice's disable flag.
    EXPECT_EQ(deblock_derive_edges(t.unit, 0), !c.upper_disabled);
    EXPECT_EQ(deblock_derive_edges(t.unit, 1), !c.lower_disabled);
    EXPECT_EQ(bool(t.flags(0, 16) & deblock_transform_edge_horizontal), c.boundary_marked)
        << c.upper_across << c.lower_across << c.upper_disabled << c.lower_disabled;
    // Inside a slice the CTB edge does not depend on the flags.
    EXPECT_EQ(bool(t.flags(16, 16) & deblock_transform_edge_vertical), !c.lower_disabled);
  }
}

TEST(DeblockEdges, TileBoundaryFollowsThePpsFlag) {
  for (const bool across_tiles : {false, true}) {
    // Two tile columns and one row put the tile boundary at x = 16.
    filter_test_picture t(32, 16, 4, 2, 1);
    t.unit.pps.loop_filter_across_tiles_enabled_flag = across_tiles;
    t.add_slice(0);
    t.cover_with_slices();
    // 8x8 blocks add edges at 8 and 24 inside the tiles, which must be marked whatever the flag
    // says.
    t.code_all(3, MODE_INTRA);
    deblock_derive_edges(t.unit, 0);
    EXPECT_EQ(bool(t.flags(16, 0) & deblock_transform_edge_vertical), across_tiles);
    EXPECT_TRUE(t.flags(8, 0) & deblock_transform_edge_vertical);
    EXPECT_TRUE(t.flags(24, 8) & deblock_transform_edge_horizontal);
  }
}

TEST(DeblockEdges, TransformTreeSplits) {
  filter_test_picture t(16, 16, 4);
  t.add_slice(0);
  t.cover_with_slices();
  t.code_cb(0, 0, 4, MODE_INTRA);
  // One split bit per depth, read at the corner of the block being split: this one cuts the 16x16
  // block into four 8x8 blocks.
  t.pic.tu_info.at(0, 0) |= 1;  // depth 0 split
  t.pic.tu_info.at(8, 8) |= 2;  // depth 1 split of the bottom-right 8x8
  deblock_derive_edges(t.unit, 0);
  EXPECT_TRUE(t.flags(8, 0) & deblock_transform_edge_vertical);
  EXPECT_TRUE(t.flags(8, 4) & deblock_transform_edge_vertical);
  EXPECT_TRUE(t.flags(0, 8) & deblock_transform_edge_horizontal);
  // Edges at 12 come from the deeper split and are marked even though they are off the 8x8 grid;
  // leaving them unfiltered is a later step.
  EXPECT_TRUE(t.flags(12, 8) & deblock_transform_edge_vertical);
  EXPECT_TRUE(t.flags(8, 12) & deblock_transform_edge_horizontal);
  EXPECT_FALSE(t.flags(4, 0) & deblock_transform_edge_vertical);
  // The other 8x8 blocks have no second split, so the bit at 8,8 must not affect them.
  EXPECT_FALSE(t.flags(12, 0) & deblock_transform_edge_vertical);
}

TEST(DeblockEdges, AsymmetricPartitionsOnAndOffTheGrid) {
  // nLx2N puts its prediction edge at S/4: x + 4 in a 16x16 block (off the 8x8
  // grid, never filtered), x + 8 in a 32x32 block.
  struct amp_case {
    // -1 in edge_x or edge_y means the partition has no edge in that direction.
    int log2_cb, part_mode, edge_x, edge_y;
    bool filtered;
  };
  // The edge is at a quarter or three quarters of the size: 32 gives 8 or 24, both on the grid,
  // while 16 gives 4 or 12, both off it.
  const amp_case cases[] = {{4, PART_nLx2N, 4, -1, false}, {5, PART_nLx2N, 8, -1, true},
                            {5, PART_nRx2N, 24, -1, true}, {5, PART_2NxnU, -1, 8, true},
                            {5, PART_2NxnD, -1, 24, true}, {4, PART_2NxnD, -1, 12, false}};
  for (const amp_case& c : cases) {
    filter_test_picture t(32, 32, 5);
    t.add_slice(0).RefPicList[0][0] = 3;
    t.cover_with_slices();
    const int S = 1 << c.log2_cb;
    t.code_cb(0, 0, c.log2_cb, MODE_INTER, 30, c.part_mode);
    // The block's first and second prediction blocks, vectors 8 apart.
    t.set_motion(0, 0, S, S, 0, {0, 0});
    // Overwrites part of the motion set for the whole block, so it must come second. The
    // difference of 8 is above the limit of 4 and gives strength 1 where the edge is on the grid.
    if (c.edge_x >= 0) t.set_motion(c.edge_x, 0, S - c.edge_x, S, 0, {8, 0});
    if (c.edge_y >= 0) t.set_motion(0, c.edge_y, S, S - c.edge_y, 0, {8, 0});
    error_queue errors;
    deblock_derive_edges(t.unit, 0);
    const bool vertical = c.edge_x >= 0;
    deblock_derive_bs(t.unit, errors, vertical, 0, INT_MAX, 0, INT_MAX);
    const int x = vertical ? c.edge_x : 0, y = vertical ? 0 : c.edge_y;
    // The mark is expected even off the grid, where the strength below must be 0.
    EXPECT_TRUE(t.flags(x, y) & (vertical ? deblock_pred_edge_vertical : deblock_pred_edge_horizontal));
    EXPECT_EQ(t.flags(x, y) & deblock_bs_mask, c.filtered ? 1 : 0) << "part " << c.part_mode << " size " << S;
  }
}

// A luma and chroma step at x = 16 between two 16x16 blocks.
void put_vertical_step(filter_test_picture& t, int left, int right) {
  for (int y = 0; y < t.pic.height; y++)
    for (int x = 0; x < t.pic.width; x++) t.luma(x, y) = uint8_t(x < 16 ? left : right);
  // Chroma has half the luma width, so the step at luma 16 falls at chroma 8.
  for (int c = 1; c < 3; c++)
    for (int y = 0; y < t.pic.chroma_height; y++)
      for (int x = 0; x < t.pic.chroma_width; x++) t.chroma(c, x, y) = uint8_t(x < 8 ? left : right);
}

TEST(DeblockPicture, PcmAndBypassSidesKeepTheirSamples) {
  struct exemption_case {
    bool p_pcm, q_bypass, pcm_loop_filter_disabled, p_changes, q_changes;
  };
  // PCM samples are kept just when the SPS flag disables the loop filter for them, as the second
  // case shows, while bypass protects its side in a picture where that flag is off.
  const exemption_case cases[] = {{true, false, true, false, true},
                                  {true, false, false, true, true},
                                  {false, true, false, true, false},
                                  {false, false, false, true, true}};
  for (const exemption_case& c : cases) {
    filter_test_picture t(32, 16, 4);
    t.unit.sps.pcm_loop_filter_disabled_flag = c.pcm_loop_filter_disabled;
    t.add_slice(0);
    t.cover_with_slices();
    // Intra blocks give strength 2, which the chroma checks below need, as strength 1 leaves
    // chroma unfiltered.
    t.code_all(4, MODE_INTRA, 37);
    if (c.p_pcm) t.pic.set_pcm_flag(0, 0, 4, true);
    if (c.q_bypass) t.pic.set_cu_transquant_bypass(16, 0, 4, true);
    put_vertical_step(t, 100, 110);
    error_queue errors;
    deblock_picture_sequential(t.unit, errors);
    // x = 15 and 16 are p0 and q0 in luma. Chroma checks p0 in one plane and q0 in the other, at 7
    // and 8.
    EXPECT_EQ(t.luma(15, 5) != 100, c.p_changes);
    EXPECT_EQ(t.luma(16, 5) != 110, c.q_changes);
    EXPECT_EQ(t.chroma(1, 7, 3) != 100, c.p_changes);
    EXPECT_EQ(t.chroma(2, 8, 3) != 110, c.q_changes);
  }
}

TEST(DeblockPicture, StrengthOneFiltersLumaOnly) {
  filter_test_picture t(32, 16, 4);
  slice_segment_header& s = t.add_slice(0);
  s.RefPicList[0][0] = 3;
  s.RefPicList[0][1] = 5;
  t.cover_with_slices();
  t.code_all(4, MODE_INTER, 37);
  t.set_motion(0, 0, 16, 16, 0, {0, 0});
  // Reference indices 0 and 1 lead to different slots with equal vectors, so the strength of 1
  // comes from the pictures alone.
  t.set_motion(16, 0, 16, 16, 1, {0, 0});
  put_vertical_step(t, 100, 110);
  error_queue errors;
  deblock_picture_sequential(t.unit, errors);
  // bS 1: tC' of 37 is 4, too small for the strong filter on a step of 10; the
  // normal filter moves p0 and q0 by tC and p1 by tC / 2.
  EXPECT_EQ(t.luma(14, 0), 102);
  // delta is (9 * 10 - 3 * 10 + 8) >> 4 = 4, just within tC, so p0 rises to 104 and p1 by 4 >> 1 =
  // 2.
  EXPECT_EQ(t.luma(15, 0), 104);
  EXPECT_EQ(t.luma(16, 0), 106);
  EXPECT_EQ(t.chroma(1, 7, 0), 100);
  EXPECT_EQ(t.chroma(1, 8, 0), 110);
}

TEST(DeblockPicture, ChromaEdgesOnlyEverySixteenLumaSamples) {
  filter_test_picture t(32, 16, 4);
  t.add_slice(0);
  t.cover_with_slices();
  t.code_all(3, MODE_INTRA, 37);
  // Chroma steps at chroma x 4 (luma 8) and chroma x 8 (luma 16).
  for (int c = 1; c < 3; c++)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 16; x++) t.chroma(c, x, y) = uint8_t(x < 4 ? 90 : x < 8 ? 100 : 120);
  error_queue errors;
  deblock_picture_sequential(t.unit, errors);
  // Luma 8 is a marked transform edge but not a multiple of 16, so the chroma step there stays.
  EXPECT_EQ(t.chroma(1, 3, 2), 90);
  EXPECT_EQ(t.chroma(1, 4, 2), 100);
  // tC at QpC 34 + 2 (QpC of qPi 37 is 34): tC' of 36 is 4.
  EXPECT_EQ(t.chroma(1, 7, 2), 104);
  // The delta of 8 for a step of 20 is cut to 4, moving 100 to 104 and 120 to 116.
  EXPECT_EQ(t.chroma(2, 8, 2), 116);
}

TEST(DeblockPicture, OffsetsComeFromTheSliceOfQ) {
  // Normal filter with tC 2 when Q's slice lowers tC by 12; the strong filter
  // when only P's slice does.
  for (const bool q_lowers : {true, false}) {
    filter_test_picture t(32, 16, 4);
    slice_segment_header& left = t.add_slice(0);
    slice_segment_header& right = t.add_slice(1);
    (q_lowers ? right : left).slice_tc_offset = -12;
    t.cover_with_slices();
    t.code_all(4, MODE_INTRA, 37);
    put_vertical_step(t, 100, 110);
    error_queue errors;
    deblock_picture_sequential(t.unit, errors);
    // With Q's offset the tC index is 37 + 2 - 12 = 27, so tC is 2; the step of 10 is not below (5
    // * 2 + 1) >> 1 = 5 and the normal filter moves each side by 2. Otherwise tC is 5 and the
    // strong filter gives 104 and 106.
    EXPECT_EQ(t.luma(15, 0), q_lowers ? 102 : 104);
    EXPECT_EQ(t.luma(16, 0), q_lowers ? 108 : 106);
  }
}

// A picture of random 8x8 coding blocks (intra or inter with random motion,
// QpY and coded transform blocks, some split into 4x4 transform blocks) over
// random near-flat samples with steps, the same for every seed.
void random_blocks(filter_test_picture& t, unsigned seed) {
  // Everything below draws from this one generator in a fixed order, so two pictures built with
  // the same seed are alike.
  std::mt19937 rng(seed);
  slice_segment_header& s = t.add_slice(0);
  s.RefPicList[0][0] = 3;
  s.RefPicList[0][1] = 5;
  s.RefPicList[1][0] = 5;
  t.cover_with_slices();
  for (int y = 0; y < t.pic.height; y += 8)
    for (int x = 0; x < t.pic.width; x += 8) {
      const bool intra = rng() % 4 == 0;
      t.code_cb(x, y, 3, intra ? MODE_INTRA : MODE_INTER, 22 + int(rng() % 24));
      if (!intra)
        t.set_motion(x, y, 8, 8, int(rng() % 2), {int16_t(rng() % 9), int16_t(rng() % 9)},
                     rng() % 3 == 0 ? 0 : -1, {int16_t(rng() % 9), 0});
      // Marks just the first 4x4 unit of the block as coded, so strengths can change within one
      // 8-sample edge.
      if (rng() % 3 == 0) t.pic.set_luma_coded(x, y, 2);
      if (rng() % 4 == 0) t.pic.tu_info.at(x, y) |= 1;
    }
  t.fill_stepped_samples(rng);
}

TEST(DeblockPicture, AnySplitIntoUnitRangesFiltersLikeTheWholePicture) {
  // Edges of one direction do not overlap, so filtering the unit grid in
  // ranges with odd and uneven bounds (segment pairs broken at range ends,
  // partial runs of units) must give the samples of one call over the picture.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 40; trial++) {
    // 72 by 56 is not a multiple of the 16-sample CTB, so the last CTB column and row are partial.
    filter_test_picture whole(72, 56, 4), split(72, 56, 4);
    random_blocks(whole, unsigned(trial));
    random_blocks(split, unsigned(trial));
    error_queue errors;
    deblock_picture_sequential(whole.unit, errors);

    // Edges are marked for the whole picture first, because the ranges below do not stop at CTB
    // rows.
    for (int r = 0; r < split.unit.sps.PicHeightInCtbsY; r++) deblock_derive_edges(split.unit, r);
    const int rows = split.pic.deblock_flags.height_in_units(), cols = split.pic.deblock_flags.width_in_units();
    // Gives rising cut points from 0 to count, 1 to 11 units apart, with the last step shortened
    // to end exactly at count.
    const auto cuts = [&](int count) {
      std::vector<int> at = {0};
      while (at.back() < count) at.push_back(std::min(count, at.back() + 1 + int(rng() % 11)));
      return at;
    };
    const std::vector<int> row_cuts = cuts(rows), col_cuts = cuts(cols);
    // The direction is the outer loop: horizontal edges must see samples on which vertical
    // filtering has finished everywhere, as in the call over the whole picture.
    for (const bool vertical : {true, false})
      for (size_t i = 0; i + 1 < row_cuts.size(); i++)
        for (size_t j = 0; j + 1 < col_cuts.size(); j++) {
          const int r0 = row_cuts[i], r1 = row_cuts[i + 1], c0 = col_cuts[j], c1 = col_cuts[j + 1];
          // Ranges are half-open, so neighbours share a cut without doing a unit twice. Strengths
          // are derived right before the filters of the same direction that read them.
          deblock_derive_bs(split.unit, errors, vertical, r0, r1, c0, c1);
          deblock_filter_luma(split.unit, vertical, r0, r1, c0, c1);
          deblock_filter_chroma(split.unit, vertical, r0, r1, c0, c1);
        }
    for (int c = 0; c < 3; c++)
      for (int y = 0; y < whole.pic.plane_height(c); y++)
        ASSERT_EQ(std::memcmp(whole.pic.planes[c] + y * whole.pic.get_stride(c),
                              split.pic.planes[c] + y * split.pic.get_stride(c), size_t(whole.pic.plane_width(c))),
                  0)
            << "trial " << trial << ", plane " << c << ", row " << y;
  }
}

TEST(DeblockPicture, DisabledSlicesChangeNothing) {
  filter_test_picture t(32, 32, 4);
  t.add_slice(0).slice_deblocking_filter_disabled_flag = 1;
  t.add_slice(2).slice_deblocking_filter_disabled_flag = 1;
  t.cover_with_slices();
  t.code_all(3, MODE_INTRA, 45);
  put_vertical_step(t, 100, 110);
  // Adds a step on the slice boundary at y = 16 in one column, so a horizontal edge filtered there
  // by mistake would show as well.
  for (int y = 0; y < 32; y++) t.luma(5, y) = uint8_t(y < 16 ? 60 : 70);
  const std::vector<uint8_t> before(t.pic.planes[0], t.pic.planes[0] + 32 * t.pic.luma_stride);
  error_queue errors;
  deblock_picture_sequential(t.unit, errors);
  EXPECT_EQ(std::memcmp(before.data(), t.pic.planes[0], before.size()), 0);
  EXPECT_EQ(t.pic.ctb[0].deblock_row, 0);
}

TEST(DeblockPicture, CtbsThatNoSliceDecodedStayAsTheyAre) {
  // One of two CTBs decoded, either one; and a picture whose segments were all
  // refused, with no header at all.
  for (const int decoded_ctb : {0, 1, -1}) {
    // cover_with_slices is not called here, so CTBs other than the one started below belong to no
    // slice.
    filter_test_picture t(32, 16, 4);
    if (decoded_ctb >= 0) {
      const slice_segment_header& s = t.add_slice(decoded_ctb);
      t.start_ctb(decoded_ctb, 0, s);
      t.code_cb(decoded_ctb * 16, 0, 4, MODE_INTRA, 45);
      // Two bits for each of the three components, all set to 2, edge offset.
      t.pic.ctb[size_t(decoded_ctb)].sao.SaoTypeIdx = 2 | 2 << 2 | 2 << 4;
      // Edge offset leaves flat areas alone, so these could act just at the step at x = 16, where
      // the neighbouring CTB was not decoded.
      const int8_t offsets[4] = {7, 5, -3, -7};
      std::memcpy(t.pic.ctb[size_t(decoded_ctb)].sao.SaoOffsetVal[0], offsets, 4);
    }
    put_vertical_step(t, 100, 110);
    error_queue errors;
    // For decoded_ctb -1 both filters run on a picture without a single slice header and must
    // return with the samples as they were.
    deblock_picture_sequential(t.unit, errors);
    sao_picture_sequential(t.unit, errors);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 32; x++)
        ASSERT_EQ(t.luma(x, y), x < 16 ? 100 : 110) << decoded_ctb << " " << x << "," << y;
  }
}

}  // namespace
