// Tiles and wavefront rows decoded as pool tasks against the same segments
// decoded on the calling thread, on layouts x265 does not write (tiles, slices
// that end and start inside a CTB row). The slice data are written here bin by
// bin: every CTB one 16x16 intra block with a luma DC level, every tile or
// row its own substream with its own entry point.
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
#include "rbsp_bytes.h"

using namespace vorlan::hevc;

namespace {

constexpr int kWidthCtbs = 6, kHeightCtbs = 4;

// Slice data without emulation prevention bytes, as the decoder reads them.
struct tiled_slice_data {
  std::vector<uint8_t> bytes;
  std::vector<int> entry_points;
};

void append_unescaped(const CABAC_encoder_bitwriter& w, std::vector<uint8_t>* out) {
  const std::vector<uint8_t> bytes = rbsp_bytes(w);
  out->insert(out->end(), bytes.begin(), bytes.end());
}

void write_ctb(CABAC_encoder_bitwriter& w, context_model_table& ctx, int n) {
  w.encode_bin(ctx[CONTEXT_MODEL_PART_MODE], 1);  // PART_2Nx2N
  w.encode_bin(ctx[CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG], 1);
  w.encode_tu_bypass(n % 3, 2);                                // mpm_idx
  w.encode_bin(ctx[CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE], 0);  // chroma as luma
  w.encode_bin(ctx[CONTEXT_MODEL_CBF_CHROMA], 0);
  w.encode_bin(ctx[CONTEXT_MODEL_CBF_CHROMA], 0);
  w.encode_bin(ctx[CONTEXT_MODEL_CBF_LUMA + 1], 1);
  // One DC level of 1 or -1: last position (0, 0), one greater1 flag, the sign.
  w.encode_bin(ctx[CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX + 6], 0);
  w.encode_bin(ctx[CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX + 6], 0);
  w.encode_bin(ctx[CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG + 1], 0);
  w.encode_bypass(n & 1);
}

// The segment's CTBs [first_ts, end_ts) in tile scan. A new substream starts
// with every tile or, with wavefronts, every CTB row; a row takes the contexts
// saved after the second CTB of the row above when that CTB lies in the same
// slice (9.3.1), else starts afresh.
tiled_slice_data write_segment(const pic_parameter_set& pps, const slice_segment_header& shdr, int first_ts,
                               int end_ts, std::vector<context_model_table>* wpp_storage) {
  tiled_slice_data data;
  CABAC_encoder_bitwriter w;
  context_model_table ctx;
  ctx.init(shdr.initType, shdr.SliceQpY);
  for (int ts = first_ts; ts < end_ts; ts++) {
    const int n = pps.CtbAddrTsToRs[size_t(ts)];
    const int x = n % kWidthCtbs, y = n / kWidthCtbs;
    const bool new_tile =
        pps.tiles_enabled_flag && ts > first_ts && pps.TileId[size_t(ts)] != pps.TileId[size_t(ts - 1)];
    const bool new_row = pps.entropy_coding_sync_enabled_flag && ts > first_ts && x == 0;
    if (new_tile || new_row) {
      w.encode_terminate(1);  // end_of_subset_one_bit
      w.flush_cabac();
      append_unescaped(w, &data.bytes);
      data.entry_points.push_back(int(data.bytes.size()));
      w.reset();
      const int upper_right = (y - 1) * kWidthCtbs + 1;
      if (new_row && y > 0 && upper_right >= shdr.SliceAddrRs)
        ctx = (*wpp_storage)[size_t(y - 1)];
      else
        ctx.init(shdr.initType, shdr.SliceQpY);
    }
    write_ctb(w, ctx, n);
    if (pps.entropy_coding_sync_enabled_flag && x == 1) (*wpp_storage)[size_t(y)] = ctx;
    w.encode_terminate(ts == end_ts - 1);  // end_of_slice_segment_flag
  }
  w.flush_cabac();
  append_unescaped(w, &data.bytes);
  return data;
}

// A picture of 6 x 4 CTBs of 16 samples with tiles or wavefronts, coded as
// independent I slices that start at the given CTBs, decoded segment after
// segment with `threads` workers (0: on the calling thread).
struct layout {
  const char* name;
  bool wpp;
  int tile_columns, tile_rows;
  std::vector<int> slice_starts;  // tile-scan addresses, the first 0
};

struct coded_picture {
  std::unique_ptr<decoder_context> decoder = std::make_unique<decoder_context>();
  image_unit unit;
  picture pic;
  std::vector<std::unique_ptr<nal_unit>> nals;

  coded_picture(const layout& l, int threads) {
    seq_parameter_set& sps = unit.sps;
    sps.set_defaults();
    sps.set_resolution(16 * kWidthCtbs, 16 * kHeightCtbs);
    sps.set_cb_log2_size_range(4, 4);
    sps.set_tb_log2_size_range(2, 4);
    sps.max_transform_hierarchy_depth_intra = 0;
    sps.compute_derived_values();
    pic_parameter_set& pps = unit.pps;
    pps.set_defaults();
    pps.entropy_coding_sync_enabled_flag = l.wpp;
    pps.tiles_enabled_flag = l.tile_columns * l.tile_rows > 1;
    pps.num_tile_columns = l.tile_columns;
    pps.num_tile_rows = l.tile_rows;
    pps.uniform_spacing_flag = 1;
    EXPECT_TRUE(pps.compute_derived_values(sps));

    EXPECT_EQ(pic.alloc(sps, true, {}, 0, nullptr), HEVC_OK);
    pic.MinTbAddrZs = pps.MinTbAddrZs;
    pic.TileIdRs = pps.TileIdRs;
    pic.clear_metadata();
    pic.fill(0, 0, 0);
    pic.integrity = 0;
    unit.pic = &pic;
    if (threads > 0) decoder->start_threads(threads);

    std::vector<context_model_table> wpp_storage(kHeightCtbs);
    for (size_t i = 0; i < l.slice_starts.size(); i++) {
      const int first_ts = l.slice_starts[i];
      const int end_ts = i + 1 < l.slice_starts.size() ? l.slice_starts[i + 1] : kWidthCtbs * kHeightCtbs;
      unit.headers.push_back(std::make_unique<slice_segment_header>());
      slice_segment_header& h = *unit.headers.back();
      h.header_index = int(i);
      h.slice_type = 2;
      h.first_slice_segment_in_pic_flag = first_ts == 0;
      h.slice_segment_address = h.SliceAddrRs = pps.CtbAddrTsToRs[size_t(first_ts)];
      h.SliceQpY = 30;
      h.initType = 0;

      const tiled_slice_data data = write_segment(pps, h, first_ts, end_ts, &wpp_storage);
      h.entry_point_offset = data.entry_points;
      h.num_entry_point_offsets = int(data.entry_points.size());
      nals.push_back(std::make_unique<nal_unit>());
      nal_unit& nal = *nals.back();
      nal.data.reset(new uint8_t[data.bytes.size()]);
      std::copy(data.bytes.begin(), data.bytes.end(), nal.data.get());
      nal.size = int(data.bytes.size());

      slice_unit slice;
      slice.header = &h;
      slice.slice_data = nal.data.get();
      slice.slice_data_length = nal.size;
      EXPECT_EQ(decoder->decode_slice_unit(unit, slice), 0);
    }
  }

  std::vector<uint8_t> samples() const {
    std::vector<uint8_t> out;
    for (int c = 0; c < 3; c++)
      for (int y = 0; y < pic.plane_height(c); y++)
        out.insert(out.end(), pic.planes[c] + size_t(y) * size_t(pic.get_stride(c)),
                   pic.planes[c] + size_t(y) * size_t(pic.get_stride(c)) + pic.plane_width(c));
    return out;
  }
};

TEST(SubstreamTasks, SameSamplesAsOnTheCallingThread) {
  const layout layouts[] = {
      {"2x1 tiles", false, 2, 1, {0}},
      {"3x2 tiles", false, 3, 2, {0}},
      {"one CTB per tile", false, 6, 4, {0}},
      {"tiles in two slices", false, 3, 2, {0, 8}},
      {"rows", true, 1, 1, {0}},
      // The first slice ends inside row 1; the second fills that row and
      // waits for nothing of its own; the third starts a row whose upper-right
      // CTB lies in another slice.
      {"rows in slices ending inside a row", true, 1, 1, {0, 9, 12}},
      {"rows in a slice per row", true, 1, 1, {0, 6, 12, 18}},
  };
  for (const layout& l : layouts) {
    const coded_picture sequential(l, 0);
    ASSERT_EQ(sequential.decoder->errors.count(), 0) << l.name;
    ASSERT_EQ(int(sequential.pic.integrity), 0) << l.name;
    const std::vector<uint8_t> expected = sequential.samples();
    ASSERT_NE(std::count(expected.begin(), expected.end(), expected[0]), long(expected.size()))
        << "flat picture";
    for (int threads : {1, 2, 5}) {
      SCOPED_TRACE(::testing::Message() << l.name << ", " << threads << " threads");
      const coded_picture threaded(l, threads);
      EXPECT_EQ(threaded.decoder->errors.count(), 0);
      EXPECT_EQ(int(threaded.pic.integrity), 0);
      EXPECT_TRUE(threaded.samples() == expected);
      for (int ctb = 0; ctb < kWidthCtbs * kHeightCtbs; ctb++) EXPECT_GE(threaded.pic.get_progress(ctb), 1);
    }
  }
}

}  // namespace
