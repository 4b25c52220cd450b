/*
 * Checks the coefficient scan orders and the tables of significance contexts derived for them. The
 * scans are compared with short known lists and then tested as permutations; the packed
 * last-position lookup, the sub-block offsets and the scan-ordered contexts are in turn checked
 * against those scans and against the per-position context table. The fixture builds both kinds of
 * table before each of its tests, but afterwards frees only the context tables, as the scan orders
 * outlive that call.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "hevc/scan.h"

using namespace vorlan::hevc;

namespace {

class ScanTables : public ::testing::Test {
 protected:
  void SetUp() override {
    build_scan_orders();
    ASSERT_TRUE(build_sig_ctx_table());
  }
  void TearDown() override { free_sig_ctx_table(); }
};

// Reads the scan without checking it, so the size and scanIdx must be ones that have a table, and
// count may not exceed the 1 << (2 * log2size) entries of that table.
std::vector<std::pair<int, int>> first_positions(int log2size, int scanIdx, int count) {
  std::vector<std::pair<int, int>> out;
  const scan_position* scan = scan_get_order(log2size, scanIdx);
  for (int i = 0; i < count; i++) {
    out.emplace_back(scan[i].x, scan[i].y);
  }
  return out;
}

TEST_F(ScanTables, KnownOrders) {
  using P = std::vector<std::pair<int, int>>;
  struct {
    int log2size, scanIdx;
    // The length of this list sets how many positions are compared, so a case may give just the
    // start of a scan. In a 2x2 block the vertical scan (2) equals the diagonal one (0), which is
    // why those two cases expect the same list.
    P expected;
  } const cases[] = {
      {2, 0, P{{0, 0}, {0, 1}, {1, 0}, {0, 2}, {1, 1}, {2, 0}, {0, 3}, {1, 2},
               {2, 1}, {3, 0}, {1, 3}, {2, 2}, {3, 1}, {2, 3}, {3, 2}, {3, 3}}},
      {1, 0, P{{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {1, 1, P{{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {1, 2, P{{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {2, 1, P{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}},
      {2, 2, P{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}}},
      {3, 0, P{{0, 0}, {0, 1}, {1, 0}, {0, 2}, {1, 1}, {2, 0}, {0, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "log2 " << c.log2size << " scan " << c.scanIdx);
    EXPECT_EQ(first_positions(c.log2size, c.scanIdx, static_cast<int>(c.expected.size())), c.expected);
  }
  for (int scanIdx = 0; scanIdx < 3; scanIdx++) {
    const scan_position* single = scan_get_order(0, scanIdx);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->x + single->y, 0);
  }
  // Valid arguments are scanIdx 0 to 2 and log2 sizes 0 to 5; one step outside gives null rather
  // than a neighbouring table.
  EXPECT_EQ(scan_get_order(2, 3), nullptr);
  EXPECT_EQ(scan_get_order(2, -1), nullptr);
  EXPECT_EQ(scan_get_order(6, 0), nullptr);
  // The diagonal 32x32 scan ends at the corners of its last diagonals.
  const scan_position* d32 = scan_get_order(5, 0);
  EXPECT_EQ(d32[1023].x + d32[1023].y, 62);
  // A diagonal runs from bottom left to top right, so of the two positions with x + y = 61, (30,
  // 31) comes before (31, 30).
  EXPECT_EQ(d32[1021].x, 30);
  EXPECT_EQ(d32[1021].y, 31);
  EXPECT_EQ(d32[1022].x, 31);
  EXPECT_EQ(d32[1022].y, 30);
}

TEST_F(ScanTables, EveryScanVisitsEveryPositionOnce) {
  for (int log2size = 0; log2size <= 5; log2size++) {
    for (int scanIdx = 0; scanIdx < 3; scanIdx++) {
      const int size = 1 << log2size;
      const scan_position* scan = scan_get_order(log2size, scanIdx);
      std::set<std::pair<int, int>> seen;
      for (int i = 0; i < size * size; i++) {
        EXPECT_LT(scan[i].x, size);
        EXPECT_LT(scan[i].y, size);
        seen.emplace(scan[i].x, scan[i].y);
      }
      // The set drops duplicates, so size * size distinct positions out of as many entries, all
      // below size, means that none is repeated or left out.
      EXPECT_EQ(static_cast<int>(seen.size()), size * size);
    }
  }
}

TEST_F(ScanTables, LastPositionInvertsTheScans) {
  for (int scanIdx = 0; scanIdx < 3; scanIdx++) {
    for (int log2TrafoSize = 2; log2TrafoSize <= 5; log2TrafoSize++) {
      const scan_position* sub_blocks = scan_get_order(log2TrafoSize - 2, scanIdx);
      const scan_position* scan4x4 = scan_get_order(2, scanIdx);
      const int size = 1 << log2TrafoSize;
      for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
          // The entry packs two scan indexes: the low byte is the sub-block, the high byte the
          // position inside its 4x4 scan. Sample (31, 31) of a 32x32 block is position 15 of
          // sub-block 63, so e is (15 << 8) | 63. Going back through both scans must give x and y
          // again.
          const uint16_t e = scan_last_position(x, y, scanIdx, log2TrafoSize);
          const int s = e & 0xFF;
          const int p = e >> 8;
          ASSERT_LT(p, 16);
          ASSERT_LT(s, (size / 4) * (size / 4));
          EXPECT_EQ(sub_blocks[s].x * 4 + scan4x4[p].x, x);
          EXPECT_EQ(sub_blocks[s].y * 4 + scan4x4[p].y, y);
        }
      }
    }
  }
  // Horizontal 8x8: (5, 1) lies in the second sub-block, at 4x4 position 5.
  EXPECT_EQ(scan_last_position(5, 1, 1, 3), (5 << 8) | 1);
  // Diagonal 8x8: (0, 4) lies in sub-block 1 (the one below), position 0.
  EXPECT_EQ(scan_last_position(0, 4, 0, 3), 1);
}

TEST_F(ScanTables, SignificanceContexts) {
  // Picks the table for the block's parameters, then indexes it in raster order with the block's
  // own width as stride.
  auto ctx = [](int prevCsbf, int scanIdx, int cIdx, int log2TrafoSize, int x, int y) {
    return sig_ctx_table[sig_ctx_table_index(prevCsbf, scanIdx, cIdx, log2TrafoSize)][x + (y << log2TrafoSize)];
  };
  struct {
    // The cases differ in one parameter at a time where they can show its effect. In an 8x8 luma
    // block, (1, 0) has pattern value 1, giving 1 + 9 = 10 in the diagonal scan and 1 + 15 = 16 in
    // the others. At (4, 0) the pattern value is 2 and a sub-block other than the first adds 3, so
    // 2 + 3 + 9 = 14.
    int prevCsbf, scanIdx, cIdx, log2TrafoSize, x, y, expected;
  } const cases[] = {
      {0, 0, 0, 2, 0, 0, 0},  {0, 0, 0, 2, 1, 0, 1},  {0, 0, 0, 2, 0, 1, 2},  {3, 2, 0, 2, 1, 3, 7},
      {0, 0, 0, 2, 3, 2, 8},  {0, 0, 1, 2, 1, 0, 28}, {2, 1, 1, 2, 2, 2, 35},
      {0, 0, 0, 3, 0, 0, 0},  {0, 0, 0, 3, 1, 0, 10}, {0, 1, 0, 3, 1, 0, 16}, {0, 0, 0, 3, 4, 0, 14},
      {1, 0, 0, 3, 2, 1, 10}, {2, 2, 0, 3, 5, 2, 19}, {3, 0, 0, 3, 7, 7, 14}, {0, 0, 0, 3, 3, 3, 9},
      {0, 0, 1, 3, 0, 0, 27}, {0, 0, 1, 3, 1, 1, 37}, {3, 2, 1, 3, 6, 6, 38},
      {0, 0, 0, 4, 0, 0, 0},  {0, 0, 0, 4, 1, 0, 22}, {0, 0, 0, 4, 8, 8, 26}, {1, 0, 0, 5, 31, 30, 24},
      {0, 0, 1, 4, 2, 0, 40}, {2, 0, 1, 5, 4, 9, 41}, {0, 0, 1, 5, 0, 0, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "prevCsbf " << c.prevCsbf << " scan " << c.scanIdx << " c " << c.cIdx
                                      << " log2 " << c.log2TrafoSize << " at " << c.x << "," << c.y);
    EXPECT_EQ(ctx(c.prevCsbf, c.scanIdx, c.cIdx, c.log2TrafoSize, c.x, c.y), c.expected);
  }
  // 4x4 chroma is luma plus 27 everywhere the flag can be coded.
  for (int i = 0; i < 15; i++) {
    EXPECT_EQ(ctx(0, 0, 1, 2, i & 3, i >> 2), ctx(0, 0, 0, 2, i & 3, i >> 2) + 27);
  }
  // Shared tables: 16x16 and 32x32 ignore the scan; 4x4 ignores prevCsbf.
  EXPECT_EQ(sig_ctx_table[sig_ctx_table_index(2, 1, 0, 4)], sig_ctx_table[sig_ctx_table_index(2, 0, 0, 4)]);
  EXPECT_EQ(sig_ctx_table[sig_ctx_table_index(3, 2, 1, 2)], sig_ctx_table[sig_ctx_table_index(0, 0, 1, 2)]);
  EXPECT_NE(sig_ctx_table[sig_ctx_table_index(0, 1, 0, 3)], sig_ctx_table[sig_ctx_table_index(0, 0, 0, 3)]);
  // Every written byte is a valid ctxInc (< 42) and every table is set.
  for (int i = 0; i < 64; i++) {
    ASSERT_NE(sig_ctx_table[i], nullptr);
    // Tables are grouped 16 to a size, so i / 16 runs from 0 to 3 and gives log2 sizes 2 to 5.
    const int log2TrafoSize = 2 + i / 16;
    for (int pos = 0; pos < (1 << (2 * log2TrafoSize)); pos++) {
      // No flag is coded for the last position of a 4x4 block: a coefficient there is already
      // implied by the last significant position. Its entry is therefore not held to the limit.
      if (log2TrafoSize == 2 && pos == 15) {
        continue;
      }
      EXPECT_LT(sig_ctx_table[i][pos], 42);
    }
  }
}

TEST_F(ScanTables, SubBlockOffsetsFollowThe4x4Scan) {
  for (int scanIdx = 0; scanIdx < 3; scanIdx++) {
    const scan_position* scan4x4 = scan_get_order(2, scanIdx);
    for (int log2TrafoSize = 2; log2TrafoSize <= 5; log2TrafoSize++) {
      for (int n = 0; n < 16; n++) {
        // Offsets count from the sub-block's first coefficient with the whole block's width as
        // stride. Diagonal position 4 is (1, 1), which in a 32x32 block is 1 + 32 = 33.
        EXPECT_EQ(scan_sub_block_offsets(scanIdx, log2TrafoSize)[n], scan4x4[n].x + (scan4x4[n].y << log2TrafoSize))
            << "scan " << scanIdx << " log2 " << log2TrafoSize << " n " << n;
      }
    }
  }
  // Vertical 8x8: the fourth position is (0, 3), three rows down.
  EXPECT_EQ(scan_sub_block_offsets(2, 3)[3], 3 * 8);
}

// The scan-ordered contexts of a sub-block agree with the per-position table
// in every sub-block of every block: the first one has its own row, all the
// others share one.
TEST_F(ScanTables, SubBlockContextsInScanOrder) {
  for (int log2TrafoSize = 2; log2TrafoSize <= 5; log2TrafoSize++) {
    for (int cIdx = 0; cIdx < 2; cIdx++) {
      for (int scanIdx = 0; scanIdx < 3; scanIdx++) {
        const scan_position* sub_blocks = scan_get_order(log2TrafoSize - 2, scanIdx);
        const scan_position* scan4x4 = scan_get_order(2, scanIdx);
        for (int prevCsbf = 0; prevCsbf < 4; prevCsbf++) {
          const uint8_t* by_position = sig_ctx_table[sig_ctx_table_index(prevCsbf, scanIdx, cIdx, log2TrafoSize)];
          for (int i = 0; i < (1 << (2 * (log2TrafoSize - 2))); i++) {
            // The last argument selects the row of the first sub-block, the one holding the DC
            // coefficient. A 4x4 block has no other, so there the loop runs once.
            const uint8_t* in_scan = sig_ctx_scan_table(prevCsbf, scanIdx, cIdx, log2TrafoSize, i == 0);
            for (int n = 0; n < 16; n++) {
              // Sub-block and inner scan combine into a position in the block. In a diagonal 8x8
              // block, i = 1 is sub-block (0, 1) and n = 2 is (1, 0), so x = 1, y = 4 and the
              // entry compared is 1 + 4 * 8 = 33.
              const int x = sub_blocks[i].x * 4 + scan4x4[n].x, y = sub_blocks[i].y * 4 + scan4x4[n].y;
              ASSERT_EQ(in_scan[n], by_position[x + (y << log2TrafoSize)])
                  << "log2 " << log2TrafoSize << " c " << cIdx << " scan " << scanIdx << " prevCsbf " << prevCsbf
                  << " sub-block " << i << " n " << n;
            }
          }
        }
      }
    }
  }
}

// Runs without the fixture and so has to pair each build with a free itself. Freeing resets the
// table pointers to null, and the second build succeeds without building the scan orders again.
TEST(ScanTablesLifecycle, FreeAndRebuild) {
  build_scan_orders();
  ASSERT_TRUE(build_sig_ctx_table());
  free_sig_ctx_table();
  EXPECT_EQ(sig_ctx_table[0], nullptr);
  ASSERT_TRUE(build_sig_ctx_table());
  EXPECT_EQ(sig_ctx_table[16][9], 10);  // 8x8 luma diagonal (1, 1), prevCsbf 0
  free_sig_ctx_table();
  // The scan tables stay.
  EXPECT_EQ(scan_get_order(2, 0)[1].y, 1);
}

}  // namespace
