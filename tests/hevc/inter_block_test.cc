#include "hevc/inter_block.h"

#include <gtest/gtest.h>

#include <vector>

#include "hevc/dsp.h"
#include "hevc/error_queue.h"
#include "hevc/inter_pred.h"
#include "inter_test_picture.h"

namespace {

// One P slice over a 64x64 picture with list 0 = {reference (POC 4)}.
class inter_block_test : public ::testing::Test {
 protected:
  void SetUp() override {
    dsp_init(&dsp);
    make_inter_test_picture(cur, 64, 64, 5, 1);
    make_inter_test_picture(ref, 64, 64, 5, 2);
    make_inter_test_picture(other_size, 64, 48, 5, 3);
    cur.PicOrderCntVal = 8;
    slice.slice_type = SLICE_P;
    slice.lists.num_ref_idx_active[0] = 2;
    slice.errors = &errors;
    slice.dsp = &dsp;
    set_ref_list_entry(&slice, 0, 0, 3, 4, false, &ref, cur);
    set_ref_list_entry(&slice, 0, 1, 5, 6, false, &other_size, cur);
  }

  dsp_function_table dsp;
  picture cur, ref, other_size;
  error_queue errors;
  inter_slice slice;
};

TEST_F(inter_block_test, set_ref_list_entry_keeps_mismatching_pictures_out) {
  EXPECT_EQ(slice.ref_pic[0][0], &ref);
  EXPECT_EQ(slice.ref_pic[0][1], nullptr);
  EXPECT_EQ(slice.RefPicList[0][1], 5);
  EXPECT_EQ(slice.lists.PicOrderCnt[0][1], 6);
  set_ref_list_entry(&slice, 0, 16, 9, 9, true, &ref, cur);  // ignored
  set_ref_list_entry(&slice, 2, 0, 9, 9, true, &ref, cur);
  EXPECT_EQ(slice.RefPicList[0][0], 3);
}

TEST_F(inter_block_test, a_reference_of_another_size_is_missing_not_read) {
  pb_syntax syntax;
  syntax.ref_idx_lX[0] = 1;
  cur.set_pred_mode(0, 0, 4, MODE_INTER);
  decode_inter_prediction_block(slice, cur, {0, 0, 16, 0, 0, 16, 16, 0}, syntax);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.warning(0), HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED);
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
  first.mvd_lX[0] = {8, 4};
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

  pb_syntax second;
  second.ref_idx_lX[0] = 0;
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
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cur.planes[0]));
  EXPECT_EQ(errors.count(), 0);
}

}  // namespace
