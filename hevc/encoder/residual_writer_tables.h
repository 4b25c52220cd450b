// What the residual writer looks up once per 4x4 sub-block instead of once per
// coefficient: the sig_coeff_flag contexts in scan order, the same contexts as
// groups of scan positions for the estimator, and the move of a sub-block's
// significance bits from column to scan order; per block, the scan of an intra
// block and the contexts of the last position prefixes.
#ifndef VORLAN_HEVC_ENCODER_RESIDUAL_WRITER_TABLES_H
#define VORLAN_HEVC_ENCODER_RESIDUAL_WRITER_TABLES_H

#include <cstdint>
#include <cstring>

#include "hevc/scan.h"

namespace vorlan::hevc {

// The sig_coeff_flag bins of a sub-block grouped by context. Contexts evolve
// independently of each other, so pricing each group's bins as one run, in
// scan order within the group, gives the cost and the states of coding all
// of them in scan order. The grouped word holds the groups one after the
// other from bit 0 up, each with its first coded bin (highest scan position)
// lowest; scan position 0 is always bit 15.
struct sig_ctx_groups {
  uint8_t order;  // the arrangement of scan positions, residual_writer_tables::group_bits
  uint8_t count;
  uint8_t ctxInc[16];
  uint8_t size[16];  // positions of each group
};

struct residual_writer_tables {
  // At most this many arrangements of scan positions occur: one per scan and
  // neighbour pattern above 4x4, one per scan at 4x4.
  static constexpr int kGroupOrders = 15;

  // scanIdx of an intra block, indexed [log2TrafoSize - 2][cIdx != 0][its
  // intra prediction mode].
  uint8_t intra_scan_idx[4][2][256];
  // ctxInc of bin binIdx of last_sig_coeff_x_prefix and _y_prefix, indexed
  // [log2TrafoSize - 2][cIdx != 0][binIdx].
  uint8_t last_prefix_ctx[4][2][10];
  // ctxInc of sig_coeff_flag (chroma values include the offset 27) at scan
  // position n, indexed [log2TrafoSize - 2][cIdx != 0][scanIdx][prevCsbf]
  // [sub-block other than the first][n]. Within a sub-block the context
  // depends only on these, the position and the block's DC position.
  uint8_t sig_ctx[4][2][3][4][2][16];
  // The same contexts as groups, indexed as sig_ctx.
  sig_ctx_groups sig_groups[4][2][3][4][2];
  // The grouped-word bits of the scan positions 4j to 4j + 3 set in nibble,
  // indexed [order][j][nibble].
  uint16_t group_bits[kGroupOrders][4][16];
  // Bit n set for the scan positions n of the column bits y + 4 * x of one
  // byte of column bits, indexed [scanIdx][high byte][byte].
  uint16_t scan_bits[3][2][256];
  // x + 4 * y of scan position n, [scanIdx][n].
  uint8_t raster[3][16];
  // x + nT * y of scan position n in its sub-block, [log2TrafoSize - 2][scanIdx][n].
  uint8_t level_offset[4][3][16];
  // The scan of the sub-blocks, [scanIdx][log2TrafoSize - 2].
  const scan_position* sub_blocks[3][4];
  // 4 * (xS + nT * yS) of sub-block i in that scan, [log2TrafoSize - 2][scanIdx][i].
  uint16_t sub_block_offset[4][3][64];

  // The sub-block's significance bits in scan order: bit n for scan position n.
  unsigned to_scan_order(int scanIdx, unsigned column_bits) const {
    return scan_bits[scanIdx][0][column_bits & 0xFF] | scan_bits[scanIdx][1][column_bits >> 8];
  }
  // Bits in scan order as the grouped word of arrangement order.
  unsigned to_group_order(int order, unsigned scan_order_bits) const {
    const uint16_t(&bits)[4][16] = group_bits[order];
    return bits[0][scan_order_bits & 15] | bits[1][(scan_order_bits >> 4) & 15] |
           bits[2][(scan_order_bits >> 8) & 15] | bits[3][scan_order_bits >> 12];
  }
};

// Filled by the library start from the scan orders and sig_ctx_table, after
// those; read-only afterwards.
extern residual_writer_tables residual_writer_lookups;
void build_residual_writer_tables();

// Whether the 4x4 sub-block at start holds a nonzero level: four loads, where
// its significance bits take several operations per row.
[[gnu::always_inline]] inline bool sub_block_has_levels(const int16_t* start, int stride) {
  uint64_t rows[4];
  for (int y = 0; y < 4; y++) std::memcpy(&rows[y], start + y * stride, sizeof rows[y]);
  return (rows[0] | rows[1] | rows[2] | rows[3]) != 0;
}

// Bit y + 4 * x set for the nonzero level at column x, row y of the 4x4
// sub-block at start: by columns, which one multiplication gathers.
[[gnu::always_inline]] inline unsigned sub_block_column_significance(const int16_t* start, int stride) {
  // Lane x of a row in bits 16x to 16x + 15; bit 15 of a lane ends up set when
  // the lane is nonzero.
  constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
  auto nonzero_lanes = [start, stride](int y) {
    const int16_t* p = start + y * stride;
    const uint64_t row = uint64_t{uint16_t(p[0])} | uint64_t{uint16_t(p[1])} << 16 |
                         uint64_t{uint16_t(p[2])} << 32 | uint64_t{uint16_t(p[3])} << 48;
    return (((row & kLow15) + kLow15) | row) & ~kLow15;
  };
  // Row y's bits to 16x + y; the multiplication moves bit 16x + y to
  // 48 + 4x + y, and none of its other products meets another or reaches
  // bits 48 to 63.
  const uint64_t lanes = nonzero_lanes(0) >> 15 | nonzero_lanes(1) >> 14 | nonzero_lanes(2) >> 13 |
                         nonzero_lanes(3) >> 12;
  constexpr uint64_t kGather = (1ull << 12) | (1ull << 24) | (1ull << 36) | (1ull << 48);
  return unsigned((lanes * kGather) >> 48);
}

}  // namespace vorlan::hevc

#endif
