// What the residual writer looks up once per 4x4 sub-block instead of once per
// coefficient: the sig_coeff_flag contexts in scan order, the same contexts as
// groups of scan positions for the estimator, and the order of a sub-block's
// sign bits; per block, the scan of an intra block and the contexts of the last
// position prefixes.
#ifndef VORLAN_HEVC_ENCODER_RESIDUAL_WRITER_TABLES_H
#define VORLAN_HEVC_ENCODER_RESIDUAL_WRITER_TABLES_H

#include <array>
#include <cstdint>
#include <cstring>

#include "hevc/dsp.h"
#include "hevc/scan.h"

namespace vorlan::hevc {

// Up to four bins of one group, consecutive bits of the grouped word, which
// the estimator prices with one table step.
struct sig_bin_chunk {
  uint8_t group;   // index into sig_ctx_groups::ctxInc and size
  uint8_t shift;   // of its first bin in the grouped word
  uint8_t mask;    // of its bins, marker - 1
  uint8_t marker;  // 1 << the number of its bins
};

// The chunks that cover the coded positions of one arrangement above 4x4, in
// the order the bins of each group are coded.
struct sig_bin_chunks {
  static constexpr int kMax = 8;
  uint8_t count;
  sig_bin_chunk chunk[kMax];
};

// The sig_coeff_flag bins of a sub-block grouped by context. Contexts evolve
// independently of each other, so pricing each group's bins as one run, in
// scan order within the group, gives the cost and the states of coding all
// of them in scan order. The grouped word holds the groups one after the
// other from bit 0 up, each with its first coded bin (highest scan position)
// lowest; scan position 0 is always bit 15. A cache line each, which also
// makes indexing them a shift.
struct alignas(64) sig_ctx_groups {
  uint8_t count;
  // The arrangement of scan positions into groups: its residual_writer_tables
  // group_bits and sig_chunks rows, pointed at to spare the writer their
  // address arithmetic.
  const uint16_t (*group_bits)[16];
  const sig_bin_chunks* chunk_rows;
  uint8_t ctxInc[16];
  uint8_t size[16];  // positions of each group
};

// A sub-block's levels and its byte in the writer's neighbour flags, which
// hold a byte per sub-block, xS + yS * (nT / 4), and a spare one after them:
// a missing left or upper neighbour marks the spare byte instead of itself,
// so that marking takes no test.
struct sub_block_place {
  uint16_t offset;  // 4 * (xS + nT * yS)
  uint8_t flags;
  uint8_t left_flags;
  uint8_t upper_flags;
  // 4 * xS and 4 * yS as the last position codes them, swapped in the vertical scan.
  uint8_t last_x;
  uint8_t last_y;
};

struct residual_writer_tables {
  // At most this many arrangements of scan positions into groups occur: one
  // per scan and neighbour pattern above 4x4, one per scan at 4x4.
  static constexpr int kGroupOrders = 15;
  // Rows of sig_chunks: the positions top down to 0 for top from -1 to 15,
  // then 15 down to 1.
  static constexpr int kChunkRows = 18;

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
  // The chunks of the positions of a row, indexed [order][row]; empty for the
  // arrangements of 4x4 blocks.
  sig_bin_chunks sig_chunks[kGroupOrders][kChunkRows];
  // The bits of a byte in reverse order.
  uint8_t reversed_byte[256];
  // Scan position n of a sub-block as the last position codes it, x and y
  // swapped in the vertical scan, [scanIdx][n].
  scan_position last_position[3][16];
  // Where sub-block i of that scan lies, [log2TrafoSize - 2][scanIdx][i].
  sub_block_place sub_block_places[4][3][64];

  // ctxInc of sig_coeff_flag at scan position n of a 4x4 luma block,
  // [scanIdx][n]; chroma adds 27. The builder checks them against sig_ctx.
  static constexpr std::array<std::array<uint8_t, 15>, 3> sig_ctx_4x4 = [] {
    constexpr uint8_t ctxIdxMap[15] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8};
    std::array<std::array<uint8_t, 15>, 3> ctx{};
    for (int scanIdx = 0; scanIdx < 3; scanIdx++)
      for (int n = 0; n < 15; n++) ctx[scanIdx][n] = ctxIdxMap[sub_block_scan_raster[scanIdx][n]];
    return ctx;
  }();

  // The low count bits of 16-bit bits, count from 1 to 16, in reverse order.
  unsigned reversed_bits(unsigned bits, int count) const {
    return (unsigned(reversed_byte[bits & 0xFF]) << 8 | reversed_byte[bits >> 8]) >> (16 - count);
  }
  static int chunk_row(int top, int bottom) { return bottom ? kChunkRows - 1 : top + 1; }
  // Bits in scan order as the grouped word of the arrangement of bits.
  static unsigned to_group_order(const uint16_t (*bits)[16], unsigned scan_order_bits) {
    return bits[0][scan_order_bits & 15] | bits[1][(scan_order_bits >> 4) & 15] |
           bits[2][(scan_order_bits >> 8) & 15] | bits[3][scan_order_bits >> 12];
  }
};

// Filled by the library start from the scan orders and sig_ctx_table, after
// those; read-only afterwards.
extern residual_writer_tables residual_writer_lookups;
void build_residual_writer_tables();

// Whether the 4x4 sub-block at start holds a nonzero level: four loads, where
// the kernel that scans it takes a call. The rows are named one by one: GCC
// leaves a loop of them a loop, through the stack.
[[gnu::always_inline]] inline bool sub_block_has_levels(const int16_t* start, int stride) {
  auto row = [&](int y) {
    uint64_t bits;
    std::memcpy(&bits, start + y * stride, sizeof bits);
    return bits;
  };
  return (row(0) | row(1) | row(2) | row(3)) != 0;
}

}  // namespace vorlan::hevc

#endif
