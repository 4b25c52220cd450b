// Pictures as the decoder leaves them when it predicts an inter block: block
// metadata of one slice and one tile, MinTbAddrZs of 6.5.2, every coding block
// intra (unavailable) until a test makes it inter, and random samples; and the
// motion records tests give their blocks.
#ifndef VORLAN_TESTS_HEVC_INTER_TEST_PICTURE_H
#define VORLAN_TESTS_HEVC_INTER_TEST_PICTURE_H

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hevc/base_context.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"

using namespace vorlan::hevc;

// Pictures by id, as a decoder's picture buffer or an encoder's queue gives them.
struct picture_table : base_context {
  picture* get_picture(int id) override {
    return id >= 0 && id < int(pictures.size()) ? pictures[size_t(id)] : nullptr;
  }
  std::vector<picture*> pictures;
};

inline picture_block_layout inter_test_layout(int width, int height, int log2_ctb) {
  picture_block_layout l;
  l.MinCbLog2SizeY = 3;
  l.CtbLog2SizeY = log2_ctb;
  l.Log2MinTrafoSize = 2;
  l.PicWidthInMinCbsY = width >> 3;
  l.PicHeightInMinCbsY = height >> 3;
  l.PicWidthInCtbsY = (width + (1 << log2_ctb) - 1) >> log2_ctb;
  l.PicHeightInCtbsY = (height + (1 << log2_ctb) - 1) >> log2_ctb;
  l.PicWidthInTbsY = l.PicWidthInCtbsY << (log2_ctb - 2);
  l.PicHeightInTbsY = l.PicHeightInCtbsY << (log2_ctb - 2);
  return l;
}

// Sets up pic for a width x height picture (multiples of 8) with CTBs of
// 1 << log2_ctb, planes filled from seed.
inline void make_inter_test_picture(picture& pic, int width, int height, int log2_ctb,
                                    unsigned seed) {
  const picture_block_layout l = inter_test_layout(width, height, log2_ctb);
  ASSERT_EQ(pic.alloc(width, height, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
  pic.clear_metadata();
  pic.motion.clear();
  const int ctbs = l.PicWidthInCtbsY * l.PicHeightInCtbsY;
  pic.TileIdRs = shared_table<int>(std::vector<int>(size_t(ctbs), 0));
  const int shift = log2_ctb - 2;
  std::vector<int> min_tb_addr_zs(size_t(l.PicWidthInTbsY) * l.PicHeightInTbsY);
  for (int y = 0; y < l.PicHeightInTbsY; y++)
    for (int x = 0; x < l.PicWidthInTbsY; x++) {
      int v = ((y >> shift) * l.PicWidthInCtbsY + (x >> shift)) << (2 * shift);
      for (int i = 0; i < shift; i++) v += ((x >> i & 1) << (2 * i)) + ((y >> i & 1) << (2 * i + 1));
      min_tb_addr_zs[size_t(y * l.PicWidthInTbsY + x)] = v;
    }
  pic.MinTbAddrZs = shared_table<int>(std::move(min_tb_addr_zs));
  std::mt19937 rng(seed);
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < pic.get_stride(c) * pic.plane_height(c); i++)
      pic.planes[c][i] = uint8_t(rng());
  pic.reference_state = 1;
  pic.integrity = 0;
}

// Motion of a block predicted from list X only.
inline pb_motion uni(int X, int refIdx, int mvx, int mvy) {
  pb_motion m = {};
  m.refIdx[0] = m.refIdx[1] = -1;
  m.predFlag[X] = 1;
  m.refIdx[X] = int8_t(refIdx);
  m.mv[X] = {int16_t(mvx), int16_t(mvy)};
  return m;
}

// Motion of a block predicted from both lists.
inline pb_motion bi(int r0, int x0, int y0, int r1, int x1, int y1) {
  pb_motion m = uni(0, r0, x0, y0);
  m.predFlag[1] = 1;
  m.refIdx[1] = int8_t(r1);
  m.mv[1] = {int16_t(x1), int16_t(y1)};
  return m;
}

#endif
