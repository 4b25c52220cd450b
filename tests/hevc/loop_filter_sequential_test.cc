// Deblocking and SAO interleaved by CTB rows on the calling thread against the
// two filters run one after the other over the whole picture.
#include "hevc/loop_filter_sequential.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "filter_test_picture.h"
#include "hevc/deblock.h"
#include "hevc/sao.h"

using namespace vorlan::hevc;

namespace {

// Random 8x8 coding blocks (intra, inter with random motion, some pcm or
// transquant-bypass), two slices of which the second does not filter across
// its boundary, random band and edge offsets in every CTB, over samples with
// steps at the block edges so that most edges are filtered.
void random_picture(filter_test_picture& t, unsigned seed) {
  std::mt19937 rng(seed);
  t.unit.sps.pcm_loop_filter_disabled_flag = rng() % 2;
  const int W = t.unit.sps.PicWidthInCtbsY, count = t.unit.sps.PicSizeInCtbsY;
  for (const int address : {0, count / 2 + (count > 1)}) {
    if (address >= count) continue;
    slice_segment_header& s = t.add_slice(address);
    s.slice_loop_filter_across_slices_enabled_flag = address == 0;
    s.slice_beta_offset = 2 * (int(rng() % 7) - 3);
    s.slice_tc_offset = 2 * (int(rng() % 7) - 3);
    s.RefPicList[0][0] = 3;
    s.RefPicList[0][1] = 5;
    s.RefPicList[1][0] = 5;
  }
  t.cover_with_slices();
  for (int y = 0; y < t.pic.height; y += 8)
    for (int x = 0; x < t.pic.width; x += 8) {
      const int kind = int(rng() % 8);
      const bool intra = kind < 2;
      t.code_cb(x, y, 3, intra ? MODE_INTRA : MODE_INTER, 22 + int(rng() % 24), kind == 2 ? PART_Nx2N : PART_2Nx2N);
      if (!intra)
        t.set_motion(x, y, 8, 8, int(rng() % 2), {int16_t(rng() % 9), int16_t(rng() % 9)}, rng() % 3 == 0 ? 0 : -1,
                     {int16_t(rng() % 9), 0});
      if (kind == 7) {
        const bool pcm = rng() % 2;
        if (pcm) t.pic.set_pcm_flag(x, y, 3, true);
        else t.pic.set_cu_transquant_bypass(x, y, 3, true);
        t.pic.ctb[size_t((y >> t.pic.layout.CtbLog2SizeY) * W + (x >> t.pic.layout.CtbLog2SizeY))].has_pcm_or_bypass =
            1;
      }
      if (rng() % 3 == 0) t.pic.set_luma_coded(x, y, 2);
      if (rng() % 4 == 0) t.pic.tu_info.at(x, y) |= 1;
    }
  for (int ctb = 0; ctb < count; ctb++) {
    sao_info& sao = t.pic.ctb[size_t(ctb)].sao;
    for (int c = 0; c < 3; c++) {
      const int type = int(rng() % 3);
      sao.SaoTypeIdx = uint8_t(sao.SaoTypeIdx | type << 2 * c);
      sao.SaoEoClass = uint8_t(sao.SaoEoClass | int(rng() % 4) << 2 * c);
      sao.sao_band_position[c] = uint8_t(rng() % 32);
      for (int k = 0; k < 4; k++) sao.SaoOffsetVal[c][k] = int8_t(int(rng() % 15) - 7);
    }
  }
  t.fill_stepped_samples(rng);
}

TEST(LoopFilterSequential, InterleavedRowsGiveTheSamplesOfOneFilterAfterTheOther) {
  struct size_case {
    int width, height, log2_ctb;
  };
  // CTB rows of every size, a partial last row and column, one row, one column.
  const size_case sizes[] = {{72, 56, 4}, {96, 72, 5}, {136, 136, 6}, {64, 16, 4}, {16, 88, 4}, {40, 24, 5}};
  for (unsigned trial = 0; trial < 48; trial++) {
    const size_case& size = sizes[trial % (sizeof sizes / sizeof sizes[0])];
    const bool deblock = trial % 4 != 3, sao = trial % 4 != 2;
    filter_test_picture expected(size.width, size.height, size.log2_ctb), got(size.width, size.height, size.log2_ctb);
    random_picture(expected, trial);
    random_picture(got, trial);
    error_queue expected_errors, got_errors;
    if (deblock) deblock_picture_sequential(expected.unit, expected_errors);
    if (sao) sao_picture_sequential(expected.unit, expected_errors);
    loop_filter_picture_sequential(got.unit, got_errors, deblock, sao);
    ASSERT_EQ(got_errors.count(), expected_errors.count()) << "trial " << trial;
    for (int c = 0; c < 3; c++)
      for (int y = 0; y < got.pic.plane_height(c); y++)
        ASSERT_EQ(std::memcmp(expected.pic.planes[c] + y * expected.pic.get_stride(c),
                              got.pic.planes[c] + y * got.pic.get_stride(c), size_t(got.pic.plane_width(c))),
                  0)
            << "trial " << trial << ", plane " << c << ", row " << y;
  }
}

}  // namespace
