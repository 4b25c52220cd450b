// Scan orders of H.265 6.5.3 to 6.5.5 and the tables derived from them: the
// position of a coefficient in sub-block and 4x4 scan, and the ctxInc of
// sig_coeff_flag at every position (9.3.4.2.5). Built by the library start,
// read-only afterwards.
#ifndef VORLAN_HEVC_SCAN_H
#define VORLAN_HEVC_SCAN_H

#include <cstdint>

namespace vorlan::hevc {

struct scan_position {
  uint8_t x;
  uint8_t y;
};

// scanIdx: 0 up-right diagonal, 1 horizontal, 2 vertical.
void build_scan_orders();
// (1 << log2size)^2 positions in scan order, log2size 0 to 5; null for a
// scanIdx or size outside those ranges.
const scan_position* scan_get_order(int log2size, int scanIdx);
// For the coefficient at (LastX, LastY) of a log2TrafoSize 2..5 block: low byte
// its sub-block index in the sub-block scan, high byte its position in that
// sub-block's 4x4 scan.
uint16_t scan_last_position(int LastX, int LastY, int scanIdx, int log2TrafoSize);

// Where each position of a sub-block's 4x4 scan lies in a block of
// log2TrafoSize 2..5, x + (y << log2TrafoSize), for scanIdx 0..2.
extern uint16_t scan_sub_block_offset_storage[3][4][16];

inline const uint16_t* scan_sub_block_offsets(int scanIdx, int log2TrafoSize) {
  return scan_sub_block_offset_storage[scanIdx][log2TrafoSize - 2];
}

// Allocates and fills the significance context table; false when out of memory.
bool build_sig_ctx_table();
void free_sig_ctx_table();

// Per table: one ctxInc byte per position x + (y << log2TrafoSize); chroma
// values include the offset 27. Position (3, 3) of the 4x4 tables, never coded
// as sig_coeff_flag, holds 0xFF.
extern const uint8_t* sig_ctx_table[64];

inline int sig_ctx_table_index(int prevCsbf, int scanIdx, int cIdx, int log2TrafoSize) {
  return prevCsbf + 4 * (scanIdx != 0) + 8 * (cIdx != 0) + 16 * (log2TrafoSize - 2);
}

// The same ctxInc bytes for one sub-block in its 4x4 scan order, so that the
// flags of a sub-block each take their context with one load. Every sub-block
// of a block but the first (the one holding DC) has the same contexts. Filled
// by build_sig_ctx_table, after build_scan_orders; 0xFF where sig_coeff_flag is
// never coded.
extern uint8_t sig_ctx_scan_storage[4 * 2 * 3 * 4][2][16];

inline int sig_ctx_scan_index(int prevCsbf, int scanIdx, int cIdx, int log2TrafoSize) {
  return prevCsbf + 4 * (scanIdx + 3 * ((cIdx != 0) + 2 * (log2TrafoSize - 2)));
}

inline const uint8_t* sig_ctx_scan_table(int prevCsbf, int scanIdx, int cIdx, int log2TrafoSize, bool first_sub_block) {
  return sig_ctx_scan_storage[sig_ctx_scan_index(prevCsbf, scanIdx, cIdx, log2TrafoSize)][first_sub_block];
}

}  // namespace vorlan::hevc

#endif
