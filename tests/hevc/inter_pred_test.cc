/*
 * Checks block prediction against a slow model that interpolates and weights one sample at a time.
 * The fixture's tests run once per kernel set: check() takes a snapshot, predicts, and compares
 * all three planes, with the model inside the block and the snapshot outside. That order matters,
 * since an old snapshot would report earlier predictions as stray writes. The tests at the end put
 * recording kernels into the function table to learn which bytes a kernel is handed; these share
 * state through globals that must be set before each call.
 */
#include "hevc/inter_pred.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hevc/dsp.h"
#include "hevc/error_queue.h"
#include "inter_test_picture.h"

using namespace vorlan::hevc;

namespace {

// 8.5.3.3.3.1 and 8.5.3.3.3.2 computed sample by sample from the filter
// coefficients of Tables 8-11 and 8-12, with reference sample positions
// clipped into the picture.
constexpr int fL[4][8] = {{0, 0, 0, 64, 0, 0, 0, 0},
                          {-1, 4, -10, 58, 17, -5, 1, 0},
                          {-1, 4, -11, 40, 40, -11, 4, -1},
                          {0, 1, -5, 17, 58, -10, 4, -1}};
// Rows sum to 64, so a flat area of value v gives 64 * v, the scale of the unfiltered v << 6. Rows
// 5 to 7 mirror rows 3 to 1.
constexpr int fC[8][4] = {{0, 64, 0, 0},     {-2, 58, 10, -2}, {-4, 54, 16, -2},
                          {-6, 46, 28, -4},  {-4, 36, 36, -4}, {-4, 28, 46, -6},
                          {-2, 16, 54, -4},  {-2, 10, 58, -2}};

int clip1(int v) { return std::min(255, std::max(0, v)); }
// Interpolated samples are kept in 16 bits; the kernels saturate the few
// extreme (2, 2) values beyond.
int sat16(int v) { return std::min(32767, std::max(-32768, v)); }

// Clamps to the component's own plane: in an 88 wide luma plane, x = -5 reads column 0 and x = 90
// column 87.
int sample(const picture& p, int c, int x, int y) {
  x = std::min(std::max(x, 0), p.plane_width(c) - 1);
  y = std::min(std::max(y, 0), p.plane_height(c) - 1);
  return p.planes[c][y * p.get_stride(c) + x];
}

// predSampleLX at 14 bits for sample (x, y) of the block at (xP, yP), in the
// component's own units.
int predicted(const picture& ref, int c, int x, int y, int xP, int yP, motion_vector mv) {
  const bool luma = c == 0;
  const int frac_bits = luma ? 2 : 3;
  // Mask and arithmetic shift agree for negative vectors too: -3 gives phase 1 and integer part
  // -1, that is -1 + 1/4 = -3/4.
  const int xFrac = mv.x & ((1 << frac_bits) - 1), yFrac = mv.y & ((1 << frac_bits) - 1);
  const int xInt = xP + (mv.x >> frac_bits) + x, yInt = yP + (mv.y >> frac_bits) + y;
  // The tap that lies on the integer position: luma reaches 3 samples before and 4 after, chroma 1
  // before and 2 after.
  const int taps = luma ? 8 : 4, centre = luma ? 3 : 1;
  auto coef = [&](int frac, int i) { return luma ? fL[frac][i] : fC[frac][i]; };
  if (!xFrac && !yFrac) return sample(ref, c, xInt, yInt) << 6;
  if (!yFrac) {
    int s = 0;
    for (int i = 0; i < taps; i++) s += coef(xFrac, i) * sample(ref, c, xInt + i - centre, yInt);
    return sat16(s);
  }
  if (!xFrac) {
    int s = 0;
    for (int i = 0; i < taps; i++) s += coef(yFrac, i) * sample(ref, c, xInt, yInt + i - centre);
    return sat16(s);
  }
  // Both passes multiply by 64, and the shift at the end takes one factor out again. Flat 100
  // gives t = 6400, s = 409600 and 409600 >> 6 = 6400, which is 100 << 6.
  int s = 0;
  for (int n = 0; n < taps; n++) {
    int t = 0;
    for (int i = 0; i < taps; i++)
      t += coef(xFrac, i) * sample(ref, c, xInt + i - centre, yInt + n - centre);
    s += coef(yFrac, n) * t;
  }
  // The clamp is needed at phase (2, 2): the positive products of luma coefficients sum to 88 * 88
  // + 24 * 24 = 8320, so 255 under those and 0 elsewhere gives 8320 * 255 >> 6 = 33150, above
  // 32767.
  return sat16(s >> 6);
}

struct reference_list {
  const picture* pic;  // null: missing, contributes mid-grey
  motion_vector mv;
  int w, o;
};

// 8.5.3.3.4.2 and 8.5.3.3.4.3 for one output sample.
int weighted(const reference_list* lists, int n, int c, int x, int y, int xP, int yP,
             bool explicit_weighting, int log2WD) {
  // A missing picture counts as 128 << 6 = 8192, mid-grey at the 14-bit scale.
  int p[2];
  for (int i = 0; i < n; i++)
    p[i] = lists[i].pic ? predicted(*lists[i].pic, c, x, y, xP, yP, lists[i].mv) : 128 << 6;
  // Default weighting rounds back to 8 bits: one list at 6400 gives 100, and 6400 with a missing
  // list's 8192 gives 14656 >> 7 = 114.
  if (!explicit_weighting) return n == 1 ? clip1((p[0] + 32) >> 6) : clip1((p[0] + p[1] + 64) >> 7);
  // log2WD is at least 6, so the rounding shift is never negative. The offset is added after the
  // shift, in 8-bit units: p = 6400, w = 2, o = -5 at log2WD 6 gives 200 - 5 = 195.
  if (n == 1) return clip1(((p[0] * lists[0].w + (1 << (log2WD - 1))) >> log2WD) + lists[0].o);
  // The extra shift halves the sum of both lists, offsets included: p = 6400 twice, weights 1,
  // offsets 3 and 4 at log2WD 6 give (12800 + 512) >> 7 = 104. Multiplying by the power of two
  // avoids shifting a negative offset sum.
  return clip1((p[0] * lists[0].w + p[1] * lists[1].w + (lists[0].o + lists[1].o + 1) * (1 << log2WD)) >>
               (log2WD + 1));
}

struct kernel_set {
  const char* name;
  kernel_level level;
};

// gtest appends this to the test name, so the names must be unique and alphanumeric.
std::string kernel_name(const ::testing::TestParamInfo<kernel_set>& info) { return info.param.name; }

class inter_pred_test : public ::testing::TestWithParam<kernel_set> {
 protected:
  static constexpr int W = 88, H = 72;

  void SetUp() override {
    // Returns before anything is set up; the test body does not run either.
    if (GetParam().level > cpu_kernel_level()) GTEST_SKIP() << "the processor has no " << GetParam().name;
    dsp_init_up_to(&dsp, GetParam().level);
    make_inter_test_picture(cur, W, H, 5, 11);
    for (int i = 0; i < 2; i++) make_inter_test_picture(refs[i], W, H, 5, 20 + unsigned(i));
    shdr.slice_type = SLICE_TYPE_B;
    shdr.num_ref_idx_l0_active = shdr.num_ref_idx_l1_active = 2;
    slice.shdr = &shdr;
    slice.errors = &errors;
    slice.dsp = &dsp;
    // Both lists name the same two pictures, so refIdx i means refs[i] in either list.
    for (int X = 0; X < 2; X++) {
      for (int i = 0; i < 2; i++) {
        shdr.RefPicList[X][i] = i;
        slice.ref_pic[X][i] = &refs[i];
      }
    }
    snapshot();
  }

  void snapshot() {
    for (int c = 0; c < 3; c++)
      before[c].assign(cur.planes[c], cur.planes[c] + cur.get_stride(c) * cur.plane_height(c));
  }

  // Compares the whole current picture: the block with the reference model
  // (expected(c, x, y) in component units), everything else untouched.
  template <typename Expected>
  void expect_picture(int xP, int yP, int w, int h, Expected expected) {
    int mismatches = 0;
    for (int c = 0; c < 3; c++) {
      const int s = c ? 2 : 1, bx = xP / s, by = yP / s, bw = w / s, bh = h / s;
      // Runs over the full stride, not the width, so that writes into the padding right of the
      // picture are caught as well.
      for (int y = 0; y < cur.plane_height(c); y++)
        for (int x = 0; x < cur.get_stride(c); x++) {
          const bool inside = x >= bx && x < bx + bw && y >= by && y < by + bh;
          const int want = inside ? expected(c, x - bx, y - by) : before[c][size_t(y * cur.get_stride(c) + x)];
          const int got = cur.planes[c][y * cur.get_stride(c) + x];
          // Counts all mismatches but prints only the first five.
          if (got != want && mismatches++ < 5)
            ADD_FAILURE() << "plane " << c << " (" << x << ", " << y << ") of block " << w << "x" << h
                          << " at (" << xP << ", " << yP << "): " << got << ", expected " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
  }

  // Predicts motion into the block and checks the picture against the model.
  void check(int xP, int yP, int w, int h, const pb_motion& m) {
    snapshot();
    inter_predict_block(slice, cur, xP, yP, w, h, m);
    // The used lists are packed to the front: a block with list 1 only lands in lists[0], where
    // weighted() looks when n is 1.
    reference_list lists[2];
    int n = 0;
    for (int X = 0; X < 2; X++) {
      if (!m.predFlag[X]) continue;
      // Indexes the list without a check, so this helper is for valid reference indices only.
      lists[n].pic = slice.ref_pic[X][m.refIdx[X]];
      lists[n].mv = m.mv[X];
      n++;
    }
    const slice_segment_header& t = shdr;
    // Weights differ by component, so they are filled in per sample, in the same list order as
    // above to keep k in step with n.
    expect_picture(xP, yP, w, h, [&](int c, int x, int y) {
      int k = 0;
      for (int X = 0; X < 2; X++) {
        if (!m.predFlag[X]) continue;
        lists[k].w = c ? t.ChromaWeight[X][m.refIdx[X]][c - 1] : t.LumaWeight[X][m.refIdx[X]];
        lists[k].o = c ? t.ChromaOffset[X][m.refIdx[X]][c - 1] : t.luma_offset[X][m.refIdx[X]];
        k++;
      }
      // The 6 is the gap between the 14-bit predictions and the 8-bit output.
      const int log2WD = (c ? t.ChromaLog2WeightDenom : t.luma_log2_weight_denom) + 6;
      const int s = c ? 2 : 1;
      return weighted(lists, n, c, x, y, xP / s, yP / s, slice.explicit_weighting, log2WD);
    });
  }

  // The queue keeps warnings from earlier cases, so callers compare the count before and after a
  // prediction.
  int warnings_of(int code) const {
    int n = 0;
    for (int i = 0; i < errors.count(); i++) n += errors.warning(i) == code;
    return n;
  }

  dsp_function_table dsp;
  picture cur, refs[2];
  std::vector<uint8_t> before[3];
  error_queue errors;
  slice_segment_header shdr;
  inter_slice slice;
};

// Both chroma components get the same weight and offset. Offsets are stored in 8 bits, so o and oc
// must lie in -128..127.
void set_weights(slice_segment_header* t, int X, int refIdx, int w, int o, int wc, int oc) {
  t->LumaWeight[X][refIdx] = int16_t(w);
  t->luma_offset[X][refIdx] = int8_t(o);
  for (int c = 0; c < 2; c++) {
    t->ChromaWeight[X][refIdx][c] = int16_t(wc);
    t->ChromaOffset[X][refIdx][c] = int8_t(oc);
  }
}

TEST_P(inter_pred_test, random_blocks_and_vectors_match_the_sample_formulas) {
  static constexpr int sizes[][2] = {{64, 64}, {64, 32}, {32, 64}, {64, 16}, {64, 48}, {16, 64},
                                     {48, 64}, {32, 32}, {32, 16}, {16, 32}, {32, 8},  {32, 24},
                                     {8, 32},  {24, 32}, {16, 16}, {16, 8},  {8, 16},  {16, 4},
                                     {16, 12}, {4, 16},  {12, 16}, {8, 8},   {8, 4},   {4, 8}};
  // The fixed seed repeats the same blocks on each run of a build.
  std::mt19937 rng(5);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // Vectors near the block, near the picture edges and far outside it.
  auto component = [&]() {
    // In quarter luma samples: up to 16 samples away, up to 100 samples, the full 16-bit range,
    // and 88 to 103 samples to either side, a distance of at least the picture width.
    switch (pick(4)) {
      case 0: return pick(129) - 64;
      case 1: return pick(801) - 400;
      case 2: return pick(65536) - 32768;
      default: return (pick(2) ? 1 : -1) * (W * 4 + pick(64));
    }
  };
  for (int iter = 0; iter < 400; iter++) {
    const int* size = sizes[pick(int(std::size(sizes)))];
    const int w = size[0], h = size[1];
    // Positions are multiples of 4 that keep the block inside the picture: a 64 wide block has (88
    // - 64) / 4 + 1 = 7 places, x = 0 to 24.
    const int xP = 4 * pick((W - w) / 4 + 1), yP = 4 * pick((H - h) / 4 + 1);
    shdr.slice_type = pick(2) ? SLICE_TYPE_B : SLICE_TYPE_P;
    slice.explicit_weighting = pick(2);
    shdr.luma_log2_weight_denom = pick(8);
    shdr.ChromaLog2WeightDenom = pick(8);
    for (int X = 0; X < 2; X++)
      for (int i = 0; i < 2; i++)
        set_weights(&shdr, X, i, pick(384) - 128, pick(256) - 128, pick(384) - 128,
                    pick(256) - 128);
    pb_motion m;
    // P slices may use list 0 only. In B slices about one block in three has a single list.
    if (shdr.slice_type == SLICE_TYPE_P || pick(3) == 0)
      m = uni(shdr.slice_type == SLICE_TYPE_P ? 0 : pick(2), pick(2), component(), component());
    else
      m = bi(pick(2), component(), component(), pick(2), component(), component());
    SCOPED_TRACE(iter);
    check(xP, yP, w, h, m);
    if (HasFailure()) break;
  }
  // Vectors far outside the picture are still valid motion and must not warn.
  EXPECT_EQ(errors.count(), 0);
}

// Luma reads a vector in quarter samples, chroma the same number in eighths: (7, 13) is offset (1,
// 3) with phase (3, 1) in luma, and offset (0, 1) with phase (7, 5) in chroma.
TEST_P(inter_pred_test, edge_cases_match_the_sample_formulas) {
  struct {
    const char* name;
    int xP, yP, w, h;
    pb_motion m;
  } cases[] = {
      {"far up-left: every sample is the corner", 0, 0, 16, 16, uni(0, 0, -4000, -4000)},
      {"half sample at the right edge", W - 16, 8, 16, 16, uni(0, 0, 2, 0)},
      {"half sample at the bottom edge", 8, H - 16, 16, 16, uni(0, 0, 0, 2)},
      {"quarter and three-quarter at the far corner", W - 64, H - 64, 64, 64, uni(0, 1, 7, 13)},
      {"just inside: direct read", 8, 8, 16, 16, uni(0, 0, 1, 1)},
      // The footprint ends on the last column: the margin needs the padded copy.
      {"footprint on the last column", W - 16 - 4, 0, 16, 16, uni(0, 0, 14, 14)},
      {"far down-right", W - 8, H - 8, 8, 8, uni(0, 1, 32767, 32767)},
      {"8x4 with 4x2 chroma", 40, 20, 8, 4, bi(0, 3, 5, 1, -6, 7)},
      {"4x8 with 2x4 chroma", 44, 24, 4, 8, uni(1, 1, -1, -3)},
      {"integer vector outside", 0, 0, 32, 32, uni(0, 0, -40, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check(c.xP, c.yP, c.w, c.h, c.m);
  }
  // Every sample of the far-away block is the corner sample.
  check(0, 0, 16, 16, uni(0, 0, -4000, -4000));
  // This looks at the reference's bytes directly instead of the model: -4000 is 1000 luma or 500
  // chroma samples up-left with no fraction, so each position clamps to (0, 0).
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) ASSERT_EQ(cur.planes[0][y * cur.luma_stride + x], refs[0].planes[0][0]);
  for (int c = 1; c < 3; c++)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) ASSERT_EQ(cur.planes[c][y * cur.chroma_stride + x], refs[0].planes[c][0]);
}

TEST_P(inter_pred_test, equal_motion_on_one_picture) {
  const pb_motion both = bi(1, 5, -3, 0, 5, -3);
  // The header's id and the resolved pointer change together, so that list 1 entry 0 and list 0
  // entry 1 name one picture in both.
  shdr.RefPicList[1][0] = shdr.RefPicList[0][1];
  slice.ref_pic[1][0] = &refs[1];
  // Default weights: exactly the list-0 prediction.
  check(16, 16, 16, 16, both);
  std::vector<uint8_t> bi_result(cur.planes[0], cur.planes[0] + cur.luma_stride * H);
  // Averaging two equal predictions changes nothing, rounding included: (2p + 64) >> 7 equals (p +
  // 32) >> 6.
  inter_predict_block(slice, cur, 16, 16, 16, 16, uni(0, 1, 5, -3));
  EXPECT_TRUE(std::equal(bi_result.begin(), bi_result.end(), cur.planes[0]));
  // Explicit weights: both lists' weights apply.
  slice.explicit_weighting = true;
  // With denominator 2 the neutral weight is 4. Luma weights 7 and 1 average to it and the offsets
  // to about -5, while list 0 alone would scale by 7 / 4 and add 10, so dropping a list shows.
  shdr.luma_log2_weight_denom = shdr.ChromaLog2WeightDenom = 2;
  set_weights(&shdr, 0, 1, 7, 10, 3, -5);
  set_weights(&shdr, 1, 0, 1, -20, 5, 9);
  check(16, 16, 16, 16, both);
}

TEST_P(inter_pred_test, explicit_weights_at_their_extremes) {
  struct {
    int denom, w0, o0, w1, o1;
  } cases[] = {
      {0, -128, -128, -128, -128}, {7, 255, 127, 255, 127}, {7, -128, 127, 255, -128},
      {0, 255, 127, 1, 0},         {0, 0, -128, 0, 127},    {3, 8, 0, 8, 0},
      {7, 128, 0, 128, 0},         {5, -1, 127, -1, -128},
  };
  for (int slice_type : {SLICE_TYPE_P, SLICE_TYPE_B}) {
    shdr.slice_type = slice_type;
    slice.explicit_weighting = true;
    for (const auto& c : cases) {
      // Names the row in one number: denominator 7 with weight -128 reads 6872.
      SCOPED_TRACE(c.denom * 1000 + c.w0);
      shdr.luma_log2_weight_denom = shdr.ChromaLog2WeightDenom = c.denom;
      // Chroma takes the other list's pair, so luma and chroma of one list are weighted
      // differently in most rows.
      set_weights(&shdr, 0, 0, c.w0, c.o0, c.w1, c.o1);
      set_weights(&shdr, 1, 1, c.w1, c.o1, c.w0, c.o0);
      check(8, 8, 16, 8, uni(0, 0, 6, -2));
      if (slice_type == SLICE_TYPE_B) {
        check(24, 8, 16, 16, bi(0, 6, -2, 1, -9, 3));
        check(24, 8, 8, 8, uni(1, 1, 0, 0));
      }
    }
  }
}

// A global, because the counting kernels are plain functions with nowhere else to keep state.
int weighted_kernel_calls;
void counting_weighted_uni(uint8_t*, ptrdiff_t, const int16_t*, ptrdiff_t, int, int, int, int, int) {
  weighted_kernel_calls++;
}
void counting_weighted_bi(uint8_t*, ptrdiff_t, const int16_t*, const int16_t*, ptrdiff_t, int, int,
                          int, int, int, int, int) {
  weighted_kernel_calls++;
}

TEST_P(inter_pred_test, explicit_weights_equal_to_the_defaults_take_the_default_kernels) {
  slice.explicit_weighting = true;
  shdr.luma_log2_weight_denom = 3;
  shdr.ChromaLog2WeightDenom = 2;
  // Neutral weights are 1 << denominator with offset 0: 8 for luma, 4 for chroma.
  for (int X = 0; X < 2; X++)
    for (int i = 0; i < 2; i++) set_weights(&shdr, X, i, 8, 0, 4, 0);
  check(8, 8, 16, 16, bi(0, 5, -3, 1, 2, 7));  // the explicit formulas, through the real kernels
  check(8, 8, 8, 8, uni(1, 0, -6, 1));
  check(24, 16, 16, 16, bi(1, 5, -3, 0, 5, -3));
  // Installed only after the sample checks, because these kernels write no samples. The table
  // belongs to the fixture, so the next test starts with real kernels again.
  dsp.put_weighted_pred_uni = counting_weighted_uni;
  dsp.put_weighted_pred_bi = counting_weighted_bi;
  // The global outlives the test and would carry its count into the next kernel set.
  weighted_kernel_calls = 0;
  inter_predict_block(slice, cur, 8, 8, 16, 16, bi(0, 5, -3, 1, 2, 7));
  inter_predict_block(slice, cur, 8, 8, 8, 8, uni(1, 0, -6, 1));
  EXPECT_EQ(weighted_kernel_calls, 0);
  // One component off its default makes the block weighted.
  shdr.ChromaOffset[1][1][1] = 1;
  inter_predict_block(slice, cur, 8, 8, 16, 16, bi(0, 5, -3, 1, 2, 7));
  // The choice is made per block: a single offset in one chroma component sends all three
  // components through a weighted kernel, one call each.
  EXPECT_EQ(weighted_kernel_calls, 3);
}

// Motion that breaks the slice's rules turns the whole block grey, even when list 0 on its own
// would be usable, as in the index 16 case. A valid index without a usable picture costs only its
// own list, as the next test shows.
TEST_P(inter_pred_test, unusable_motion_writes_grey_and_warns) {
  struct {
    const char* name;
    int slice_type;
    pb_motion m;
    int warning;
  } cases[] = {
      {"P slice with both lists", SLICE_TYPE_P, bi(0, 0, 0, 0, 0, 0), HEVC_WARNING_BOTH_PREDFLAGS_ZERO},
      {"P slice with list 1 only", SLICE_TYPE_P, uni(1, 0, 0, 0), HEVC_WARNING_BOTH_PREDFLAGS_ZERO},
      {"no list", SLICE_TYPE_B, pb_motion{{0, 0}, {-1, -1}, {}}, HEVC_WARNING_BOTH_PREDFLAGS_ZERO},
      {"reference index 16", SLICE_TYPE_B, bi(0, 0, 0, 16, 0, 0),
       HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED},
      {"negative reference index", SLICE_TYPE_P, uni(0, -1, 0, 0),
       HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shdr.slice_type = c.slice_type;
    // Cleared so that each case has to set it anew.
    cur.integrity = 0;
    const int before_count = warnings_of(c.warning);
    snapshot();
    inter_predict_block(slice, cur, 8, 16, 16, 8, c.m);
    expect_picture(8, 16, 16, 8, [](int, int, int) { return 128; });
    EXPECT_EQ(warnings_of(c.warning), before_count + 1);
    EXPECT_EQ(cur.integrity, 3);
  }
}

TEST_P(inter_pred_test, a_missing_reference_contributes_grey) {
  picture unmarked, smaller;
  make_inter_test_picture(unmarked, W, H, 5, 40);
  // Its size and samples are fine; losing the reference mark alone must make it count as missing.
  unmarked.reference_state = 0;
  struct {
    const char* name;
    const picture* list1;
  } cases[] = {{"no picture", nullptr}, {"not a reference", &unmarked}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cur.integrity = 0;
    slice.ref_pic[1][1] = c.list1;
    const int before_count = warnings_of(HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED);
    snapshot();
    const pb_motion m = bi(0, 3, 3, 1, -5, 2);
    inter_predict_block(slice, cur, 16, 8, 16, 16, m);
    // Weights stay 0 because default weighting never reads them; the null picture brings in grey.
    reference_list lists[2] = {{&refs[0], m.mv[0], 0, 0}, {nullptr, m.mv[1], 0, 0}};
    expect_picture(16, 8, 16, 16, [&](int comp, int x, int y) {
      const int s = comp ? 2 : 1;
      return weighted(lists, 2, comp, x, y, 16 / s, 8 / s, false, 6);
    });
    // One warning for the block, not one for each plane.
    EXPECT_EQ(warnings_of(HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED), before_count + 1);
    EXPECT_EQ(cur.integrity, 3);
  }
}

// Sample content does not matter: same is built with another last argument than cur and still
// matches. The picture without planes was never set up at all.
TEST(reference_matches_picture, size_format_and_grid) {
  picture cur, same, other_size, other_grid, no_planes;
  make_inter_test_picture(cur, 64, 48, 5, 1);
  make_inter_test_picture(same, 64, 48, 5, 2);
  make_inter_test_picture(other_size, 64, 56, 5, 3);
  make_inter_test_picture(other_grid, 64, 48, 4, 4);
  EXPECT_TRUE(reference_matches_picture(same, cur));
  EXPECT_FALSE(reference_matches_picture(other_size, cur));
  EXPECT_FALSE(reference_matches_picture(other_grid, cur));
  EXPECT_FALSE(reference_matches_picture(no_planes, cur));
}

// A kernel that checks, instead of filtering, that every byte it may read (the
// footprint of its phase and the 8 bytes that wide loads read past it) holds
// the reference sample at the clamped position: a padded copy must be filled
// completely.
struct probe_state {
  const picture* ref;
  int c;
  // The reference position of the block's first sample, and how many samples the filter phase
  // reads around the block on each side.
  int xInt, yInt, before_x, after_x, before_y, after_y;
  int checked, wrong;
} probe;

void probe_read(const uint8_t* src, ptrdiff_t stride, int width, int height) {
  const uint8_t* plane = probe.ref->planes[probe.c];
  // Tells a direct read from a padded copy, which lives in a buffer outside the plane.
  const bool in_plane = src >= plane && src < plane + probe.ref->get_stride(probe.c) *
                                                          probe.ref->plane_height(probe.c);
  // Reads from the plane itself may run into the next row past the edge; a
  // padded copy also covers one row below the footprint.
  const int overread = in_plane ? 0 : 8;
  const int rows_below = in_plane ? 0 : 1;
  for (int r = -probe.before_y; r < height + probe.after_y + rows_below; r++)
    for (int x = -probe.before_x; x < width + probe.after_x + overread; x++) {
      probe.checked++;
      // sample() clamps, so outside the picture the copy must hold repeated edge samples.
      probe.wrong += src[r * stride + x] != sample(*probe.ref, probe.c, probe.xInt + x, probe.yInt + r);
    }
}

void probe_luma(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                int width, int height, int16_t*) {
  probe_read(src, src_stride, width, height);
  // Nothing is filtered, but the output is still filled with defined values.
  for (int y = 0; y < height; y++) std::fill_n(dst + y * dst_stride, width, int16_t(0));
}

void probe_chroma(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                  int width, int height, int, int, int16_t* scratch) {
  probe_luma(dst, dst_stride, src, src_stride, width, height, scratch);
}

TEST(padded_reference_block, every_byte_a_kernel_may_read_is_a_clamped_reference_sample) {
  dsp_function_table probing;
  dsp_init_portable(&probing);
  // Replaces the kernels of all phases, so that any vector ends up in the probe.
  for (auto& row : probing.luma_interp)
    for (auto& k : row) k = probe_luma;
  for (auto& k : probing.chroma_interp) k = probe_chroma;
  picture ref;
  make_inter_test_picture(ref, 48, 40, 5, 9);
  probe = {};
  probe.ref = &ref;
  alignas(16) int16_t dst[64 * 64];
  // In the 48x40 picture: the top left corner, a 16x16 block flush with the bottom right corner,
  // one in the interior, and an 8x8 block in that same corner, where 16 no longer fit.
  const int positions[][2] = {{0, 0}, {32, 24}, {16, 8}, {40, 32}};
  // Covers the four luma phases, with small offsets around the edges and about 1000 samples in
  // both directions.
  const int vectors[] = {-4001, -13, -7, -2, -1, 0, 1, 2, 3, 5, 11, 29, 4003};
  for (const auto& p : positions)
    for (int mvx : vectors)
      for (int mvy : vectors) {
        const int w = 48 - p[0] >= 16 ? 16 : 8, h = 40 - p[1] >= 16 ? 16 : 8;
        // The probe's expectations must be in place before the call, as the kernel reads them from
        // the global.
        probe.c = 0;
        probe.xInt = p[0] + (mvx >> 2);
        probe.yInt = p[1] + (mvy >> 2);
        // Margins go by phase, not just by fraction or none: phase 1 has a zero last tap and phase
        // 3 a zero first one, so each reads one sample less on that side.
        probe.before_x = luma_margin_before[mvx & 3];
        probe.after_x = luma_margin_after[mvx & 3];
        probe.before_y = luma_margin_before[mvy & 3];
        probe.after_y = luma_margin_after[mvy & 3];
        mc_luma_block(probing, mvx, mvy, p[0], p[1], dst, 64, ref.planes[0], ref.luma_stride, w, h,
                      ref.width, ref.height);
        // The 4-tap chroma filter reads one sample before and two after in
        // each direction it filters, none across the other.
        probe.c = 1;
        // The block position is given in luma samples, so it is halved here; the vector counts
        // eighths of a chroma sample.
        probe.xInt = p[0] / 2 + (mvx >> 3);
        probe.yInt = p[1] / 2 + (mvy >> 3);
        probe.before_x = mvx & 7 ? 1 : 0;
        probe.after_x = mvx & 7 ? 2 : 0;
        probe.before_y = mvy & 7 ? 1 : 0;
        probe.after_y = mvy & 7 ? 2 : 0;
        mc_chroma_block(probing, mvx, mvy, p[0], p[1], dst, 64, ref.planes[1], ref.chroma_stride,
                        w / 2, h / 2, ref.chroma_width, ref.chroma_height);
      }
  // Without this, a probe that never ran would pass with nothing wrong.
  EXPECT_GT(probe.checked, 0);
  EXPECT_EQ(probe.wrong, 0);
}

// Kernels may read 8 bytes past the end of each row they read. A caller's
// plane whose stride is its width has nothing readable after its last row, so
// a block read straight from the plane must leave those bytes inside it.
struct reach_state {
  const uint8_t* plane;
  const uint8_t* plane_end;
  int after_x, after_y;  // footprint beyond the block's last column and row
  // calls counts only kernel calls that read the plane itself, so 0 means a padded copy was used.
  int calls, beyond;
} reach;

void reach_luma(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int width,
                int height, int16_t*) {
  if (src >= reach.plane && src < reach.plane_end) {
    reach.calls++;
    // Only the last footprint row can leave the plane, as reads past earlier rows run into the
    // next one. The 16x16 luma block at (37, 13) with phase 1 ends on row 31, and 37 + 16 + 3 + 8
    // = 64 is exactly the plane's end.
    const uint8_t* last_row = src + (height - 1 + reach.after_y) * src_stride;
    if (last_row + width + reach.after_x + 8 > reach.plane_end) reach.beyond++;
  }
  for (int y = 0; y < height; y++) std::fill_n(dst + y * dst_stride, width, int16_t(0));
}

void reach_chroma(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int width,
                  int height, int, int, int16_t* scratch) {
  reach_luma(dst, dst_stride, src, src_stride, width, height, scratch);
}

// Integer positions read exactly the block, fractional ones (phase (1, 1):
// 3 luma or 2 chroma samples of footprint after the block) their filter
// footprint: in place whenever that and the 8 bytes past each of its rows lie
// inside the plane, else from the padded copy.
TEST(reference_block, reads_in_place_whenever_the_footprint_and_the_reads_past_it_lie_inside) {
  dsp_function_table reaching;
  dsp_init_portable(&reaching);
  // The vectors used are 0 and 1 in both directions, so luma needs phases (0, 0) and (1, 1) only.
  // Chroma entry 0 serves the integer case and entry 3 a fraction in both directions.
  reaching.luma_interp[0][0] = reach_luma;
  reaching.luma_interp[1][1] = reach_luma;
  reaching.chroma_interp[0] = reach_chroma;
  reaching.chroma_interp[3] = reach_chroma;
  constexpr int kWidth = 64, kHeight = 32;
  // Sized to stride times height exactly, with nothing after the last row.
  std::vector<uint8_t> luma(kWidth * kHeight, 100), chroma(kWidth / 2 * (kHeight / 2), 100);
  alignas(16) int16_t dst[64 * 64];
  struct Case {
    bool chroma;
    int x, y, size;  // the block in the plane's own samples
    bool fractional;
    bool direct;  // read from the plane itself
  } const cases[] = {
      {false, 48, 16, 16, false, false},  // ends at the plane's last sample
      {false, 0, 16, 16, false, true},    // last row, with the rest of the row after it
      {false, 48, 0, 16, false, true},    // right edge, rows below it
      {false, 32, 24, 8, false, true},    // last row, 8 bytes of it after the block
      {false, 56, 24, 8, false, false},
      {true, 24, 8, 8, false, false},
      {true, 0, 8, 8, false, true},
      {true, 24, 0, 8, false, true},
      {true, 16, 12, 4, false, true},
      {true, 28, 12, 4, false, false},
      {false, 37, 13, 16, true, true},   // footprint on the last row, 8 bytes after it
      {false, 45, 5, 16, true, true},    // footprint on the last column, rows below it
      {false, 45, 13, 16, true, false},  // footprint on the plane's last sample
      {false, 46, 5, 16, true, false},   // footprint one column outside
      {false, 20, 14, 16, true, false},  // footprint one row outside
      {true, 14, 6, 8, true, true},
      {true, 22, 2, 8, true, true},
      {true, 22, 6, 8, true, false},
      {true, 23, 2, 8, true, false},
      {true, 10, 7, 8, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.chroma ? "chroma " : "luma ") << c.x << "," << c.y << " size "
                                      << c.size << (c.fractional ? " fractional" : " integer"));
    const int after = c.fractional ? (c.chroma ? 2 : 3) : 0;
    // A component of 1 is phase 1 in luma quarters and in chroma eighths alike.
    const int mv = c.fractional ? 1 : 0;
    if (c.chroma) {
      reach = {chroma.data(), chroma.data() + chroma.size(), after, after, 0, 0};
      // Doubled because the position is passed in luma samples, while the sizes are the chroma
      // plane's own.
      mc_chroma_block(reaching, mv, mv, 2 * c.x, 2 * c.y, dst, 64, chroma.data(), kWidth / 2, c.size, c.size,
                      kWidth / 2, kHeight / 2);
    } else {
      reach = {luma.data(), luma.data() + luma.size(), after, after, 0, 0};
      mc_luma_block(reaching, mv, mv, c.x, c.y, dst, 64, luma.data(), kWidth, c.size, c.size, kWidth,
                    kHeight);
    }
    // Checks both ways: a block that fits must not take the detour through a copy, and one that
    // does not fit must.
    EXPECT_EQ(reach.calls, c.direct ? 1 : 0);
    EXPECT_EQ(reach.beyond, 0);
  }
}

// Levels above what the processor has are skipped in SetUp, so the list can name all three
// everywhere.
INSTANTIATE_TEST_SUITE_P(kernels, inter_pred_test,
                         ::testing::Values(kernel_set{"portable", kernel_level::portable},
                                           kernel_set{"sse41", kernel_level::sse41},
                                           kernel_set{"avx2", kernel_level::avx2}),
                         kernel_name);

}  // namespace
