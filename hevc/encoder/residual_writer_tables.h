// What the residual writer looks up once per 4x4 sub-block instead of once per
// coefficient: the sig_coeff_flag contexts in scan order, and the move of a
// sub-block's significance bits from raster to scan order.
#ifndef VORLAN_HEVC_ENCODER_RESIDUAL_WRITER_TABLES_H
#define VORLAN_HEVC_ENCODER_RESIDUAL_WRITER_TABLES_H

#include <cstdint>

#include "hevc/scan.h"

namespace vorlan::hevc {

struct residual_writer_tables {
  // ctxInc of sig_coeff_flag (chroma values include the offset 27) at scan
  // position n, indexed [log2TrafoSize - 2][cIdx != 0][scanIdx][prevCsbf]
  // [sub-block other than the first][n]. Within a sub-block the context
  // depends only on these, the position and the block's DC position.
  uint8_t sig_ctx[4][2][3][4][2][16];
  // Bit n set for the scan positions n of the raster bits x + 4 * y of one
  // byte of raster bits, indexed [scanIdx][high byte][byte].
  uint16_t scan_bits[3][2][256];
  // x + 4 * y of scan position n, [scanIdx][n].
  uint8_t raster[3][16];
  // The scan of the sub-blocks, [scanIdx][log2TrafoSize - 2].
  const scan_position* sub_blocks[3][4];

  // The sub-block's significance bits in scan order: bit n for scan position n.
  unsigned to_scan_order(int scanIdx, unsigned raster_bits) const {
    return scan_bits[scanIdx][0][raster_bits & 0xFF] | scan_bits[scanIdx][1][raster_bits >> 8];
  }
};

// Filled by the library start from the scan orders and sig_ctx_table, after
// those; read-only afterwards.
extern residual_writer_tables residual_writer_lookups;
void build_residual_writer_tables();

// Bit x + 4 * y set for the nonzero levels of the 4x4 sub-block at start.
[[gnu::always_inline]] inline unsigned sub_block_raster_significance(const int16_t* start, int stride) {
  // Lane x of a row in bits 16x to 16x + 15; bit 15 of a lane ends up set when
  // the lane is nonzero, and the multiplication gathers the four bits 15 into
  // bits 45 to 48 without carries.
  constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
  constexpr uint64_t kGather = 1 | (1ull << 15) | (1ull << 30) | (1ull << 45);
  auto row_bits = [start, stride](int y) {
    const int16_t* p = start + y * stride;
    const uint64_t row = uint64_t{uint16_t(p[0])} | uint64_t{uint16_t(p[1])} << 16 |
                         uint64_t{uint16_t(p[2])} << 32 | uint64_t{uint16_t(p[3])} << 48;
    const uint64_t nonzero = (((row & kLow15) + kLow15) | row) & ~kLow15;
    return unsigned((((nonzero >> 15) * kGather) >> 45) & 0xF);
  };
  return row_bits(0) | row_bits(1) << 4 | row_bits(2) << 8 | row_bits(3) << 12;
}

}  // namespace vorlan::hevc

#endif
