// Tiles decoded as pool tasks against the same segment decoded on the calling
// thread. x265 writes no tiles, so the slice data are written here bin by bin:
// every CTB one 16x16 intra block with a luma DC level, every tile its own
// substream with its own entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "hevc/cabac_encoder.h"
#include "hevc/decoder_context.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/slice_header.h"
#include "hevc/sps.h"

namespace {

constexpr int kWidthCtbs = 6, kHeightCtbs = 4;

// Slice data without emulation prevention bytes, as the decoder reads them.
struct tiled_slice_data {
  // Offsets taken from this vector's size count unescaped bytes, the same bytes the decoder is
  // given.
  std::vector<uint8_t> bytes;
  // Start of each tile after the first, as an offset from the beginning of bytes, so there is one
  // entry fewer than there are tiles.
  std::vector<int> entry_points;
};

// Drops each 3 that follows two zero bytes: 0 0 3 1 becomes 0 0 1. The count restarts after a
// drop, so 0 0 3 3 keeps its second 3.
void append_unescaped(const CABAC_encoder_bitwriter& w, std::vector<uint8_t>* out) {
  int zeros = 0;
  for (int i = 0; i < w.size(); i++) {
    const uint8_t b = w.data()[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out->push_back(b);
  }
}

// Walks the CTBs in tile scan, the order in which they are coded, and restarts both the arithmetic
// coder and the contexts whenever the tile changes. It needs a PPS whose derived tables are filled
// in and a header with initType and SliceQpY set.
tiled_slice_data write_tiles(const pic_parameter_set& pps, const slice_segment_header& shdr) {
  tiled_slice_data data;
  CABAC_encoder_bitwriter w;
  context_model_table ctx;
  ctx.init(shdr.initType, shdr.SliceQpY);
  const int total = kWidthCtbs * kHeightCtbs;
  for (int ts = 0; ts < total; ts++) {
    if (ts > 0 && pps.TileId[size_t(ts)] != pps.TileId[size_t(ts - 1)]) {
      w.encode_terminate(1);  // end_of_subset_one_bit
      w.flush_cabac();
      append_unescaped(w, &data.bytes);
      data.entry_points.push_back(int(data.bytes.size()));
      w.reset();
      // Contexts start afresh in each tile; carrying them over would make a tile depend on the one
      // before and desynchronise the decoder.
      ctx.init(shdr.initType, shdr.SliceQpY);
    }
    // The raster address picks the prediction mode index and the DC sign, so a CTB put in the
    // wrong place is likely to change samples.
    const int n = pps.CtbAddrTsToRs[size_t(ts)];
    // No split_cu_flag comes first, because the minimum coding block size equals the CTB size.
    w.encode_bin(ctx[CONTEXT_MODEL_PART_MODE], 1);  // PART_2Nx2N
    w.encode_bin(ctx[CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG], 1);
    w.encode_tu_bypass(n % 3, 2);                                  // mpm_idx
    w.encode_bin(ctx[CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE], 0);  // chroma as luma
    w.encode_bin(ctx[CONTEXT_MODEL_CBF_CHROMA], 0);
    w.encode_bin(ctx[CONTEXT_MODEL_CBF_CHROMA], 0);
    w.encode_bin(ctx[CONTEXT_MODEL_CBF_LUMA + 1], 1);
    // One DC level of 1 or -1: last position (0, 0), one greater1 flag, the sign.
    w.encode_bin(ctx[CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX + 6], 0);
    // Offset 6 is the first prefix context for 16x16 luma blocks, and a 0 bin ends the prefix at
    // once.
    w.encode_bin(ctx[CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX + 6], 0);
    w.encode_bin(ctx[CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG + 1], 0);
    w.encode_bypass(n & 1);
    // Written for each CTB, and 1 just for the last of the picture; at an inner tile end the 0 is
    // followed by the subset bit above.
    w.encode_terminate(ts == total - 1);  // end_of_slice_segment_flag
  }
  w.flush_cabac();
  append_unescaped(w, &data.bytes);
  return data;
}

// One I slice over a picture of 6 x 4 CTBs of 16 samples in tile_columns x
// tile_rows tiles, decoded with `threads` workers (0: on the calling thread).
struct tiled_picture {
  std::unique_ptr<decoder_context> decoder = std::make_unique<decoder_context>();
  image_unit unit;
  picture pic;
  std::unique_ptr<nal_unit> nal;

  // Sets up the parameter sets, picture and header by hand, then decodes during construction. The
  // checks are EXPECT because ASSERT returns from the function, which a constructor does not
  // allow.
  tiled_picture(int tile_columns, int tile_rows, int threads) {
    seq_parameter_set& sps = unit.sps;
    sps.set_defaults();
    sps.set_resolution(16 * kWidthCtbs, 16 * kHeightCtbs);
    sps.set_cb_log2_size_range(4, 4);
    sps.set_tb_log2_size_range(2, 4);
    sps.max_transform_hierarchy_depth_intra = 0;
    sps.compute_derived_values();
    pic_parameter_set& pps = unit.pps;
    pps.set_defaults();
    pps.tiles_enabled_flag = 1;
    pps.num_tile_columns = tile_columns;
    pps.num_tile_rows = tile_rows;
    pps.uniform_spacing_flag = 1;
    EXPECT_TRUE(pps.compute_derived_values(sps));

    const picture_block_layout layout = {sps.MinCbLog2SizeY,   sps.CtbLog2SizeY,      sps.Log2MinTrafoSize,
                                         sps.PicWidthInMinCbsY, sps.PicHeightInMinCbsY, sps.PicWidthInCtbsY,
                                         sps.PicHeightInCtbsY,  sps.PicWidthInTbsY,    sps.PicHeightInTbsY};
    EXPECT_EQ(pic.alloc(sps.pic_width_in_luma_samples, sps.pic_height_in_luma_samples, 1, {}, &layout, {}, 0,
                        nullptr),
              HEVC_OK);
    pic.MinTbAddrZs = pps.MinTbAddrZs;
    pic.TileIdRs = pps.TileIdRs;
    pic.clear_metadata();
    pic.fill(0, 0, 0);
    pic.integrity = 0;
    // Points back into this object, which therefore has to stay where it was constructed.
    unit.pic = &pic;

    unit.headers.push_back(std::make_unique<slice_segment_header>());
    slice_segment_header& h = *unit.headers.back();
    h.slice_type = 2;
    h.first_slice_segment_in_pic_flag = 1;
    h.SliceQpY = 30;
    h.initType = 0;

    const tiled_slice_data data = write_tiles(pps, h);
    h.entry_point_offset = data.entry_points;
    h.num_entry_point_offsets = int(data.entry_points.size());
    nal = std::make_unique<nal_unit>();
    nal->data.reset(new uint8_t[data.bytes.size()]);
    std::copy(data.bytes.begin(), data.bytes.end(), nal->data.get());
    nal->size = int(data.bytes.size());

    slice_unit slice;
    slice.header = &h;
    slice.slice_data = nal->data.get();
    slice.slice_data_length = nal->size;
    if (threads > 0) {
      decoder->start_threads(threads);
      EXPECT_EQ(decoder->decode_slice_unit_tiles(unit, slice), 0);
    } else {
      EXPECT_EQ(decoder->decode_slice_unit_sequential(unit, slice), 0);
    }
  }

  // Packs the planes row by row without stride padding, so pictures compare by samples alone:
  // 96x64 plus two 48x32 planes, 9216 bytes.
  std::vector<uint8_t> samples() const {
    std::vector<uint8_t> out;
    for (int c = 0; c < 3; c++)
      for (int y = 0; y < pic.plane_height(c); y++)
        out.insert(out.end(), pic.planes[c] + size_t(y) * size_t(pic.get_stride(c)),
                   pic.planes[c] + size_t(y) * size_t(pic.get_stride(c)) + pic.plane_width(c));
    return out;
  }
};

TEST(TileTasks, SameSamplesAsOnTheCallingThread) {
  struct {
    int columns, rows;
  } layouts[] = {{2, 1}, {3, 2}, {6, 4}, {1, 4}};
  for (const auto& l : layouts) {
    const tiled_picture sequential(l.columns, l.rows, 0);
    ASSERT_EQ(sequential.decoder->errors.count(), 0) << l.columns << "x" << l.rows;
    ASSERT_EQ(int(sequential.pic.integrity), 0);
    const std::vector<uint8_t> expected = sequential.samples();
    // A decode that left one value everywhere would compare equal without proving anything.
    ASSERT_NE(std::count(expected.begin(), expected.end(), expected[0]), long(expected.size())) << "flat picture";
    for (int threads : {1, 2, 5}) {
      SCOPED_TRACE(::testing::Message() << l.columns << "x" << l.rows << " tiles, " << threads << " threads");
      const tiled_picture threaded(l.columns, l.rows, threads);
      EXPECT_EQ(threaded.decoder->errors.count(), 0);
      EXPECT_EQ(int(threaded.pic.integrity), 0);
      EXPECT_TRUE(threaded.samples() == expected);
      // Matching samples would not reveal a CTB whose progress was never reported, so each one is
      // checked.
      for (int ctb = 0; ctb < kWidthCtbs * kHeightCtbs; ctb++) EXPECT_GE(threaded.pic.get_progress(ctb), 1);
    }
  }
}

}  // namespace
