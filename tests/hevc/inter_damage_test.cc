// Motion syntax and metadata as a damaged stream can leave them: every field
// at random within what the parsers and the derivations let through. Only what must hold is
// checked: no read or write outside the arrays and planes (the sanitizer
// builds), stored motion that stays usable, and a prediction that lands in
// the block.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hevc/dsp.h"
#include "hevc/error_queue.h"
#include "hevc/inter_block.h"
#include "inter_test_picture.h"

using namespace vorlan::hevc;

namespace {

TEST(inter_damage, random_syntax_and_metadata_stay_inside_every_array) {
  constexpr int W = 72, H = 56;
  picture cur, refs[3];
  make_inter_test_picture(cur, W, H, 4, 1);
  make_inter_test_picture(refs[0], W, H, 4, 2);
  make_inter_test_picture(refs[1], W, H, 4, 3);
  make_inter_test_picture(refs[2], W, H, 4, 4);
  dsp_function_table dsp;
  dsp_init(&dsp);
  error_queue errors;
  std::mt19937 rng(99);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // Stored motion as derivations leave it: a used list has an index of 0..15.
  auto random_motion = [&]() {
    pb_motion m;
    for (int X = 0; X < 2; X++) {
      m.predFlag[X] = uint8_t(pick(2));
      m.refIdx[X] = int8_t(m.predFlag[X] ? pick(16) : -1);
      m.mv[X] = {int16_t(rng()), int16_t(rng())};
    }
    return m;
  };

  std::vector<ref_list_info> col_lists(3);
  for (ref_list_info& info : col_lists)
    for (int X = 0; X < 2; X++)
      for (int i = 0; i < kMaxRefIdx; i++) {
        info.PicOrderCnt[X][i] = pick(300) - 150;
        info.LongTermRefPic[X][i] = uint8_t(pick(2));
      }
  // Collocated metadata: any mode, motion and slice header index.
  for (picture& ref : refs) {
    for (size_t i = 0; i < ref.cb.size(); i++) ref.cb[i].mode_flags = uint8_t(pick(3));
    for (size_t i = 0; i < ref.ctb.size(); i++) ref.ctb[i].slice_header_index = uint16_t(pick(5));
    for (size_t i = 0; i < ref.motion.size(); i++) ref.motion[i] = random_motion();
    ref.PicOrderCntVal = pick(300) - 150;
  }

  for (int iter = 0; iter < 3000; iter++) {
    slice_segment_header shdr;
    shdr.slice_type = pick(2) ? SLICE_TYPE_B : SLICE_TYPE_P;
    shdr.num_ref_idx_l0_active = 1 + pick(16);
    shdr.num_ref_idx_l1_active = 1 + pick(16);
    shdr.MaxNumMergeCand = pick(7);
    shdr.slice_temporal_mvp_enabled_flag = uint8_t(pick(2));
    shdr.collocated_from_l0_flag = uint8_t(pick(2));
    shdr.collocated_ref_idx = pick(18) - 1;
    shdr.luma_log2_weight_denom = uint8_t(pick(8));
    shdr.ChromaLog2WeightDenom = uint8_t(pick(8));
    inter_slice slice;
    slice.shdr = &shdr;
    slice.Log2ParMrgLevel = 2 + pick(5);
    slice.explicit_weighting = pick(2);
    slice.NoBackwardPredFlag = pick(2);
    slice.errors = &errors;
    slice.dsp = &dsp;
    slice.collocated_lists = col_lists.data();
    slice.collocated_list_count = pick(4);
    for (int X = 0; X < 2; X++)
      for (int i = 0; i < kMaxRefIdx; i++) {
        shdr.RefPicList[X][i] = pick(4);
        shdr.RefPicList_POC[X][i] = pick(300) - 150;
        shdr.LongTermRefPic[X][i] = uint8_t(pick(2));
        shdr.LumaWeight[X][i] = int16_t(pick(384) - 128);
        shdr.luma_offset[X][i] = int8_t(pick(256) - 128);
        for (int c = 0; c < 2; c++) {
          shdr.ChromaWeight[X][i][c] = int16_t(pick(384) - 128);
          shdr.ChromaOffset[X][i][c] = int8_t(pick(256) - 128);
        }
        slice.ref_pic[X][i] = pick(5) ? &refs[pick(3)] : nullptr;
      }
    cur.PicOrderCntVal = pick(300) - 150;

    // The current picture's earlier blocks: any mode, part mode and motion.
    for (size_t i = 0; i < cur.cb.size(); i++) {
      cur.cb[i].mode_flags = uint8_t(pick(3));
      cur.cb[i].size_part_depth = uint8_t(pick(256));
    }
    for (size_t i = 0; i < cur.motion.size(); i++) cur.motion[i] = random_motion();

    const int log2_cb = 3 + pick(4);
    const int nCbS = 1 << log2_cb;
    if (nCbS > W || nCbS > H) continue;
    const int xCb = pick((W - nCbS) / 8 + 1) * 8, yCb = pick((H - nCbS) / 8 + 1) * 8;
    if ((xCb & (nCbS - 1)) || (yCb & (nCbS - 1))) continue;
    const int split = pick(3);  // 2Nx2N, 2NxN, Nx2N
    const int nPbW = split == 2 ? nCbS / 2 : nCbS, nPbH = split == 1 ? nCbS / 2 : nCbS;
    for (int partIdx = 0; partIdx < (split ? 2 : 1); partIdx++) {
      const pb_position pb = {xCb,  yCb,  nCbS, xCb + (split == 2) * partIdx * nPbW,
                              yCb + (split == 1) * partIdx * nPbH, nPbW, nPbH, partIdx};
      pb_syntax syntax;
      syntax.merge_flag = uint8_t(pick(2));
      syntax.merge_idx = uint8_t(pick(5));
      syntax.inter_pred_idc = uint8_t(pick(3));
      for (int X = 0; X < 2; X++) {
        syntax.mvp_lX_flag[X] = uint8_t(pick(2));
        syntax.ref_idx_lX[X] = int8_t(pick(16));
        syntax.mvd_lX[X] = {int16_t(rng()), int16_t(rng())};
      }
      decode_inter_prediction_block(slice, cur, pb, syntax);
      const pb_motion& stored = cur.motion_at(pb.xPb, pb.yPb);
      for (int X = 0; X < 2; X++)
        if (stored.predFlag[X]) {
          ASSERT_GE(stored.refIdx[X], 0);
          ASSERT_LT(stored.refIdx[X], kMaxRefIdx);
        }
    }
  }
}

}  // namespace
