#include "hevc/motion.h"

#include <gtest/gtest.h>

#include <vector>

#include "hevc/error_queue.h"
#include "inter_test_picture.h"

using namespace vorlan::hevc;

namespace {

bool operator==(motion_vector a, motion_vector b) { return a.x == b.x && a.y == b.y; }

bool same_record(const pb_motion& a, const pb_motion& b) {
  for (int X = 0; X < 2; X++) {
    if (a.predFlag[X] != b.predFlag[X]) return false;
    if (a.predFlag[X] && (a.refIdx[X] != b.refIdx[X] || !(a.mv[X] == b.mv[X]))) return false;
  }
  return true;
}

pb_motion zero_p(int r) { return uni(0, r, 0, 0); }
pb_motion zero_b(int r) { return bi(r, 0, 0, r, 0, 0); }

std::string describe(const pb_motion& m) {
  std::string s;
  for (int X = 0; X < 2; X++)
    s += m.predFlag[X] ? "L" + std::to_string(X) + "[" + std::to_string(m.refIdx[X]) + "](" +
                             std::to_string(m.mv[X].x) + "," + std::to_string(m.mv[X].y) + ") "
                       : "-- ";
  return s;
}

// A 64x64 picture of 32x32 CTBs with the current POC 12; list 0 holds POCs 8
// and 4, list 1 POCs 16 and 4 (short-term), all present.
class motion_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    make_inter_test_picture(pic, 64, 64, 5, 1);
    make_inter_test_picture(col, 64, 64, 5, 2);
    pic.PicOrderCntVal = 12;
    col.PicOrderCntVal = 16;
    shdr.slice_type = SLICE_TYPE_B;
    shdr.MaxNumMergeCand = 5;
    shdr.num_ref_idx_l0_active = shdr.num_ref_idx_l1_active = 2;
    const int pocs[2][2] = {{8, 4}, {16, 4}};
    for (int X = 0; X < 2; X++)
      for (int i = 0; i < 2; i++) {
        shdr.RefPicList_POC[X][i] = pocs[X][i];
        shdr.RefPicList[X][i] = X * 2 + i;
        slice.ref_pic[X][i] = &col;
      }
    slice.shdr = &shdr;
    slice.errors = &errors;
    slice.collocated_lists = &col_lists;
    slice.collocated_list_count = 1;
    slice.NoBackwardPredFlag = derive_no_backward_pred_flag(shdr, pic.PicOrderCntVal);
  }

  // Marks the 1 << log2 square at (x, y) as an inter coding block with motion m.
  void inter_block(int x, int y, int log2, const pb_motion& m, picture* p = nullptr) {
    picture& target = p ? *p : pic;
    target.set_pred_mode(x, y, log2, MODE_INTER);
    target.set_pb_motion(x, y, 1 << log2, 1 << log2, m);
  }

  void current_cb(int x, int y, int log2, int part_mode) {
    pic.set_pred_mode(x, y, log2, MODE_INTER);
    pic.set_log2_cb_size(x, y, log2, true);
    pic.set_part_mode(x, y, part_mode);
  }

  std::vector<pb_motion> merge_list(const pb_position& pb) {
    std::vector<pb_motion> out;
    for (int i = 0; i < shdr.MaxNumMergeCand; i++) {
      pb_motion m;
      derive_merge_motion(slice, pic, pb, i, &m);
      out.push_back(m);
    }
    return out;
  }

  void expect_list(const pb_position& pb, const std::vector<pb_motion>& expected) {
    const std::vector<pb_motion> got = merge_list(pb);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++)
      EXPECT_TRUE(same_record(got[i], expected[i]))
          << "merge_idx " << i << ": " << describe(got[i]) << "expected " << describe(expected[i]);
  }

  int warnings_of(int code) const {
    int n = 0;
    for (int i = 0; i < errors.count(); i++) n += errors.warning(i) == code;
    return n;
  }

 public:
  picture pic, col;
  ref_list_info col_lists;
  slice_segment_header shdr;
  error_queue errors;
  inter_slice slice;
};

TEST(scale_motion_vector, follows_the_distance_formulas_and_their_clipping) {
  struct {
    motion_vector mv;
    int td, tb;
    motion_vector expected;
    bool ok;
  } cases[] = {
      {{8, -8}, 1, 1, {8, -8}, true},
      {{100, -100}, 2, 1, {50, -50}, true},
      {{3, -3}, 2, 1, {1, -1}, true},              // (384 + 127) >> 8, sign applied after
      {{256, -1000}, 120, 120, {257, -1004}, true},  // distScaleFactor 257, not 256
      {{1000, 0}, 300, 1, {8, 0}, true},           // td clipped to 127
      {{1000, 0}, 127, 1, {8, 0}, true},
      {{10, -10}, 1, 1000, {160, -160}, true},     // tb 127, distScaleFactor clipped to 4095
      {{32767, -32768}, 1, 127, {32767, -32768}, true},  // result clipped to 16 bits
      {{4, 0}, -1, 1, {-4, 0}, true},
      {{256, 0}, -500, 64, {-128, 0}, true},       // td -128, tx truncates towards zero
      {{5, 7}, 0, 3, {5, 7}, false},
      {{5, 7}, 0, 0, {5, 7}, false},
  };
  for (const auto& c : cases) {
    motion_vector out = {-1, -1};
    EXPECT_EQ(scale_motion_vector(&out, c.mv, c.td, c.tb), c.ok) << c.td << " " << c.tb;
    EXPECT_EQ(out.x, c.expected.x) << c.td << " " << c.tb;
    EXPECT_EQ(out.y, c.expected.y) << c.td << " " << c.tb;
  }
}

TEST(same_motion, ignores_the_fields_of_unused_lists) {
  pb_motion a = uni(0, 1, 4, 4), b = uni(0, 1, 4, 4);
  b.refIdx[1] = 3;
  b.mv[1] = {9, 9};
  EXPECT_TRUE(same_motion(a, b));
  EXPECT_FALSE(same_motion(a, uni(0, 0, 4, 4)));
  EXPECT_FALSE(same_motion(a, uni(0, 1, 4, 5)));
  EXPECT_FALSE(same_motion(a, uni(1, 1, 4, 4)));
  EXPECT_FALSE(same_motion(a, bi(1, 4, 4, 0, 0, 0)));
}

TEST_F(motion_fixture, zero_candidates_count_through_the_active_reference_indices) {
  const pb_position pb = {16, 16, 8, 16, 16, 8, 8, 0};
  current_cb(16, 16, 3, PART_2Nx2N);
  shdr.slice_type = SLICE_TYPE_P;
  shdr.num_ref_idx_l0_active = 2;
  expect_list(pb, {zero_p(0), zero_p(1), zero_p(0), zero_p(0), zero_p(0)});
  shdr.num_ref_idx_l0_active = 4;
  expect_list(pb, {zero_p(0), zero_p(1), zero_p(2), zero_p(3), zero_p(0)});
  shdr.slice_type = SLICE_TYPE_B;
  shdr.num_ref_idx_l0_active = 3;
  shdr.num_ref_idx_l1_active = 2;
  expect_list(pb, {zero_b(0), zero_b(1), zero_b(0), zero_b(0), zero_b(0)});
  shdr.MaxNumMergeCand = 2;
  expect_list(pb, {zero_b(0), zero_b(1)});
}

// The 8x8 block at (16, 16) sees all five spatial neighbours: A1 (15, 23) and
// A0 (15, 24) in the 8x8 blocks left of it, B2 (15, 15), B1 (23, 15) and B0
// (24, 15) above, all earlier in z-scan order.
TEST_F(motion_fixture, spatial_candidates_with_pruning_and_the_b2_rule) {
  const pb_position pb = {16, 16, 8, 16, 16, 8, 8, 0};
  current_cb(16, 16, 3, PART_2Nx2N);
  shdr.slice_type = SLICE_TYPE_P;
  shdr.num_ref_idx_l0_active = 1;
  const pb_motion M = uni(0, 0, 4, 4), N = uni(0, 0, 8, 0), O = uni(0, 0, -4, 2),
                  Q = uni(0, 0, 0, 12), R = uni(0, 0, 6, 6);
  struct {
    const char* name;
    pb_motion A1, B1, B0, A0, B2;
    std::vector<pb_motion> expected;
  } cases[] = {
      {"all distinct: B2 dropped", M, N, O, Q, R, {M, N, O, Q, zero_p(0)}},
      {"A0 pruned against A1 keeps B2", M, N, O, M, R, {M, N, O, R, zero_p(0)}},
      // B0 is compared with B1 even though B1 itself was pruned against A1.
      {"chain A1 = B1 = B0", M, M, M, Q, R, {M, Q, R, zero_p(0), zero_p(0)}},
      {"B2 pruned against B1", M, N, O, M, N, {M, N, O, zero_p(0), zero_p(0)}},
      {"B0 not compared with A1", M, N, M, Q, R, {M, N, M, Q, zero_p(0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    inter_block(8, 16, 3, c.A1);  // covers A1 (15, 23)
    inter_block(8, 24, 3, c.A0);
    inter_block(16, 8, 3, c.B1);
    inter_block(24, 8, 3, c.B0);
    inter_block(8, 8, 3, c.B2);
    expect_list(pb, c.expected);
  }
}

TEST_F(motion_fixture, unavailable_and_intra_neighbours_give_no_candidate) {
  // The 16x16 block at (16, 0): A1 (15, 15) is decoded, A0 (15, 16) comes
  // later in z-scan order, nothing lies above.
  const pb_position pb = {16, 0, 16, 16, 0, 16, 16, 0};
  current_cb(16, 0, 4, PART_2Nx2N);
  shdr.slice_type = SLICE_TYPE_P;
  shdr.num_ref_idx_l0_active = 1;
  const pb_motion M = uni(0, 0, 4, 4);
  inter_block(0, 0, 4, M);
  inter_block(0, 16, 4, uni(0, 0, 9, 9));
  expect_list(pb, {M, zero_p(0), zero_p(0), zero_p(0), zero_p(0)});
  pic.set_pred_mode(0, 0, 4, MODE_INTRA);
  expect_list(pb, {zero_p(0), zero_p(0), zero_p(0), zero_p(0), zero_p(0)});

  // The block at (32, 0) starts another slice: the first CTB is not its own.
  const pb_position next = {32, 0, 16, 32, 0, 16, 16, 0};
  current_cb(32, 0, 4, PART_2Nx2N);
  inter_block(16, 0, 4, M);
  expect_list(next, {M, zero_p(0), zero_p(0), zero_p(0), zero_p(0)});
  pic.ctb.unit(1, 0).SliceAddrRS = 1;
  expect_list(next, {zero_p(0), zero_p(0), zero_p(0), zero_p(0), zero_p(0)});
}

TEST_F(motion_fixture, second_partition_does_not_merge_into_the_first) {
  shdr.slice_type = SLICE_TYPE_P;
  shdr.num_ref_idx_l0_active = 1;
  const pb_motion first = uni(0, 0, 4, 4), above = uni(0, 0, 8, 8), left = uni(0, 0, 2, 2);
  struct {
    int part_mode;
    pb_position pb;
    std::vector<pb_motion> expected;
  } cases[] = {
      // Nx2N, second block (24, 16) 8x16: A1 (23, 31) is the first block; B1
      // (31, 15) and B2 (23, 15) on the block above; B0 and A0 come later.
      {PART_Nx2N, {16, 16, 16, 24, 16, 8, 16, 1}, {above, zero_p(0), zero_p(0), zero_p(0), zero_p(0)}},
      // 2NxN, second block (16, 24) 16x8: B1 (31, 23) is the first block; A1
      // (15, 31) and B2 (15, 23) on the left block, A0 (15, 32) and B0 later.
      {PART_2NxN, {16, 16, 16, 16, 24, 16, 8, 1}, {left, zero_p(0), zero_p(0), zero_p(0), zero_p(0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part_mode);
    pic.motion.clear();
    pic.clear_metadata();
    inter_block(16, 0, 4, above);
    inter_block(0, 16, 4, left);
    current_cb(16, 16, 4, c.part_mode);
    pic.set_pb_motion(16, 16, c.part_mode == PART_Nx2N ? 8 : 16, c.part_mode == PART_Nx2N ? 16 : 8,
                      first);
    expect_list(c.pb, c.expected);
  }
}

TEST_F(motion_fixture, parallel_merge_level_shares_one_list_and_drops_neighbours_in_its_region) {
  const pb_motion B = bi(0, 4, 4, 1, -4, -4), N = uni(0, 1, 8, 0);
  shdr.num_ref_idx_l0_active = shdr.num_ref_idx_l1_active = 1;
  // 8x8 coding block at (16, 16) split 2NxN into two 8x4 blocks, level 3: both
  // blocks get the list of the whole 8x8 block, bi-prediction reduced to list 0.
  current_cb(16, 16, 3, PART_2NxN);
  inter_block(8, 16, 3, B);  // A1 of the 8x8 block
  inter_block(16, 8, 3, N);  // B1
  slice.Log2ParMrgLevel = 3;
  shdr.MaxNumMergeCand = 3;
  pb_motion B_l0 = B;
  B_l0.predFlag[1] = 0;
  B_l0.refIdx[1] = -1;
  pb_motion comb = bi(1, 8, 0, 1, -4, -4);
  comb.predFlag[1] = 0;
  comb.refIdx[1] = -1;
  for (int partIdx = 0; partIdx < 2; partIdx++) {
    SCOPED_TRACE(partIdx);
    expect_list({16, 16, 8, 16, 16 + 4 * partIdx, 8, 4, partIdx}, {B_l0, N, comb});
  }

  // Level 4: the 8x8 block at (24, 8) finds every neighbour inside its own
  // 16x16 region except B0, which lies in the next CTB.
  pic.clear_metadata();
  pic.motion.clear();
  current_cb(24, 8, 3, PART_2Nx2N);
  inter_block(16, 8, 3, uni(0, 0, 1, 1));
  inter_block(16, 0, 3, uni(0, 0, 2, 2));
  inter_block(24, 0, 3, uni(0, 0, 3, 3));
  shdr.slice_type = SLICE_TYPE_P;
  shdr.MaxNumMergeCand = 2;
  const pb_position pb = {24, 8, 8, 24, 8, 8, 8, 0};
  slice.Log2ParMrgLevel = 4;
  expect_list(pb, {zero_p(0), zero_p(0)});
  slice.Log2ParMrgLevel = 2;
  expect_list(pb, {uni(0, 0, 1, 1), uni(0, 0, 3, 3)});
}

TEST_F(motion_fixture, combined_bipredictive_candidates) {
  const pb_position pb = {16, 16, 8, 16, 16, 8, 8, 0};
  current_cb(16, 16, 3, PART_2Nx2N);
  // List 0: POCs 8, 4; list 1: POCs 16, 4.
  struct {
    const char* name;
    pb_motion A1, B1;
    std::vector<pb_motion> expected;
  } cases[] = {
      {"l0 of A1 with l1 of B1", uni(0, 0, 4, 4), uni(1, 0, -4, 0),
       {uni(0, 0, 4, 4), uni(1, 0, -4, 0), bi(0, 4, 4, 0, -4, 0), zero_b(0), zero_b(1)}},
      {"same picture and vector is no new candidate", uni(0, 1, 4, 4), uni(1, 1, 4, 4),
       {uni(0, 1, 4, 4), uni(1, 1, 4, 4), zero_b(0), zero_b(1), zero_b(0)}},
      {"same picture, other vector", uni(0, 1, 4, 4), uni(1, 1, 4, 5),
       {uni(0, 1, 4, 4), uni(1, 1, 4, 5), bi(1, 4, 4, 1, 4, 5), zero_b(0), zero_b(1)}},
      {"both orders of two bi candidates", bi(0, 1, 1, 0, 2, 2), bi(1, 3, 3, 1, 4, 4),
       {bi(0, 1, 1, 0, 2, 2), bi(1, 3, 3, 1, 4, 4), bi(0, 1, 1, 1, 4, 4), bi(1, 3, 3, 0, 2, 2),
        zero_b(0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    inter_block(8, 16, 3, c.A1);
    inter_block(16, 8, 3, c.B1);
    expect_list(pb, c.expected);
  }
}

TEST_F(motion_fixture, bi_candidates_of_8x4_and_4x8_blocks_keep_list_0) {
  shdr.num_ref_idx_l0_active = shdr.num_ref_idx_l1_active = 1;
  shdr.MaxNumMergeCand = 1;
  current_cb(16, 16, 3, PART_Nx2N);
  inter_block(8, 16, 3, bi(0, 4, 4, 0, 8, 8));
  pb_motion m;
  derive_merge_motion(slice, pic, {16, 16, 8, 16, 16, 4, 8, 0}, 0, &m);
  EXPECT_TRUE(same_record(m, uni(0, 0, 4, 4))) << describe(m);
  derive_merge_motion(slice, pic, {16, 16, 16, 16, 16, 8, 8, 0}, 0, &m);
  EXPECT_TRUE(same_record(m, bi(0, 4, 4, 0, 8, 8))) << describe(m);
}

// Temporal candidates: the collocated picture (POC 16) is list 1 entry 0.
class temporal_fixture : public motion_fixture {
 protected:
  void SetUp() override {
    motion_fixture::SetUp();
    shdr.slice_temporal_mvp_enabled_flag = 1;
    shdr.collocated_from_l0_flag = 0;
    shdr.collocated_ref_idx = 0;
    col_lists.PicOrderCnt[0][0] = 8;   // colPocDiff 8
    col_lists.PicOrderCnt[0][1] = 12;  // colPocDiff 4
    col_lists.PicOrderCnt[1][0] = 20;  // colPocDiff -4
    col_lists.PicOrderCnt[1][1] = 0;
  }

  bool temporal(int xPb, int yPb, int w, int h, int refIdx, int X, motion_vector* mv) {
    return derive_temporal_mv(slice, pic, xPb, yPb, w, h, refIdx, X, mv);
  }
};

TEST_F(temporal_fixture, bottom_right_then_centre_with_scaling) {
  inter_block(16, 16, 4, uni(0, 1, 64, -32), &col);  // colPocDiff 4
  inter_block(0, 0, 4, uni(0, 0, 40, 8), &col);      // colPocDiff 8
  motion_vector mv;
  // Block (0, 0) 16x16: bottom-right (16, 16). Target list 0 entry 0, POC 8:
  // currPocDiff 4 = colPocDiff, unscaled.
  ASSERT_TRUE(temporal(0, 0, 16, 16, 0, 0, &mv));
  EXPECT_TRUE(mv == (motion_vector{64, -32}));
  // Target list 1 entry 0, POC 16: currPocDiff -4, scaled by -1.
  ASSERT_TRUE(temporal(0, 0, 16, 16, 0, 1, &mv));
  EXPECT_TRUE(mv == (motion_vector{-64, 32}));
  // Block (0, 0) 8x8: bottom-right (8, 8) rounds to (0, 0); colPocDiff 8 and
  // currPocDiff 8 (list 1 entry 1, POC 4).
  ASSERT_TRUE(temporal(0, 0, 8, 8, 1, 1, &mv));
  EXPECT_TRUE(mv == (motion_vector{40, 8}));
  // Intra at the bottom-right position: the centre (8, 8) -> (0, 0), with
  // currPocDiff 4 against colPocDiff 8: halved.
  col.set_pred_mode(16, 16, 4, MODE_INTRA);
  ASSERT_TRUE(temporal(0, 0, 16, 16, 0, 0, &mv));
  EXPECT_TRUE(mv == (motion_vector{20, 4}));
  EXPECT_EQ(errors.count(), 0);
}

TEST_F(temporal_fixture, bottom_right_stays_in_the_ctb_row_and_the_picture) {
  inter_block(0, 32, 4, uni(0, 1, 1, 1), &col);   // bottom-right of (0, 16) 16x16: next CTB row
  inter_block(0, 16, 4, uni(0, 1, 2, 2), &col);   // its centre (8, 24)
  inter_block(48, 48, 4, uni(0, 1, 3, 3), &col);  // centre of (48, 48) 16x16
  motion_vector mv;
  ASSERT_TRUE(temporal(0, 16, 16, 16, 0, 0, &mv));
  EXPECT_TRUE(mv == (motion_vector{2, 2}));
  ASSERT_TRUE(temporal(48, 48, 16, 16, 0, 0, &mv));  // bottom-right (64, 64) outside
  EXPECT_TRUE(mv == (motion_vector{3, 3}));
}

TEST_F(temporal_fixture, collocated_list_choice_for_bi_predicted_blocks) {
  // List 0 part: colPocDiff 4; list 1 part: colPocDiff -4. Target: list X entry 0.
  inter_block(16, 16, 4, bi(1, 10, 0, 0, 20, 0), &col);
  struct {
    int POC_current;
    int collocated_from_l0_flag;
    int X;
    motion_vector expected;
  } cases[] = {
      // POC 12 with list 1 entry 0 at 16: backward prediction, so the list
      // is collocated_from_l0_flag.
      {12, 0, 0, {10, 0}},    // list 0: colPocDiff 4, currPocDiff 4
      {12, 1, 0, {-20, 0}},   // list 1: colPocDiff -4, currPocDiff 4
  };
  for (const auto& c : cases) {
    pic.PicOrderCntVal = c.POC_current;
    shdr.collocated_from_l0_flag = uint8_t(c.collocated_from_l0_flag);
    slice.NoBackwardPredFlag = derive_no_backward_pred_flag(shdr, pic.PicOrderCntVal);
    // collocated_from_l0_flag 1 takes the collocated picture from list 0.
    motion_vector mv;
    ASSERT_TRUE(temporal(0, 0, 16, 16, 0, c.X, &mv));
    EXPECT_TRUE(mv == c.expected) << mv.x << "," << mv.y;
  }
  // Every reference at or before the current picture: list X of the block.
  shdr.RefPicList_POC[1][0] = 10;
  shdr.RefPicList_POC[1][1] = 6;
  pic.PicOrderCntVal = 16;
  slice.NoBackwardPredFlag = derive_no_backward_pred_flag(shdr, pic.PicOrderCntVal);
  ASSERT_TRUE(slice.NoBackwardPredFlag);
  motion_vector mv;
  ASSERT_TRUE(temporal(0, 0, 16, 16, 0, 1, &mv));  // list 1 part, colPocDiff -4, currPocDiff 6
  motion_vector expected;
  scale_motion_vector(&expected, {20, 0}, -4, 6);
  EXPECT_TRUE(mv == expected);
  ASSERT_TRUE(temporal(0, 0, 16, 16, 0, 0, &mv));  // list 0 part, colPocDiff 4, currPocDiff 8
  EXPECT_TRUE(mv == (motion_vector{20, 0}));
}

TEST_F(temporal_fixture, no_candidate_without_a_usable_collocated_block) {
  inter_block(16, 16, 4, uni(0, 1, 64, -32), &col);
  inter_block(0, 0, 4, uni(0, 1, 64, -32), &col);
  motion_vector mv;
  ASSERT_TRUE(temporal(0, 0, 16, 16, 0, 0, &mv));

  struct {
    const char* name;
    void (*spoil)(temporal_fixture&);
    int warning;
  } cases[] = {
      {"disabled", [](temporal_fixture& f) { f.shdr.slice_temporal_mvp_enabled_flag = 0; }, 0},
      {"long-term collocated reference, short-term target",
       [](temporal_fixture& f) { f.col_lists.LongTermRefPic[0][1] = 1; }, 0},
      {"short-term collocated reference, long-term target",
       [](temporal_fixture& f) { f.shdr.LongTermRefPic[0][0] = 1; }, 0},
      {"generated missing reference", [](temporal_fixture& f) { f.col.integrity = 1; }, 0},
      {"unknown slice header", [](temporal_fixture& f) { f.slice.collocated_list_count = 0; }, 0},
      {"collocated picture missing",
       [](temporal_fixture& f) { f.slice.ref_pic[1][0] = nullptr; },
       HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED},
      {"collocated_ref_idx out of range", [](temporal_fixture& f) { f.shdr.collocated_ref_idx = 16; },
       HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temporal_fixture& f = *this;
    const inter_slice saved_slice = slice;
    const slice_segment_header saved_shdr = shdr;
    const ref_list_info saved_lists = col_lists;
    const int before = errors.count();
    c.spoil(f);
    mv = {5, 5};
    EXPECT_FALSE(temporal(0, 0, 16, 16, 0, 0, &mv));
    EXPECT_TRUE(mv == (motion_vector{0, 0}));
    EXPECT_EQ(errors.count() - before, c.warning ? 1 : 0);
    if (c.warning) {
      EXPECT_EQ(errors.warning(errors.count() - 1), c.warning);
    }
    slice = saved_slice;
    shdr = saved_shdr;
    col_lists = saved_lists;
    col.integrity = 0;
  }
}

TEST_F(temporal_fixture, long_term_references_are_not_scaled) {
  inter_block(16, 16, 4, uni(0, 1, 64, -32), &col);
  col_lists.LongTermRefPic[0][1] = 1;
  shdr.LongTermRefPic[0][1] = 1;  // POC 4: currPocDiff 8 against colPocDiff 4
  motion_vector mv;
  ASSERT_TRUE(temporal(0, 0, 16, 16, 1, 0, &mv));
  EXPECT_TRUE(mv == (motion_vector{64, -32}));
}

TEST_F(temporal_fixture, zero_collocated_distance_warns_and_keeps_the_vector) {
  inter_block(16, 16, 4, uni(0, 1, 64, -32), &col);
  col_lists.PicOrderCnt[0][1] = 16;  // the collocated block refers to its own POC
  motion_vector mv;
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(temporal(0, 0, 16, 16, 0, 0, &mv));
    EXPECT_TRUE(mv == (motion_vector{64, -32}));
  }
  EXPECT_EQ(warnings_of(HEVC_WARNING_INCORRECT_MOTION_VECTOR_SCALING), 2);
  EXPECT_EQ(pic.integrity, 3);
}

// merge_idx 0 is settled by A1 before the temporal candidate is needed; the
// temporal candidate's warning still counts for every block.
TEST_F(temporal_fixture, merge_settled_by_a_spatial_candidate_still_warns_per_block) {
  const pb_position pb = {16, 16, 8, 16, 16, 8, 8, 0};
  current_cb(16, 16, 3, PART_2Nx2N);
  inter_block(8, 16, 3, uni(0, 0, 4, 4));            // A1
  inter_block(16, 16, 4, uni(0, 1, 64, -32), &col);  // collocated block
  col_lists.PicOrderCnt[0][1] = 16;  // the collocated block refers to its own POC
  shdr.slice_type = SLICE_TYPE_P;
  shdr.collocated_from_l0_flag = 1;
  slice.ref_pic[0][0] = &col;
  for (int i = 0; i < 2; i++) {
    pb_motion m;
    derive_merge_motion(slice, pic, pb, 0, &m);
    EXPECT_TRUE(same_record(m, uni(0, 0, 4, 4))) << describe(m);
  }
  EXPECT_EQ(warnings_of(HEVC_WARNING_INCORRECT_MOTION_VECTOR_SCALING), 2);
  EXPECT_EQ(pic.integrity, 3);
}

TEST_F(temporal_fixture, merge_appends_the_temporal_candidate_with_reference_index_0) {
  const pb_position pb = {0, 0, 16, 0, 0, 16, 16, 0};
  current_cb(0, 0, 4, PART_2Nx2N);
  inter_block(16, 16, 4, uni(0, 1, 64, -32), &col);  // list 0: unscaled; list 1: currPocDiff -4
  shdr.MaxNumMergeCand = 2;
  expect_list(pb, {bi(0, 64, -32, 0, -64, 32), zero_b(0)});
  shdr.slice_type = SLICE_TYPE_P;
  shdr.collocated_from_l0_flag = 1;
  slice.ref_pic[0][0] = &col;
  expect_list(pb, {uni(0, 0, 64, -32), zero_p(0)});
}

// AMVP for the 8x8 block at (16, 16) (all five neighbours available) unless a
// case clears some of them.
class amvp_fixture : public motion_fixture {
 protected:
  void SetUp() override {
    motion_fixture::SetUp();
    current_cb(16, 16, 3, PART_2Nx2N);
  }
  motion_vector predictor(int X, int refIdx, int flag) {
    return derive_amvp_predictor(slice, pic, pb, X, refIdx, flag);
  }
  const pb_position pb = {16, 16, 8, 16, 16, 8, 8, 0};
};

TEST_F(amvp_fixture, spatial_candidates_first_pass_takes_either_list_unscaled) {
  // Target list 0 entry 0 (POC 8). A0 refers to POC 4; A1 refers to POC 8
  // only through list 1, which then holds POC 8 as its entry 1.
  shdr.RefPicList_POC[1][1] = 8;
  inter_block(8, 24, 3, uni(0, 1, 100, 100));  // A0: POC 4, not the target
  inter_block(8, 16, 3, uni(1, 1, 7, -7));      // A1: other list, POC 8
  inter_block(16, 8, 3, uni(0, 0, 3, 3));       // B1: POC 8
  EXPECT_TRUE(predictor(0, 0, 0) == (motion_vector{7, -7}));
  EXPECT_TRUE(predictor(0, 0, 1) == (motion_vector{3, 3}));
}

TEST_F(amvp_fixture, second_pass_scales_short_term_references) {
  // Target list 0 entry 0 (POC 8, tb 4). A0 refers to POC 4 (td 8): halved.
  inter_block(8, 24, 3, uni(0, 1, 100, -50));
  struct {
    const char* name;
    bool lt_target, lt_neighbour;
    bool found;
    motion_vector expected;
  } cases[] = {
      {"both short-term", false, false, true, {50, -25}},
      {"both long-term: unscaled", true, true, true, {100, -50}},
      {"kinds differ", true, false, false, {0, 0}},
      {"kinds differ the other way", false, true, false, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shdr.LongTermRefPic[0][0] = c.lt_target;
    shdr.LongTermRefPic[0][1] = c.lt_neighbour;
    EXPECT_TRUE(predictor(0, 0, 0) == c.expected);
  }
}

TEST_F(amvp_fixture, without_left_neighbours_b_is_searched_again_with_scaling) {
  // Only the B neighbours are there (A0 and A1 stay intra).
  struct {
    const char* name;
    int current_poc, target_poc, neighbour_poc;
    motion_vector mv;
    motion_vector expected0, expected1;
  } cases[] = {
      // Distance 120 on both sides: A takes B unscaled, and the re-search keeps
      // the vector instead of scaling it by 257 / 256; the duplicate goes.
      {"same distance 120", 120, 0, 0, {256, -256}, {256, -256}, {0, 0}},
      // B refers to another picture: the first pass finds nothing; the
      // re-search scales (td 8, tb 4).
      {"scaled", 12, 8, 4, {100, -50}, {50, -25}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pic.PicOrderCntVal = c.current_poc;
    shdr.RefPicList_POC[0][0] = c.target_poc;
    shdr.RefPicList_POC[0][1] = c.neighbour_poc;
    inter_block(16, 8, 3, uni(0, c.neighbour_poc == c.target_poc ? 0 : 1, c.mv.x, c.mv.y));
    EXPECT_TRUE(predictor(0, 0, 0) == c.expected0);
    EXPECT_TRUE(predictor(0, 0, 1) == c.expected1);
  }
}

TEST_F(amvp_fixture, first_pass_b_and_scaled_a_stay_apart) {
  // A1 refers to POC 4 (scaled by 1/2), B1 to the target itself.
  inter_block(8, 16, 3, uni(0, 1, 40, 40));
  inter_block(16, 8, 3, uni(0, 0, 20, 20));
  // Equal vectors: B is dropped and the temporal candidate (none) leaves zero.
  EXPECT_TRUE(predictor(0, 0, 0) == (motion_vector{20, 20}));
  EXPECT_TRUE(predictor(0, 0, 1) == (motion_vector{0, 0}));
  inter_block(16, 8, 3, uni(0, 0, 24, 20));
  EXPECT_TRUE(predictor(0, 0, 1) == (motion_vector{24, 20}));
}

TEST_F(amvp_fixture, temporal_candidate_fills_a_missing_spatial_one) {
  shdr.slice_temporal_mvp_enabled_flag = 1;
  shdr.collocated_from_l0_flag = 0;
  col_lists.PicOrderCnt[0][0] = 12;                    // colPocDiff 4 = currPocDiff
  inter_block(16, 16, 4, uni(0, 0, -8, 16), &col);     // bottom-right (24, 24) -> (16, 16)
  inter_block(16, 8, 3, uni(0, 0, 4, 4));              // B1
  EXPECT_TRUE(predictor(0, 0, 0) == (motion_vector{4, 4}));
  EXPECT_TRUE(predictor(0, 0, 1) == (motion_vector{-8, 16}));
}

TEST_F(amvp_fixture, motion_vector_difference_wraps_to_16_bits) {
  inter_block(16, 8, 3, uni(0, 0, 32767, -32768));
  pb_syntax syntax;
  syntax.inter_pred_idc = PRED_L0;
  syntax.ref_idx_lX[0] = 0;
  syntax.mvd_lX[0] = {1, -1};
  pb_motion m;
  derive_pb_motion(slice, pic, pb, syntax, &m);
  EXPECT_EQ(m.predFlag[0], 1);
  EXPECT_EQ(m.predFlag[1], 0);
  EXPECT_EQ(m.refIdx[1], -1);
  EXPECT_EQ(m.mv[0].x, -32768);
  EXPECT_EQ(m.mv[0].y, 32767);
  syntax.inter_pred_idc = PRED_BI;
  syntax.ref_idx_lX[1] = 1;
  syntax.mvd_lX[1] = {3, 4};
  derive_pb_motion(slice, pic, pb, syntax, &m);
  EXPECT_EQ(m.predFlag[1], 1);
  EXPECT_EQ(m.refIdx[1], 1);
  // The predictor is B1's list-0 vector scaled from distance 4 to 8 and
  // clipped to (32767, -32768); the difference then wraps.
  EXPECT_TRUE(m.mv[1] == (motion_vector{-32766, -32764})) << m.mv[1].x << "," << m.mv[1].y;
}

}  // namespace
