#include "hevc/intra_pred.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "dsp_tables.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/sps.h"

using namespace vorlan::hevc;

namespace {

// A picture set up as the decoder leaves it before predicting a block: all
// metadata zero (one slice, every block intra), 8x8 minimum CBs and 4x4 minimum
// TBs, and the PPS tables of the given tile column widths (in CTBs).
class intra_picture {
 public:
  intra_picture(int width, int height, int log2_ctb = 4, std::vector<int> column_widths = {}) {
    sps.set_defaults();
    sps.set_resolution(width, height);
    sps.set_cb_log2_size_range(3, log2_ctb);
    sps.set_tb_log2_size_range(2, std::min(5, log2_ctb));
    sps.compute_derived_values();
    pps.set_defaults();
    if (!column_widths.empty()) {
      pps.tiles_enabled_flag = 1;
      pps.uniform_spacing_flag = 0;
      pps.num_tile_columns = int(column_widths.size()) + 1;
      for (size_t i = 0; i < column_widths.size(); i++) pps.colWidth[i] = column_widths[i];
    }
    EXPECT_TRUE(pps.compute_derived_values(sps));
    EXPECT_EQ(pic.alloc(sps, true, {}, 0, nullptr), HEVC_OK);
    EXPECT_TRUE(pic.use_parameter_sets(sps, pps));
    pic.clear_metadata();
    for (size_t i = 0; i < pic.intra_mode.size(); i++) pic.intra_mode[i] = 0;

    std::mt19937 rng(7);
    for (int c = 0; c < 3; c++)
      for (int i = 0; i < pic.get_stride(c) * pic.plane_height(c); i++) pic.planes[c][i] = uint8_t(rng());
  }

  uint8_t& sample(int c, int x, int y) { return pic.planes[c][y * pic.get_stride(c) + x]; }

  // The 4N+1 reference entries, index -2N..2N mapped to 0..4N.
  std::vector<int> gather(int x, int y, int N, int cIdx) {
    uint8_t buffer[4 * 32 + 1];
    intra_gather_reference_samples(pic, x, y, N, cIdx, buffer + 2 * N);
    return std::vector<int>(buffer, buffer + 4 * N + 1);
  }

  seq_parameter_set sps;
  pic_parameter_set pps;
  picture pic;
};

TEST(IntraReference, NoNeighbourGivesMidValueForEveryMode) {
  intra_picture p(64, 64);
  for (const named_dsp_table& table : dsp_tables_under_test())
    for (int cIdx = 0; cIdx < 3; cIdx++)
      for (int N = 4; N <= (cIdx ? 16 : 32); N *= 2)
        for (int mode = 0; mode < 35; mode++) {
          SCOPED_TRACE(testing::Message() << table.name << " cIdx " << cIdx << " N " << N << " mode " << mode);
          intra_predict_block(table.table, p.pic, 0, 0, mode, N, cIdx);
          for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) ASSERT_EQ(p.sample(cIdx, x, y), 128) << x << "," << y;
        }
}

TEST(IntraReference, RightEdgeRepeatsTheLastTopSample) {
  intra_picture p(64, 64);
  const std::vector<int> ref = p.gather(60, 8, 4, 0);  // 4x4 at the right edge
  const int centre = 8;
  for (int k = 0; k < 4; k++) EXPECT_EQ(ref[centre + 1 + k], p.sample(0, 60 + k, 7));
  for (int k = 4; k < 8; k++) EXPECT_EQ(ref[centre + 1 + k], p.sample(0, 63, 7)) << k;
  EXPECT_EQ(ref[centre], p.sample(0, 59, 7));
  for (int k = 0; k < 4; k++) EXPECT_EQ(ref[centre - 1 - k], p.sample(0, 59, 8 + k));
}

TEST(IntraReference, BottomEdgeReadsOnlyExistingRows) {
  // 32x32 at the bottom of a picture with 64x64 CTBs: the below-left rows do not
  // exist and copy the lowest left sample. The left CTB column is decoded first.
  intra_picture p(128, 64, 6);
  p.pic.ctb.unit(0, 0).SliceAddrRS = 0;
  const std::vector<int> ref = p.gather(64, 32, 32, 0);
  const int centre = 64;
  for (int k = 0; k < 32; k++) EXPECT_EQ(ref[centre - 1 - k], p.sample(0, 63, 32 + k)) << k;
  for (int k = 32; k < 64; k++) EXPECT_EQ(ref[centre - 1 - k], p.sample(0, 63, 63)) << k;
  EXPECT_EQ(ref[centre], p.sample(0, 63, 31));
  // Top-right is the upper right 32x32 of the same CTB, decoded before.
  for (int k = 32; k < 64; k++) EXPECT_EQ(ref[centre + 1 + k], p.sample(0, 64 + k, 31)) << k;
}

TEST(IntraReference, ConstrainedIntraTreatsInterLikeOutside) {
  intra_picture p(64, 64);
  p.pic.set_pred_mode(0, 8, 3, MODE_INTER);  // the left neighbour of the 8x8 at (8, 8)
  const std::vector<int> open = p.gather(8, 8, 8, 0);
  const int centre = 16;
  for (int k = 0; k < 8; k++) EXPECT_EQ(open[centre - 1 - k], p.sample(0, 7, 8 + k));

  p.pic.constrained_intra_pred_flag = true;
  const std::vector<int> constrained = p.gather(8, 8, 8, 0);
  // Left and below-left gone: everything below the corner copies the corner.
  for (int k = 0; k < 16; k++) EXPECT_EQ(constrained[centre - 1 - k], p.sample(0, 7, 7)) << k;
  for (int k = 0; k <= 16; k++) EXPECT_EQ(constrained[centre + k], open[centre + k]) << k;
  // Chroma of the same block: the same decision on the luma grid.
  const std::vector<int> chroma = p.gather(4, 4, 4, 1);
  for (int k = 0; k < 8; k++) EXPECT_EQ(chroma[8 - 1 - k], p.sample(1, 3, 3)) << k;
}

TEST(IntraReference, OtherSliceOrTileIsUnavailable) {
  struct {
    const char* name;
    bool second_tile;
  } const cases[] = {{"slice", false}, {"tile", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    intra_picture p(64, 32, 4, c.second_tile ? std::vector<int>{2} : std::vector<int>{});
    if (!c.second_tile)
      for (int x = 2; x < 4; x++) p.pic.ctb.unit(x, 0).SliceAddrRS = 2;
    // 8x8 at (32, 16), in CTB (2, 1); its left and corner lie in CTB (1, 1) and (1, 0).
    p.pic.ctb.unit(2, 1).SliceAddrRS = p.pic.ctb.unit(2, 0).SliceAddrRS;
    p.pic.ctb.unit(3, 1).SliceAddrRS = p.pic.ctb.unit(2, 0).SliceAddrRS;
    const std::vector<int> ref = p.gather(32, 16, 8, 0);
    const int centre = 16;
    for (int k = 0; k < 16; k++) EXPECT_EQ(ref[centre - 1 - k], p.sample(0, 32, 15)) << k;
    EXPECT_EQ(ref[centre], p.sample(0, 32, 15));
    for (int k = 0; k < 8; k++) EXPECT_EQ(ref[centre + 1 + k], p.sample(0, 32 + k, 15));
  }
}

TEST(IntraReference, LaterZscanPositionsAreUnavailable) {
  intra_picture p(64, 64);
  // 4x4 at (4, 0) inside CTB 0: below-left (3, 4..7) is the third 4x4 of the
  // 8x8, decoded after the second.
  const std::vector<int> ref = p.gather(4, 0, 4, 0);
  for (int k = 0; k < 4; k++) EXPECT_EQ(ref[8 - 1 - k], p.sample(0, 3, k));
  for (int k = 4; k < 8; k++) EXPECT_EQ(ref[8 - 1 - k], p.sample(0, 3, 3)) << k;
  // No row above: corner and top copy the top left sample.
  for (int k = 0; k <= 8; k++) EXPECT_EQ(ref[8 + k], p.sample(0, 3, 0)) << k;
}

// The reference entries of an N x N block from the availability of each
// neighbouring sample on its own (inside the picture, before the block in
// z-scan order, same slice and tile, intra when constrained) and the
// substitution of every missing entry by the one before it.
std::vector<int> gather_sample_by_sample(intra_picture& p, int x, int y, int N, int cIdx) {
  const int scale = cIdx ? 2 : 1;
  std::vector<int> ref(size_t(4 * N + 1));
  std::vector<bool> available(ref.size());
  for (int i = -2 * N; i <= 2 * N; i++) {
    const int px = i <= 0 ? x - 1 : x + i - 1, py = i < 0 ? y - 1 - i : y - 1;
    bool usable = px >= 0 && py >= 0 && px < p.pic.plane_width(cIdx) && py < p.pic.plane_height(cIdx) &&
                  p.pic.available_zscan(x * scale, y * scale, px * scale, py * scale);
    if (usable && p.pic.constrained_intra_pred_flag)
      usable = p.pic.cb_at(px * scale, py * scale).pred_mode() == MODE_INTRA;
    available[size_t(i + 2 * N)] = usable;
    if (usable) ref[size_t(i + 2 * N)] = p.sample(cIdx, px, py);
  }
  const auto first = std::find(available.begin(), available.end(), true);
  if (first == available.end()) return std::vector<int>(ref.size(), 128);
  if (!available[0]) ref[0] = ref[size_t(first - available.begin())];
  for (size_t s = 1; s < ref.size(); s++)
    if (!available[s]) ref[s] = ref[s - 1];
  return ref;
}

TEST(IntraReference, EveryBlockMatchesTheSampleBySampleRule) {
  // Every CTB size, the picture not a whole number of CTBs; one slice, also
  // declared as one slice of one tile (the encoder's pictures); a slice that
  // starts inside a CTB row, two tile columns, and all with inter blocks
  // scattered for constrained intra prediction.
  struct {
    const char* name;
    std::vector<int> tile_columns;
    bool second_slice;
    bool declared_single = false;
  } const cases[] = {{"one slice", {}, false},
                     {"one slice and tile declared", {}, false, true},
                     {"slice inside a row", {}, true},
                     {"tiles", {2}, false}};
  for (int log2_ctb = 4; log2_ctb <= 6; log2_ctb++)
    for (const auto& c : cases)
      for (bool constrained : {false, true}) {
        intra_picture p(136, 104, log2_ctb, c.tile_columns);
        const int ctb = 1 << log2_ctb;
        const int ctbs_wide = (136 + ctb - 1) / ctb, ctbs_high = (104 + ctb - 1) / ctb;
        // The second slice from CTB s of the first row on: the blocks of CTB
        // (s - 1, 1) have a usable top-right and no usable top.
        const int s = std::min(3, ctbs_wide - 1);
        if (c.second_slice)
          for (int rs = s; rs < ctbs_wide * ctbs_high; rs++)
            p.pic.ctb.unit(rs % ctbs_wide, rs / ctbs_wide).SliceAddrRS = uint16_t(s);
        std::mt19937 rng(11);
        for (int y = 0; y < 104; y += 8)
          for (int x = 0; x < 136; x += 8)
            if (rng() % 3 == 0) p.pic.set_pred_mode(x, y, 3, MODE_INTER);
        p.pic.constrained_intra_pred_flag = constrained;
        p.pic.single_slice_and_tile = c.declared_single;
        for (int cIdx = 0; cIdx < 2; cIdx++)
          for (int N = 4; N <= std::min(cIdx ? 16 : 32, ctb >> (cIdx ? 1 : 0)); N *= 2)
            for (int y = 0; y < p.pic.plane_height(cIdx); y += N)
              for (int x = 0; x < p.pic.plane_width(cIdx); x += N) {
                SCOPED_TRACE(testing::Message() << "CTB " << ctb << " " << c.name << " constrained " << constrained
                                                << " cIdx " << cIdx << " N " << N << " at " << x << "," << y);
                ASSERT_EQ(p.gather(x, y, N, cIdx), gather_sample_by_sample(p, x, y, N, cIdx));
              }
      }
}

TEST(IntraReference, ChromaPairEqualsEachPlaneOnItsOwn) {
  // The cases of the sample-by-sample test; every block of both planes in a
  // few modes, predicted as a pair and one plane at a time.
  struct {
    std::vector<int> tile_columns;
    bool second_slice;
  } const cases[] = {{{}, false}, {{}, true}, {{2}, false}};
  const int modes[] = {0, 1, 2, 10, 18, 26, 34};
  const std::vector<named_dsp_table> tables = dsp_tables_under_test();
  const dsp_function_table& dsp = tables.back().table;
  for (int log2_ctb = 4; log2_ctb <= 6; log2_ctb++)
    for (const auto& c : cases)
      for (bool constrained : {false, true}) {
        intra_picture p(136, 104, log2_ctb, c.tile_columns);
        const int ctbs_wide = (136 + (1 << log2_ctb) - 1) >> log2_ctb;
        if (c.second_slice)
          for (int x = 1; x < ctbs_wide; x++) p.pic.ctb.unit(x, 0).SliceAddrRS = 1;
        std::mt19937 rng(5);
        for (int y = 0; y < 104; y += 8)
          for (int x = 0; x < 136; x += 8)
            if (rng() % 3 == 0) p.pic.set_pred_mode(x, y, 3, MODE_INTER);
        p.pic.constrained_intra_pred_flag = constrained;
        for (int N = 4; N <= std::min(16, 1 << (log2_ctb - 1)); N *= 2)
          for (int y = 0; y + N <= p.pic.plane_height(1); y += N)
            for (int x = 0; x + N <= p.pic.plane_width(1); x += N)
              for (int mode : modes) {
                SCOPED_TRACE(testing::Message() << "CTB " << (1 << log2_ctb) << " tiles " << c.tile_columns.size()
                                                << " slices " << 1 + c.second_slice << " constrained " << constrained
                                                << " N " << N << " at " << x << "," << y << " mode " << mode);
                auto block = [&](int cIdx) {
                  std::vector<int> samples;
                  for (int j = 0; j < N; j++)
                    for (int i = 0; i < N; i++) samples.push_back(p.sample(cIdx, x + i, y + j));
                  return samples;
                };
                const std::vector<int> before[2] = {block(1), block(2)};
                intra_predict_chroma_blocks(dsp, p.pic, x, y, mode, N);
                const std::vector<int> pair[2] = {block(1), block(2)};
                for (int cIdx = 1; cIdx <= 2; cIdx++) {
                  intra_predict_block(dsp, p.pic, x, y, mode, N, cIdx);
                  ASSERT_EQ(block(cIdx), pair[cIdx - 1]) << "plane " << cIdx;
                }
                // Back as it was, so that later blocks see the same neighbours.
                for (int cIdx = 1; cIdx <= 2; cIdx++) {
                  size_t k = 0;
                  for (int j = 0; j < N; j++)
                    for (int i = 0; i < N; i++) p.sample(cIdx, x + i, y + j) = uint8_t(before[cIdx - 1][k++]);
                }
              }
      }
}

TEST(IntraFilter, DecisionByModeAndSize) {
  struct {
    int N, mode;
    bool filtered;
  } const cases[] = {
      {4, 0, false},   {8, 0, true},    {8, 2, true},    {8, 9, false},  {8, 18, true},  {8, 26, false},
      {16, 9, false},  {16, 10, false}, {16, 11, false}, {16, 8, true},  {16, 12, true}, {32, 9, true},
      {32, 10, false}, {32, 1, false},  {16, 1, false},  {32, 25, true},
  };
  intra_picture p(64, 64);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.N << " mode " << c.mode);
    uint8_t buffer[4 * 32 + 1] = {};
    uint8_t* ref = buffer + 2 * c.N;
    ref[3] = 200;  // a spike that [1 2 1] spreads
    intra_filter_reference_samples(p.pic, ref, c.N, c.mode);
    EXPECT_EQ(ref[3], c.filtered ? 100 : 200);
    EXPECT_EQ(ref[2], c.filtered ? 50 : 0);
  }
}

// Every entry of every filtered size against the plain [1 2 1] sum, on
// random samples and on the extremes, where a rounding or carry slip shows;
// the filter into another buffer gives the same (a 4 x 4 block's references
// unchanged), and leaves its input as it was.
TEST(IntraFilter, EveryEntryMatchesTheSum) {
  intra_picture p(64, 64);
  std::mt19937 rng(7);
  auto random = [&](int) { return uint8_t(rng()); };
  auto alternating = [](int i) { return uint8_t(i & 1 ? 255 : 0); };
  auto pairs = [](int i) { return uint8_t(i & 2 ? 255 : 0); };
  auto near_top = [](int i) { return uint8_t(i & 1 ? 255 : 254); };
  const std::function<uint8_t(int)> fills[] = {random, alternating, pairs, near_top};
  for (int N : {4, 8, 16, 32})
    for (size_t fill = 0; fill < std::size(fills); fill++)
      for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(testing::Message() << N << " fill " << fill);
        uint8_t buffer[4 * 32 + 1];
        uint8_t* ref = buffer + 2 * N;
        for (int i = -2 * N; i <= 2 * N; i++) ref[i] = fills[fill](i + 2 * N + round);
        std::vector<uint8_t> before(ref - 2 * N, ref + 2 * N + 1);
        const uint8_t* b = before.data() + 2 * N;
        std::vector<uint8_t> into(size_t(4 * N + 1));
        intra_filtered_reference_samples(p.pic, b, into.data() + 2 * N, N);
        intra_filter_reference_samples(p.pic, ref, N, 2);
        ASSERT_EQ(std::vector<uint8_t>(ref - 2 * N, ref + 2 * N + 1), into);
        if (N == 4) {
          ASSERT_EQ(into, before);
          continue;
        }
        EXPECT_EQ(ref[-2 * N], b[-2 * N]);
        EXPECT_EQ(ref[2 * N], b[2 * N]);
        for (int i = -2 * N + 1; i < 2 * N; i++)
          ASSERT_EQ(ref[i], (b[i - 1] + 2 * b[i] + b[i + 1] + 2) >> 2) << i;
      }
}

TEST(IntraFilter, StrongSmoothingOnFlatEdges) {
  intra_picture p(64, 64);
  uint8_t buffer[129];
  uint8_t* ref = buffer + 64;
  for (int i = -64; i <= 64; i++) ref[i] = uint8_t(100 + (i > 0 ? i / 8 : 0));  // top rises slowly
  ref[10] = 103;  // a bump the bilinear replacement removes
  const uint8_t end_top = ref[64], end_left = ref[-64];

  uint8_t copy[129];
  std::copy(buffer, buffer + 129, copy);
  intra_filter_reference_samples(p.pic, copy + 64, 32, 0);
  EXPECT_EQ(copy[64 + 10], (ref[9] + 2 * 103 + ref[11] + 2) >> 2);  // flag off: [1 2 1]

  p.pic.strong_intra_smoothing_enabled_flag = true;
  uint8_t into[129];
  intra_filtered_reference_samples(p.pic, ref, into + 64, 32);
  intra_filter_reference_samples(p.pic, ref, 32, 0);
  EXPECT_TRUE(std::equal(buffer, buffer + 129, into));
  for (int k = 0; k < 63; k++) {
    EXPECT_EQ(ref[1 + k], ((63 - k) * 100 + (k + 1) * end_top + 32) >> 6) << k;
    EXPECT_EQ(ref[-1 - k], ((63 - k) * 100 + (k + 1) * end_left + 32) >> 6) << k;
  }
  EXPECT_EQ(ref[64], end_top);
  EXPECT_EQ(ref[0], 100);
}

// 8.4.4.2.4 to 8.4.4.2.6 written with the standard's p[x][y] indexing, as an
// independent model of the predictors.
struct standard_refs {
  int N;
  std::vector<int> top, left;  // p[x][-1] for x = -1..2N-1; p[-1][y] for y = -1..2N-1
  int p(int x, int y) const { return y == -1 ? top[size_t(x + 1)] : left[size_t(y + 1)]; }
};

std::vector<int> standard_prediction(const standard_refs& s, int mode, int cIdx) {
  const int N = s.N;
  std::vector<int> pred(size_t(N * N));
  auto at = [&](int x, int y) -> int& { return pred[size_t(y * N + x)]; };
  const int log2N = N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5;
  if (mode == 0) {
    for (int y = 0; y < N; y++)
      for (int x = 0; x < N; x++)
        at(x, y) = ((N - 1 - x) * s.p(-1, y) + (x + 1) * s.p(N, -1) + (N - 1 - y) * s.p(x, -1) +
                    (y + 1) * s.p(-1, N) + N) >> (log2N + 1);
    return pred;
  }
  if (mode == 1) {
    int sum = N;
    for (int i = 0; i < N; i++) sum += s.p(i, -1) + s.p(-1, i);
    const int dc = sum >> (log2N + 1);
    for (int y = 0; y < N; y++)
      for (int x = 0; x < N; x++) at(x, y) = dc;
    if (cIdx == 0 && N < 32) {
      at(0, 0) = (s.p(-1, 0) + 2 * dc + s.p(0, -1) + 2) >> 2;
      for (int x = 1; x < N; x++) at(x, 0) = (s.p(x, -1) + 3 * dc + 2) >> 2;
      for (int y = 1; y < N; y++) at(0, y) = (s.p(-1, y) + 3 * dc + 2) >> 2;
    }
    return pred;
  }
  static const int angles[35] = {0,  0,  32, 26, 21, 17, 13, 9,   5,   2,   0,   -2,  -5,  -9,  -13, -17, -21, -26,
                                 -32, -26, -21, -17, -13, -9, -5, -2, 0, 2, 5, 9, 13, 17, 21, 26, 32};
  static const int inv[35] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -4096, -1638, -910, -630, -482, -390, -315,
                              -256, -315, -390, -482, -630, -910, -1638, -4096, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int angle = angles[mode];
  std::vector<int> refv(size_t(3 * N + 1));
  auto ref = [&](int i) -> int& { return refv[size_t(i + N)]; };
  auto clip = [](int v) { return std::clamp(v, 0, 255); };
  if (mode >= 18) {
    for (int x = 0; x <= N; x++) ref(x) = s.p(-1 + x, -1);
    if (angle < 0) {
      if ((N * angle) >> 5 < -1)
        for (int x = (N * angle) >> 5; x <= -1; x++) ref(x) = s.p(-1, -1 + ((x * inv[mode] + 128) >> 8));
    } else {
      for (int x = N + 1; x <= 2 * N; x++) ref(x) = s.p(-1 + x, -1);
    }
    for (int y = 0; y < N; y++) {
      const int iIdx = ((y + 1) * angle) >> 5, iFact = ((y + 1) * angle) & 31;
      for (int x = 0; x < N; x++)
        at(x, y) = iFact ? ((32 - iFact) * ref(x + iIdx + 1) + iFact * ref(x + iIdx + 2) + 16) >> 5
                         : ref(x + iIdx + 1);
    }
    if (mode == 26 && cIdx == 0 && N < 32)
      for (int y = 0; y < N; y++) at(0, y) = clip(s.p(0, -1) + ((s.p(-1, y) - s.p(-1, -1)) >> 1));
  } else {
    for (int x = 0; x <= N; x++) ref(x) = s.p(-1, -1 + x);
    if (angle < 0) {
      if ((N * angle) >> 5 < -1)
        for (int x = (N * angle) >> 5; x <= -1; x++) ref(x) = s.p(-1 + ((x * inv[mode] + 128) >> 8), -1);
    } else {
      for (int x = N + 1; x <= 2 * N; x++) ref(x) = s.p(-1, -1 + x);
    }
    for (int x = 0; x < N; x++) {
      const int iIdx = ((x + 1) * angle) >> 5, iFact = ((x + 1) * angle) & 31;
      for (int y = 0; y < N; y++)
        at(x, y) = iFact ? ((32 - iFact) * ref(y + iIdx + 1) + iFact * ref(y + iIdx + 2) + 16) >> 5
                         : ref(y + iIdx + 1);
    }
    if (mode == 10 && cIdx == 0 && N < 32)
      for (int x = 0; x < N; x++) at(x, 0) = clip(s.p(-1, 0) + ((s.p(x, -1) - s.p(-1, -1)) >> 1));
  }
  return pred;
}

TEST(IntraPredictors, MatchTheStandardsFormulas) {
  std::mt19937 rng(3);
  for (int pattern = 0; pattern < 3; pattern++)
    for (int cIdx = 0; cIdx < 2; cIdx++)
      for (int N = 4; N <= 32; N *= 2)
        for (int mode = 0; mode < 35; mode++) {
          SCOPED_TRACE(testing::Message() << "pattern " << pattern << " cIdx " << cIdx << " N " << N
                                          << " mode " << mode);
          uint8_t buffer[4 * 32 + 1];
          uint8_t* ref = buffer + 2 * N;
          standard_refs s{N, std::vector<int>(size_t(2 * N + 1)), std::vector<int>(size_t(2 * N + 1))};
          for (int i = -2 * N; i <= 2 * N; i++) {
            // random, and the extremes that reach the clipping of the edge filters
            const int v = pattern == 0 ? int(rng() & 255) : pattern == 1 ? (i < 0 ? 255 : 0) : (i > 0 ? 255 : 0);
            ref[i] = uint8_t(v);
            if (i >= 0) s.top[size_t(i)] = v;
            if (i <= 0) s.left[size_t(-i)] = v;
          }
          uint8_t dst[32 * 40];
          const int stride = 40;
          if (mode == 0)
            intra_predict_planar(dst, stride, ref, N);
          else if (mode == 1)
            intra_predict_dc(dst, stride, ref, N, cIdx);
          else
            intra_predict_angular(dst, stride, ref, N, mode, cIdx);
          const std::vector<int> expected = standard_prediction(s, mode, cIdx);
          for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) ASSERT_EQ(dst[y * stride + x], expected[size_t(y * N + x)]) << x << "," << y;
        }
}

TEST(IntraPredictors, BoundaryFilterOfMode26) {
  struct {
    int N, cIdx;
    bool filtered;
  } const cases[] = {{16, 0, true}, {32, 0, false}, {8, 1, false}, {4, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.N << " cIdx " << c.cIdx);
    uint8_t buffer[4 * 32 + 1];
    uint8_t* ref = buffer + 2 * c.N;
    for (int i = -2 * c.N; i <= 2 * c.N; i++) ref[i] = uint8_t(i < 0 ? 140 : 100);
    uint8_t dst[32 * 32];
    intra_predict_angular(dst, 32, ref, c.N, 26, c.cIdx);
    EXPECT_EQ(dst[3 * 32], c.filtered ? 100 + (140 - 100) / 2 : 100);
    EXPECT_EQ(dst[3 * 32 + 1], 100);
  }
}

TEST(IntraMpm, CandidateLists) {
  struct {
    int candA, candB;  // -1: neighbour unavailable
    int list[3];
  } const cases[] = {
      {10, 10, {10, 9, 11}}, {2, 2, {2, 33, 3}},   {34, 34, {34, 33, 3}}, {-1, -1, {0, 1, 26}},
      {0, 0, {0, 1, 26}},    {1, 1, {0, 1, 26}},   {0, 1, {0, 1, 26}},    {0, 5, {0, 5, 1}},
      {3, 5, {3, 5, 0}},     {1, 5, {1, 5, 0}},    {-1, 7, {1, 7, 0}},    {26, -1, {26, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.candA << "," << c.candB);
    intra_picture p(64, 64, 6);
    // The prediction block at (16, 16); its neighbours' modes in the map.
    if (c.candA >= 0) p.pic.set_intra_pred_mode(12, 16, 2, c.candA);
    if (c.candB >= 0) p.pic.set_intra_pred_mode(16, 12, 2, c.candB);
    const int index = 4 * p.pic.intra_mode.width_in_units() + 4;
    int list[3];
    intra_derive_mpm_candidates(list, 16, 16, index, c.candA >= 0, c.candB >= 0, p.pic);
    EXPECT_EQ(std::vector<int>(list, list + 3), std::vector<int>(c.list, c.list + 3));
  }
}

TEST(IntraMpm, NeighboursThatGiveDc) {
  struct {
    const char* name;
    int xPb, yPb;
    int left_mode, above_mode;  // pred_mode of the neighbours
    bool left_pcm;
  } const cases[] = {
      {"inter neighbours", 16, 24, MODE_INTER, MODE_SKIP, false},
      {"pcm left, above in the CTB row above", 24, 16, MODE_INTRA, MODE_INTRA, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    intra_picture p(64, 64);
    p.pic.set_intra_pred_mode(0, 0, 6, 20);
    p.pic.set_pred_mode(c.xPb - 8, c.yPb, 3, c.left_mode);
    p.pic.set_pred_mode(c.xPb, c.yPb - 8, 3, c.above_mode);
    p.pic.set_pcm_flag(c.xPb - 8, c.yPb, 3, c.left_pcm);
    const int index = (c.yPb >> 2) * p.pic.intra_mode.width_in_units() + (c.xPb >> 2);
    int list[3];
    intra_derive_mpm_candidates(list, c.xPb, c.yPb, index, true, true, p.pic);
    EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{0, 1, 26}));
  }
}

TEST(IntraMpm, RemainderCodingInvertsTheDecoderRule) {
  int list[3] = {26, 0, 1};
  EXPECT_EQ(intra_mpm_index_or_rem(5, list), ~3);
  EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{0, 1, 26}));

  // For every candidate list and mode: the MPM index names the mode, or the
  // decoder's reconstruction from rem (8.4.2 step 4) gives it back.
  for (int a = 0; a < 35; a++)
    for (int b = 0; b < 35; b++)
      for (int mode = 0; mode < 35; mode++) {
        int cand[3] = {a, b, (a + 2 * b + 7) % 35};  // three distinct modes, as 8.4.2 gives
        if (a == b || cand[2] == a || cand[2] == b) continue;
        int coded[3] = {cand[0], cand[1], cand[2]};
        const int r = intra_mpm_index_or_rem(mode, coded);
        if (r >= 0) {
          ASSERT_EQ(cand[r], mode);
          continue;
        }
        int sorted[3] = {cand[0], cand[1], cand[2]};
        std::sort(sorted, sorted + 3);
        int decoded = ~r;
        ASSERT_GE(decoded, 0);
        ASSERT_LT(decoded, 32);
        for (int i = 0; i < 3; i++)
          if (decoded >= sorted[i]) decoded++;
        ASSERT_EQ(decoded, mode) << a << "," << b;
      }
}

TEST(IntraModes, ChromaModeAndScanIndex) {
  struct {
    int intra_chroma_pred_mode, luma, chroma;
  } const chroma_cases[] = {{0, 0, 34}, {0, 5, 0}, {1, 26, 34}, {1, 5, 26}, {2, 10, 34},
                            {2, 3, 10}, {3, 1, 34}, {3, 0, 1},   {4, 7, 7}};
  for (const auto& c : chroma_cases)
    EXPECT_EQ(intra_chroma_mode(c.intra_chroma_pred_mode, c.luma), c.chroma) << c.intra_chroma_pred_mode;

  struct {
    int log2, mode, luma, chroma;
  } const scan_cases[] = {
      {2, 6, 2, 2},  {2, 14, 2, 2}, {3, 10, 2, 0}, {2, 5, 0, 0}, {2, 22, 1, 1}, {3, 30, 1, 0},
      {2, 31, 0, 0}, {4, 10, 0, 0}, {1, 26, 0, 1}, {5, 26, 0, 0}, {2, 0, 0, 0}, {3, 1, 0, 0},
  };
  for (const auto& c : scan_cases) {
    SCOPED_TRACE(testing::Message() << c.log2 << " mode " << c.mode);
    EXPECT_EQ(scan_index_intra_luma(c.log2, c.mode), c.luma);
    EXPECT_EQ(scan_index_intra_chroma(c.log2, c.mode), c.chroma);
  }
}


TEST(Availability, ZscanAndPredictionBlocks) {
  // 64x32 with 16x16 CTBs in two tile columns of two CTBs; CTB 1 starts a new slice.
  intra_picture p(64, 32, 4, {2});
  for (int y = 0; y < 2; y++) p.pic.ctb.unit(1, y).SliceAddrRS = 1;
  struct {
    const char* name;
    int xCurr, yCurr, xN, yN;
    bool available;
  } const cases[] = {
      {"left inside the CTB", 8, 8, 7, 8, true},
      {"outside the picture", 0, 0, -1, 0, false},
      {"below the picture", 0, 28, 0, 32, false},
      {"later in z-scan", 4, 0, 3, 4, false},
      {"earlier in z-scan", 4, 4, 3, 3, true},
      {"other slice", 16, 0, 15, 0, false},
      {"other tile", 32, 0, 31, 0, false},
      {"above in the same tile", 48, 16, 48, 15, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.pic.available_zscan(c.xCurr, c.yCurr, c.xN, c.yN), c.available);
  }
  EXPECT_TRUE(p.pic.neighbour_available(16, 16, 16, 15));
  EXPECT_FALSE(p.pic.neighbour_available(16, 16, 15, 16));

  // An 8x8 CB at (0, 0) in four 4x4 prediction blocks, all inter.
  p.pic.set_pred_mode(0, 0, 4, MODE_INTER);
  EXPECT_FALSE(p.pic.available_pred_blk(0, 0, 8, 4, 0, 4, 4, 1, 3, 4));  // block 1's lower left
  EXPECT_TRUE(p.pic.available_pred_blk(0, 0, 8, 4, 4, 4, 4, 3, 3, 4));   // block 3's left
  EXPECT_TRUE(p.pic.available_pred_blk(0, 0, 8, 0, 4, 8, 4, 1, 0, 3));   // 2NxN: the upper block
  EXPECT_TRUE(p.pic.available_pred_blk(8, 0, 8, 8, 0, 8, 8, 0, 7, 0));   // the CB on the left
  p.pic.set_pred_mode(0, 0, 3, MODE_INTRA);
  EXPECT_FALSE(p.pic.available_pred_blk(8, 0, 8, 8, 0, 8, 8, 0, 7, 0));  // intra neighbours are not
}

TEST(Availability, DeclaredSingleSliceAndTileKeepsThePictureEdges) {
  // One slice and one tile, declared or not: the same answer for neighbours
  // of every 4x4 position on all sides, the picture edges included.
  intra_picture p(40, 24);
  for (int y = 0; y < 24; y += 4)
    for (int x = 0; x < 40; x += 4)
      for (const auto& n : {std::pair{x - 1, y}, std::pair{x, y - 1}, std::pair{x + 4, y - 1}, std::pair{x - 1, y + 4},
                            std::pair{x + 4, y}, std::pair{x, y + 4}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y << " neighbour " << n.first << "," << n.second);
        p.pic.single_slice_and_tile = false;
        const bool tested = p.pic.neighbour_available(x, y, n.first, n.second);
        p.pic.single_slice_and_tile = true;
        EXPECT_EQ(p.pic.neighbour_available(x, y, n.first, n.second), tested);
      }
}

}  // namespace
