// Where the substreams of a segment start: the tasks a segment is cut into.
#include "hevc/slice_tasks.h"

#include <gtest/gtest.h>

#include <vector>

#include "hevc/pps.h"
#include "hevc/sps.h"

using namespace vorlan::hevc;

namespace {

// A 64x48 picture of 16x16 CTBs: 4 x 3 CTBs.
seq_parameter_set small_sps() {
  seq_parameter_set sps;
  sps.set_defaults();
  sps.set_cb_log2_size_range(3, 4);
  sps.set_tb_log2_size_range(2, 4);
  sps.set_resolution(64, 48);
  sps.compute_derived_values();
  return sps;
}

TEST(SubstreamStarts, RowsTilesAndRowsInsideTiles) {
  struct {
    const char* name;
    bool wpp;
    int tile_columns, tile_rows;
    int start_ts;
    std::vector<int> starts;  // tile-scan addresses
  } cases[] = {
      {"one substream", false, 1, 1, 0, {0}},
      {"rows", true, 1, 1, 0, {0, 4, 8}},
      {"rows from inside a row", true, 1, 1, 6, {6, 8}},
      // Two tile columns of 2 CTBs: tile 0 holds tile-scan 0..5, tile 1 6..11.
      {"tiles", false, 2, 1, 0, {0, 6}},
      {"tiles from inside a tile", false, 2, 1, 3, {3, 6}},
      {"rows inside tiles", true, 2, 1, 0, {0, 2, 4, 6, 8, 10}},
      {"rows inside tile rows", true, 1, 3, 4, {4, 8}},
  };
  const seq_parameter_set sps = small_sps();
  for (const auto& c : cases) {
    pic_parameter_set pps;
    pps.entropy_coding_sync_enabled_flag = c.wpp;
    pps.tiles_enabled_flag = c.tile_columns * c.tile_rows > 1;
    pps.num_tile_columns = c.tile_columns;
    pps.num_tile_rows = c.tile_rows;
    pps.uniform_spacing_flag = 1;
    ASSERT_TRUE(pps.compute_derived_values(sps)) << c.name;
    EXPECT_EQ(substream_starts(sps, pps, c.start_ts), c.starts) << c.name;
  }
}

}  // namespace
