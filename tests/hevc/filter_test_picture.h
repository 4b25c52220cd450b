// A picture as slice decoding leaves it for the in-loop filters: SPS and PPS
// copies, slice segment headers, and block metadata that a test writes coding
// block by coding block. Samples start flat at 128.
#ifndef VORLAN_TESTS_HEVC_FILTER_TEST_PICTURE_H
#define VORLAN_TESTS_HEVC_FILTER_TEST_PICTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "hevc/block_metadata.h"
#include "hevc/decoder_context.h"
#include "hevc/motion.h"
#include "hevc/picture.h"

using namespace vorlan::hevc;

struct filter_test_picture {
  // A width x height picture (multiples of 8) with CTBs of 1 << log2_ctb; tiles
  // as num_tile_columns x num_tile_rows uniformly spaced.
  // Planes come from hooks when given.
  filter_test_picture(int width, int height, int log2_ctb, int num_tile_columns = 1, int num_tile_rows = 1,
                      const picture_alloc_hooks* hooks = nullptr) {
    source.hooks = hooks;
    seq_parameter_set& sps = unit.sps;
    sps.set_defaults();
    sps.set_resolution(width, height);
    sps.set_cb_log2_size_range(3, log2_ctb);
    sps.set_tb_log2_size_range(2, log2_ctb < 5 ? log2_ctb : 5);
    sps.sample_adaptive_offset_enabled_flag = 1;
    sps.compute_derived_values();
    pic_parameter_set& pps = unit.pps;
    pps.set_defaults();
    pps.tiles_enabled_flag = num_tile_columns > 1 || num_tile_rows > 1;
    pps.num_tile_columns = num_tile_columns;
    pps.num_tile_rows = num_tile_rows;
    EXPECT_TRUE(pps.compute_derived_values(sps));

    EXPECT_EQ(pic.alloc(sps, true, source, 0, nullptr), HEVC_OK);
    pic.clear_metadata();
    pic.motion.clear();
    pic.TileIdRs = pps.TileIdRs;
    pic.MinTbAddrZs = pps.MinTbAddrZs;
    pic.fill(128, 128, 128);
    unit.pic = &pic;
  }

  // A slice starting at CTB address_rs, deblocked, filtering across its left and
  // upper boundary, SAO on for luma and chroma.
  slice_segment_header& add_slice(int address_rs) {
    std::unique_ptr<slice_segment_header> h(new slice_segment_header);
    h->header_index = int(unit.headers.size());
    h->slice_segment_address = address_rs;
    h->SliceAddrRs = address_rs;
    h->slice_loop_filter_across_slices_enabled_flag = 1;
    h->slice_sao_luma_flag = h->slice_sao_chroma_flag = 1;
    unit.headers.push_back(std::move(h));
    return *unit.headers.back();
  }

  // What slice decoding writes when it starts CTB (rx, ry) in slice s.
  void start_ctb(int rx, int ry, const slice_segment_header& s) {
    ctb_info& info = pic.ctb[size_t(ry * unit.sps.PicWidthInCtbsY + rx)];
    info.SliceAddrRS = uint16_t(s.SliceAddrRs);
    info.slice_header_index = uint16_t(s.header_index);
  }

  // Every CTB in slices as raster ranges: slice i covers CTBs from its address up
  // to the next slice's.
  void cover_with_slices() {
    const int W = unit.sps.PicWidthInCtbsY, count = unit.sps.PicSizeInCtbsY;
    size_t s = 0;
    for (int ts = 0; ts < count; ts++) {
      const int rs = unit.pps.CtbAddrTsToRs[size_t(ts)];
      while (s + 1 < unit.headers.size() &&
             unit.pps.CtbAddrRsToTs[size_t(unit.headers[s + 1]->SliceAddrRs)] <= ts)
        s++;
      start_ctb(rs % W, rs / W, *unit.headers[s]);
    }
  }

  // A coding block with one prediction mode, QpY and PartMode.
  void code_cb(int x, int y, int log2_size, int mode, int QpY = 30, int part_mode = PART_2Nx2N) {
    pic.set_coding_unit(x, y, log2_size, 0, QpY, mode);
    pic.set_part_mode(x, y, part_mode);
  }

  // Square coding blocks of one size and mode over the whole picture.
  void code_all(int log2_size, int mode, int QpY = 30) {
    for (int y = 0; y < pic.height; y += 1 << log2_size)
      for (int x = 0; x < pic.width; x += 1 << log2_size) code_cb(x, y, log2_size, mode, QpY);
  }

  void set_motion(int x, int y, int w, int h, int ref0, motion_vector mv0, int ref1 = -1,
                  motion_vector mv1 = {0, 0}) {
    pb_motion m = {};
    m.predFlag[0] = ref0 >= 0;
    m.refIdx[0] = int8_t(ref0);
    m.mv[0] = mv0;
    m.predFlag[1] = ref1 >= 0;
    m.refIdx[1] = int8_t(ref1);
    m.mv[1] = mv1;
    pic.set_pb_motion(x, y, w, h, m);
  }

  uint8_t& luma(int x, int y) { return pic.planes[0][y * pic.luma_stride + x]; }
  uint8_t& chroma(int c, int x, int y) { return pic.planes[c][y * pic.chroma_stride + x]; }
  uint8_t flags(int x, int y) { return pic.deblock_flags.at(x, y); }

  // Near-flat samples in every plane with steps between 8x8 blocks, so that
  // most edges are filtered.
  void fill_stepped_samples(std::mt19937& rng) {
    for (int c = 0; c < 3; c++)
      for (int y = 0; y < pic.plane_height(c); y++)
        for (int x = 0; x < pic.plane_width(c); x++) {
          const int step = ((x >> 3) * 7 + (y >> 3) * 5) % 5 * 4;
          pic.planes[c][y * pic.get_stride(c) + x] = uint8_t(100 + step + int(rng() % 3));
        }
  }

  picture_plane_source source;
  picture pic;
  image_unit unit;
};

#endif
