// In-loop filter throughput on a 1920x1080 picture with blocky samples: 16x16
// coding blocks, a third of them intra, the rest inter with varied motion and
// split transform trees, and SAO alternating band and edge offset per CTB; the
// two filters one at a time and interleaved by CTB rows as the decoder runs them
// without worker threads.
//   loop-filter-bench [seconds per filter, default 0.5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "hevc/deblock.h"
#include "hevc/decoder_context.h"
#include "hevc/loop_filter_sequential.h"
#include "hevc/motion.h"
#include "hevc/picture.h"
#include "hevc/sao.h"

using namespace vorlan::hevc;

namespace {

// Builds by hand the state a decoder would leave before in-loop filtering (parameter sets, a slice
// header, block metadata and samples) and times the filters on it. make_unit() must succeed first,
// since the filters reach the picture through the unit. The metadata is written once and shared by
// all three measurements, while pictures_per_second() puts the samples back before every timed
// call. Only the filter call itself is on the clock.
constexpr int kWidth = 1920, kHeight = 1080;

bool make_unit(image_unit& unit, picture& pic) {
  seq_parameter_set& sps = unit.sps;
  sps.set_defaults();
  sps.set_resolution(kWidth, kHeight);
  sps.set_cb_log2_size_range(3, 6);
  sps.set_tb_log2_size_range(2, 5);
  sps.sample_adaptive_offset_enabled_flag = 1;
  sps.compute_derived_values();
  unit.pps.set_defaults();
  // The order is fixed: the picture set derives its values from the finished sequence set, and the
  // layout below copies the derived sizes.
  if (!unit.pps.compute_derived_values(sps)) return false;
  const picture_block_layout layout = {sps.MinCbLog2SizeY,    sps.CtbLog2SizeY,       sps.Log2MinTrafoSize,
                                       sps.PicWidthInMinCbsY, sps.PicHeightInMinCbsY, sps.PicWidthInCtbsY,
                                       sps.PicHeightInCtbsY,  sps.PicWidthInTbsY,     sps.PicHeightInTbsY};
  if (pic.alloc(kWidth, kHeight, 1, {}, &layout, {}, 0, nullptr) != HEVC_OK) return false;
  pic.clear_metadata();
  pic.TileIdRs = unit.pps.TileIdRs;
  unit.pic = &pic;

  std::unique_ptr<slice_segment_header> slice(new slice_segment_header);
  slice->slice_loop_filter_across_slices_enabled_flag = 1;
  slice->slice_sao_luma_flag = slice->slice_sao_chroma_flag = 1;
  // List 0 holds both picture ids, so the alternating refIdx below gives neighbouring inter blocks
  // different references.
  slice->RefPicList[0][0] = 0;
  slice->RefPicList[0][1] = 1;
  slice->RefPicList[1][0] = 1;
  // The unit owns the header from here on, and slice is empty after the move.
  unit.headers.push_back(std::move(slice));

  std::mt19937 rng(1);
  for (int ctb = 0; ctb < sps.PicSizeInCtbsY; ctb++) {
    sao_info& sao = pic.ctb[size_t(ctb)].sao;
    const bool band = ctb & 1;
    // Each component has a two-bit field: 0x15 is 01 01 01, band offset for all three, and 0x2A is
    // 10 10 10, edge offset.
    sao.SaoTypeIdx = band ? 0x15 : 0x2A;
    // Multiplying by 0x15 copies a class from 0 to 3 into all three fields; class 3 gives 0x3F.
    sao.SaoEoClass = uint8_t(ctb % 4 * 0x15);
    for (int c = 0; c < 3; c++) {
      sao.sao_band_position[c] = uint8_t(rng() % 32);
      const int8_t offsets[4] = {3, 1, -1, -3};
      std::memcpy(sao.SaoOffsetVal[c], offsets, 4);
    }
  }
  int n = 0;
  // A row has 120 blocks, a multiple of 2, 3, 4 and 5, so the patterns based on n line up in
  // columns. The last row starts at 1072, and its blocks reach 8 lines below the picture.
  for (int y = 0; y < kHeight; y += 16)
    for (int x = 0; x < kWidth; x += 16, n++) {
      const bool intra = n % 3 == 0;
      // The 4 is the log2 of the 16-sample block size, and the QP varies from 30 to 37.
      pic.set_coding_unit(x, y, 4, 0, 30 + int(rng() % 8), intra ? MODE_INTRA : MODE_INTER);
      pic.set_part_mode(x, y, intra ? PART_2Nx2N : n % 4 == 1 ? PART_2NxN : PART_2Nx2N);
      if (n % 2) pic.tu_info.at(x, y) |= 1;
      if (n % 5 == 0) pic.set_luma_coded(x, y, 4);
      pb_motion m = {};
      m.predFlag[0] = 1;
      m.refIdx[0] = int8_t(n % 2);
      m.refIdx[1] = -1;
      // Components range from 0 to 8 quarter samples, so neighbours may or may not differ by 4,
      // the difference at which H.265 deblocks an edge for motion alone.
      m.mv[0] = {int16_t(rng() % 9), int16_t(rng() % 9)};
      if (!intra) pic.set_pb_motion(x, y, 16, 16, m);
    }
  // Smooth content with a step at every 8x8 block, as coarse quantisation leaves it.
  for (int c = 0; c < 3; c++)
    for (int y = 0; y < pic.plane_height(c); y++)
      for (int x = 0; x < pic.plane_width(c); x++) {
        const int block_dc = int(((x >> 3) * 7 + (y >> 3) * 13) % 9) - 4;
        pic.planes[c][size_t(y) * pic.get_stride(c) + x] = uint8_t(100 + (x + y) / 16 + block_dc);
      }
  return true;
}

// The copy is taken on entry, and the result of the last pass is left in the picture, so a later
// call starts from what an earlier one produced.
template <typename F>
double pictures_per_second(picture& pic, double seconds, F filter) {
  std::vector<std::vector<uint8_t>> saved(3);
  for (int c = 0; c < 3; c++)
    saved[c].assign(pic.planes[c], pic.planes[c] + size_t(pic.plane_height(c)) * pic.get_stride(c));
  double elapsed = 0;
  int pictures = 0;
  // Only filter time adds up here, so a run lasts longer than the requested seconds by the time
  // spent restoring samples.
  while (elapsed < seconds) {
    // Without this, later passes would filter samples already smoothed, and the amount of work
    // would change from pass to pass.
    for (int c = 0; c < 3; c++) std::memcpy(pic.planes[c], saved[c].data(), saved[c].size());
    const auto start = std::chrono::steady_clock::now();
    filter();
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pictures++;
  }
  return pictures / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  image_unit unit;
  picture pic;
  if (!make_unit(unit, pic)) {
    std::fprintf(stderr, "cannot set up the picture\n");
    return 1;
  }
  error_queue errors;
  const double deblock = pictures_per_second(pic, seconds, [&] { deblock_picture_sequential(unit, errors); });
  // Following the deblocking run, this one starts from deblocked samples, the order in which H.265
  // applies the two filters.
  const double sao = pictures_per_second(pic, seconds, [&] { sao_picture_sequential(unit, errors); });
  const double both =
      pictures_per_second(pic, seconds, [&] { loop_filter_picture_sequential(unit, errors, true, true); });
  std::printf("%-12s %10s %10s\n", "1920x1080", "pictures/s", "ms each");
  std::printf("%-12s %10.1f %10.2f\n", "deblocking", deblock, 1000 / deblock);
  std::printf("%-12s %10.1f %10.2f\n", "SAO", sao, 1000 / sao);
  std::printf("%-12s %10.1f %10.2f\n", "both by rows", both, 1000 / both);
  return 0;
}
