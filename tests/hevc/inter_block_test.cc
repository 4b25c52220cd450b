/*
 * Follows coded prediction blocks from slice set-up to stored motion and samples. The fixture
 * resolves a P slice against a small picture table, and the tests decode hand-written syntax with
 * it. The slice points at the header, so header edits show through at once in the collocated
 * picture; what init_inter_slice derives, such as the weighting and backward flags, needs another
 * call after an edit. Block metadata has to be in the current picture before a block is decoded,
 * as later blocks predict from it.
 */
#include "hevc/inter_block.h"

#include <gtest/gtest.h>

#include <vector>

#include "hevc/pps.h"
#include "hevc/inter_pred.h"
#include "inter_test_picture.h"

using namespace vorlan::hevc;

namespace {

// A P slice over a 64x64 picture (POC 8) whose list 0 names a matching
// reference (POC 4), one of another size (POC 6) and an id without a picture.
class inter_block_test : public ::testing::Test {
 protected:
  void SetUp() override {
    make_inter_test_picture(cur, 64, 64, 5, 1);
    make_inter_test_picture(ref, 64, 64, 5, 2);
    make_inter_test_picture(other_size, 64, 48, 5, 3);
    cur.PicOrderCntVal = 8;
    // The index is the picture id: 1 and 3 have pictures, 0 and 2 are empty, and 9 lies past the
    // end.
    ctx.pictures = {nullptr, &other_size, nullptr, &ref};
    shdr.slice_type = SLICE_TYPE_P;
    shdr.num_ref_idx_l0_active = 3;
    // The POCs all lie before the current picture's 8, so NoBackwardPredFlag starts out true.
    const int ids[3] = {3, 1, 9}, pocs[3] = {4, 6, 2};
    for (int i = 0; i < 3; i++) {
      shdr.RefPicList[0][i] = ids[i];
      shdr.RefPicList_POC[0][i] = pocs[i];
    }
    init_inter_slice(&slice, ctx, shdr, pps, cur);
  }

  picture_table ctx;
  picture cur, ref, other_size;
  slice_segment_header shdr;
  pic_parameter_set pps;
  inter_slice slice;
};

TEST_F(inter_block_test, init_inter_slice_resolves_the_active_entries) {
  EXPECT_EQ(slice.shdr, &shdr);
  EXPECT_EQ(slice.ref_pic[0][0], &ref);
  EXPECT_EQ(slice.ref_pic[0][1], nullptr);  // another size
  EXPECT_EQ(slice.ref_pic[0][2], nullptr);  // no picture
  EXPECT_EQ(slice.ref_pic[0][3], nullptr);  // not active
  EXPECT_EQ(slice.ref_pic[1][0], nullptr);  // no list 1 in a P slice
  EXPECT_EQ(slice.errors, &ctx.errors);
  EXPECT_EQ(slice.dsp, &ctx.dsp);
  EXPECT_TRUE(slice.NoBackwardPredFlag);
  EXPECT_FALSE(slice.explicit_weighting);

  // Only the flag of the slice's own type counts: weighted_pred_flag for P, weighted_bipred_flag
  // for B.
  struct {
    int slice_type;
    uint8_t weighted_pred_flag, weighted_bipred_flag;
    bool explicit_weighting;
  } cases[] = {{SLICE_TYPE_P, 1, 0, true}, {SLICE_TYPE_P, 0, 1, false},
               {SLICE_TYPE_B, 1, 0, false}, {SLICE_TYPE_B, 0, 1, true}};
  for (const auto& c : cases) {
    shdr.slice_type = c.slice_type;
    pps.weighted_pred_flag = c.weighted_pred_flag;
    pps.weighted_bipred_flag = c.weighted_bipred_flag;
    init_inter_slice(&slice, ctx, shdr, pps, cur);
    EXPECT_EQ(slice.explicit_weighting, c.explicit_weighting);
  }
  pps.log2_parallel_merge_level = 4;
  shdr.RefPicList_POC[0][2] = 9;  // after the current picture
  // Entry 2 resolves to no picture, yet its POC alone, 9 against 8, has to clear the flag.
  init_inter_slice(&slice, ctx, shdr, pps, cur);
  EXPECT_EQ(slice.Log2ParMrgLevel, 4);
  EXPECT_FALSE(slice.NoBackwardPredFlag);

  // P slices take the collocated picture from list 0, whatever the flag says.
  shdr.slice_type = SLICE_TYPE_P;
  shdr.collocated_from_l0_flag = 0;
  EXPECT_EQ(collocated_picture(slice), nullptr);  // temporal prediction off
  shdr.slice_temporal_mvp_enabled_flag = 1;
  EXPECT_EQ(collocated_picture(slice), &ref);
  // Entry 1 is the picture of another size, which was resolved to null.
  shdr.collocated_ref_idx = 1;
  EXPECT_EQ(collocated_picture(slice), nullptr);
  // Valid indices end at 15, so this one must be caught before the list is read.
  shdr.collocated_ref_idx = 16;
  EXPECT_EQ(collocated_picture(slice), nullptr);
}

TEST_F(inter_block_test, a_reference_of_another_size_is_missing_not_read) {
  pb_syntax syntax;
  syntax.ref_idx_lX[0] = 1;
  cur.set_pred_mode(0, 0, 4, MODE_INTER);
  // The position reads xCb, yCb, nCbS, xPb, yPb, nPbW, nPbH, partIdx.
  decode_inter_prediction_block(slice, cur, {0, 0, 16, 0, 0, 16, 16, 0}, syntax);
  ASSERT_EQ(ctx.errors.count(), 1);
  EXPECT_EQ(ctx.errors.warning(0), HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED);
  EXPECT_EQ(cur.integrity, 3);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) ASSERT_EQ(cur.planes[0][y * cur.luma_stride + x], 128);
}

TEST_F(inter_block_test, motion_is_stored_after_the_prediction_for_the_next_block) {
  // A 16x16 coding block split 2NxN: the first block codes (8, 4) against a
  // zero predictor; the second takes it from B1, inside the same coding block.
  cur.set_pred_mode(16, 16, 4, MODE_INTER);
  cur.set_log2_cb_size(16, 16, 4, true);
  cur.set_part_mode(16, 16, PART_2NxN);
  pb_syntax first;
  first.ref_idx_lX[0] = 0;
  // In quarter luma samples: two to the right, one down.
  first.mvd_lX[0] = {8, 4};
  // This block covers rows 16 to 23, the second one rows 24 to 31.
  const pb_position pb0 = {16, 16, 16, 16, 16, 16, 8, 0};
  const pb_position pb1 = {16, 16, 16, 16, 24, 16, 8, 1};
  decode_inter_prediction_block(slice, cur, pb0, first);
  for (int y = 16; y < 24; y += 4)
    for (int x = 16; x < 32; x += 4) {
      const pb_motion& m = cur.motion_at(x, y);
      ASSERT_EQ(m.predFlag[0], 1);
      ASSERT_EQ(m.predFlag[1], 0);
      ASSERT_EQ(m.mv[0].x, 8);
      ASSERT_EQ(m.mv[0].y, 4);
    }
  EXPECT_EQ(cur.motion_at(16, 24).predFlag[0], 0);  // the second block not yet

  // No vector difference is set, so the stored vector is the predictor itself.
  pb_syntax second;
  second.ref_idx_lX[0] = 0;
  // The expected luma is the plane as the first block left it, with rows 24 to 31 replaced by a
  // separate prediction that uses the first block's motion.
  std::vector<uint8_t> expected(cur.planes[0], cur.planes[0] + cur.luma_stride * 64);
  {
    picture copy;
    make_inter_test_picture(copy, 64, 64, 5, 1);
    pb_motion m = cur.motion_at(16, 16);
    inter_predict_block(slice, copy, 16, 24, 16, 8, m);
    for (int y = 24; y < 32; y++)
      for (int x = 16; x < 32; x++)
        expected[size_t(y * cur.luma_stride + x)] = copy.planes[0][y * copy.luma_stride + x];
  }
  decode_inter_prediction_block(slice, cur, pb1, second);
  EXPECT_EQ(cur.motion_at(28, 28).mv[0].x, 8);
  EXPECT_EQ(cur.motion_at(28, 28).mv[0].y, 4);
  // Comparing the whole plane also catches a write outside the second block.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cur.planes[0]));
  EXPECT_EQ(ctx.errors.count(), 0);
}

}  // namespace
