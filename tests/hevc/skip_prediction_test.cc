// The prediction of the encoder's skipped blocks: what put() writes and what
// reference_luma() offers equal the inter prediction of the skip motion, where
// the reference's samples stand for it and where they do not (explicit
// weights, a missing reference, blocks beyond the edge of a smaller one).
#include "hevc/encoder/skip_prediction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hevc/inter_pred.h"
#include "hevc/inter_slice.h"
#include "hevc/pps.h"
#include "inter_test_picture.h"

using namespace vorlan::hevc;

namespace {

constexpr int kWidth = 128, kHeight = 64;

bool same_planes(const picture& a, const picture& b) {
  for (int c = 0; c < 3; c++)
    if (std::memcmp(a.planes[c], b.planes[c], size_t(a.get_stride(c)) * size_t(a.plane_height(c))) != 0)
      return false;
  return true;
}

TEST(skip_prediction_test, puts_the_inter_prediction_of_the_skip_motion) {
  enum reference_kind { kPlain, kWeighted, kDefaultWeights, kMissing, kSmaller };
  struct block {
    int x, y, log2_size;
  };
  // Inside the picture, some at its right and bottom edges.
  const block blocks[] = {{0, 0, 3}, {120, 56, 3}, {112, 48, 4}, {96, 32, 5}, {0, 16, 5}, {0, 0, 5}, {64, 0, 6}};
  struct setting {
    reference_kind kind;
    const char* name;
  };
  const setting settings[] = {{kPlain, "default weights"},
                              {kWeighted, "explicit weights"},
                              {kDefaultWeights, "explicit weights equal to the defaults"},
                              {kMissing, "no reference picture"},
                              {kSmaller, "a reference of 32x32"}};
  for (const setting& s : settings) {
    picture ref, smaller;
    make_inter_test_picture(ref, kWidth, kHeight, 4, 2);
    make_inter_test_picture(smaller, 32, 32, 4, 3);
    picture_table ctx;
    ctx.pictures = {&ref};
    slice_segment_header shdr;
    shdr.slice_type = SLICE_TYPE_P;
    shdr.num_ref_idx_l0_active = 1;
    shdr.RefPicList[0][0] = s.kind == kMissing ? 7 : 0;
    shdr.luma_log2_weight_denom = 1;
    shdr.ChromaLog2WeightDenom = 1;
    const bool defaults = s.kind != kWeighted;
    shdr.LumaWeight[0][0] = int16_t(defaults ? 2 : 3);
    shdr.luma_offset[0][0] = int8_t(defaults ? 0 : 5);
    for (int c = 0; c < 2; c++) {
      shdr.ChromaWeight[0][0][c] = int16_t(defaults ? 2 : 1);
      shdr.ChromaOffset[0][0][c] = int8_t(defaults ? 0 : -3);
    }
    pic_parameter_set pps;
    for (const block& b : blocks) {
      SCOPED_TRACE(testing::Message() << s.name << ", " << (1 << b.log2_size) << " at " << b.x << "," << b.y);
      picture put, predicted;
      make_inter_test_picture(put, kWidth, kHeight, 4, 1);
      make_inter_test_picture(predicted, kWidth, kHeight, 4, 1);
      inter_slice slice;
      init_inter_slice(&slice, ctx, shdr, pps, put);
      slice.explicit_weighting = s.kind == kWeighted || s.kind == kDefaultWeights;
      // Never from the slice set-up, which refuses a reference of another size.
      if (s.kind == kSmaller) slice.ref_pic[0][0] = &smaller;
      skip_prediction skip;
      skip.start_slice(slice);

      const int size = 1 << b.log2_size;
      skip.put(slice, put, b.x, b.y, b.log2_size);
      inter_predict_block(slice, predicted, b.x, b.y, size, size, skip_prediction::motion());
      EXPECT_TRUE(same_planes(put, predicted));

      const uint8_t* luma = skip.reference_luma(b.x, b.y, b.log2_size);
      const bool inside_smaller = b.x + size <= 32 && b.y + size <= 32;
      ASSERT_EQ(luma != nullptr, s.kind == kPlain || (s.kind == kSmaller && inside_smaller));
      if (!luma) continue;
      for (int y = 0; y < size; y++)
        ASSERT_EQ(std::memcmp(luma + y * skip.reference_luma_stride(),
                              predicted.planes[0] + (b.y + y) * predicted.luma_stride + b.x, size_t(size)),
                  0)
            << "row " << y;
    }
  }
}

}  // namespace
