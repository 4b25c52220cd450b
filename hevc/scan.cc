// Scan orders (H.265 6.5.3 to 6.5.5) and the tables derived from them.
#include "hevc/scan.h"

#include <cstdlib>
#include <cstring>

namespace vorlan::hevc {

namespace {

constexpr int kScanCount = 3;
constexpr int kMaxLog2Size = 5;

// Sizes 1, 2, 4, 8, 16 and 32 back to back: offsets 0, 1, 5, 21, 85, 341.
constexpr int kPositionsPerScan = 1 + 4 + 16 + 64 + 256 + 1024;
// Zero until build_scan_orders fills it; the pointers scan_get_order returns lead into this array.
scan_position scan_orders[kScanCount][kPositionsPerScan];

// 1 + 4 + ... + 4^(log2size - 1), without a loop: residual decoding asks for
// two offsets per block.
int order_offset(int log2size) { return ((1 << (2 * log2size)) - 1) / 3; }

// Blocks of 4, 8, 16 and 32: offsets 0, 16, 80, 336.
constexpr int kLastPositionsPerScan = 16 + 64 + 256 + 1024;
uint16_t last_positions[kScanCount][kLastPositionsPerScan];

// order_offset also counts sizes 1 and 2, which have no table here, so their 5 entries are taken
// off: 21 - 5 = 16 for 8x8.
int last_offset(int log2TrafoSize) { return order_offset(log2TrafoSize) - order_offset(2); }

// 6.5.3: diagonals from the top-left, each from its bottom-left end upwards.
void fill_diagonal(scan_position* out, int size) {
  // Diagonals past the corner run partly outside the block; those positions are skipped, and the
  // count i ends the loop. Size 2 gives (0, 0), (0, 1), (1, 0), (1, 1).
  int i = 0;
  for (int d = 0; i < size * size; d++) {
    for (int x = 0, y = d; y >= 0; x++, y--) {
      if (x < size && y < size) {
        out[i++] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
      }
    }
  }
}

void fill_horizontal(scan_position* out, int size) {
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      *out++ = {static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
    }
  }
}

void fill_vertical(scan_position* out, int size) {
  for (int x = 0; x < size; x++) {
    for (int y = 0; y < size; y++) {
      *out++ = {static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
    }
  }
}

// Tables in the significance allocation: 4x4 luma and chroma, 8x8 for every
// prevCsbf, scan class and component, then 16x16 and 32x32 for every prevCsbf
// and component (their context does not depend on the scan).
constexpr int kSigCtxBytes = 2 * 16 + 16 * 64 + 8 * 256 + 8 * 1024;
// Owns the one allocation that the entries of sig_ctx_table point into. Several entries can share
// a table, so this pointer is the one to free.
uint8_t* sig_ctx_storage = nullptr;

// ctxInc of sig_coeff_flag at (x, y), 9.3.4.2.5.
int sig_ctx_inc(int x, int y, int prevCsbf, int scanIdx, int cIdx, int log2TrafoSize) {
  // Has no entry for (3, 3), which would be index 15; callers must skip that position in 4x4
  // blocks.
  static const uint8_t ctxIdxMap[15] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8};
  int sigCtx;
  if (log2TrafoSize == 2) {
    sigCtx = ctxIdxMap[(y << 2) + x];
  } else if (x + y == 0) {
    sigCtx = 0;
  } else {
    const int xP = x & 3;
    const int yP = y & 3;
    // With bit 0 alone set the context falls from row to row, with bit 1 alone from column to
    // column; with both it is 2 throughout.
    switch (prevCsbf) {
      case 0: sigCtx = xP + yP == 0 ? 2 : xP + yP < 3 ? 1 : 0; break;
      case 1: sigCtx = yP == 0 ? 2 : yP == 1 ? 1 : 0; break;
      case 2: sigCtx = xP == 0 ? 2 : xP == 1 ? 1 : 0; break;
      default: sigCtx = 2; break;
    }
    if (cIdx == 0) {
      // Luma tells the first sub-block from the others. For (5, 2) of an 8x8 block with prevCsbf 0
      // and the diagonal scan: 0 from the switch, plus 3, plus 9, gives 12.
      if ((x >> 2) + (y >> 2) > 0) {
        sigCtx += 3;
      }
      sigCtx += log2TrafoSize == 3 ? (scanIdx == 0 ? 9 : 15) : 21;
    } else {
      sigCtx += log2TrafoSize == 3 ? 9 : 12;
    }
  }
  // The largest luma value is 2 + 3 + 21 = 26, so chroma starts right behind it at 27.
  return cIdx == 0 ? sigCtx : 27 + sigCtx;
}

}  // namespace

// Entries are null before build_sig_ctx_table and after free_sig_ctx_table, and some point to the
// same table.
const uint8_t* sig_ctx_table[64];
uint16_t scan_sub_block_offset_storage[3][4][16];
uint8_t sig_ctx_scan_storage[4 * 2 * 3 * 4][2][16];

// Runs in two passes: the second reads the 4x4 and sub-block orders through scan_get_order, so the
// first must have filled every size.
void build_scan_orders() {
  for (int log2size = 0; log2size <= kMaxLog2Size; log2size++) {
    const int size = 1 << log2size;
    const int offset = order_offset(log2size);
    fill_diagonal(&scan_orders[0][offset], size);
    fill_horizontal(&scan_orders[1][offset], size);
    fill_vertical(&scan_orders[2][offset], size);
  }
  for (int scanIdx = 0; scanIdx < kScanCount; scanIdx++) {
    const scan_position* scan4x4 = scan_get_order(2, scanIdx);
    for (int log2TrafoSize = 2; log2TrafoSize <= kMaxLog2Size; log2TrafoSize++) {
      // The sub-blocks follow the same scan on a grid a quarter as wide: a 32x32 block uses the
      // 8x8 order.
      const scan_position* sub_blocks = scan_get_order(log2TrafoSize - 2, scanIdx);
      uint16_t* table = &last_positions[scanIdx][last_offset(log2TrafoSize)];
      for (int p = 0; p < 16; p++) {
        scan_sub_block_offset_storage[scanIdx][log2TrafoSize - 2][p] =
            static_cast<uint16_t>(scan4x4[p].x + (scan4x4[p].y << log2TrafoSize));
      }
      // At most 64 sub-blocks, so the index s fits in the low byte of an entry.
      const int count = 1 << (2 * (log2TrafoSize - 2));
      for (int s = 0; s < count; s++) {
        for (int p = 0; p < 16; p++) {
          const int x = sub_blocks[s].x * 4 + scan4x4[p].x;
          const int y = sub_blocks[s].y * 4 + scan4x4[p].y;
          // The last coefficient (7, 7) of an 8x8 block in the diagonal scan has s = 3 and p = 15,
          // stored as 3 + 15 * 256 = 3843.
          table[x + (y << log2TrafoSize)] = static_cast<uint16_t>(s | (p << 8));
        }
      }
    }
  }
}

const scan_position* scan_get_order(int log2size, int scanIdx) {
  if (scanIdx < 0 || scanIdx >= kScanCount || log2size < 0 || log2size > kMaxLog2Size) {
    return nullptr;
  }
  return &scan_orders[scanIdx][order_offset(log2size)];
}

// Indexes without a range check, unlike scan_get_order: the caller keeps scanIdx in 0..2, the size
// in 2..5 and the position inside the block.
uint16_t scan_last_position(int LastX, int LastY, int scanIdx, int log2TrafoSize) {
  return last_positions[scanIdx][last_offset(log2TrafoSize) + LastX + (LastY << log2TrafoSize)];
}

// Releases an earlier build first, so a repeated call does not leak. When the allocation fails,
// the entries of sig_ctx_table stay null and sig_ctx_scan_storage is not touched.
bool build_sig_ctx_table() {
  free_sig_ctx_table();
  sig_ctx_storage = static_cast<uint8_t*>(std::malloc(kSigCtxBytes));
  if (sig_ctx_storage == nullptr) {
    return false;
  }
  std::memset(sig_ctx_storage, 0xFF, kSigCtxBytes);
  uint8_t* next = sig_ctx_storage;
  for (int log2TrafoSize = 2; log2TrafoSize <= kMaxLog2Size; log2TrafoSize++) {
    const int positions = 1 << (2 * log2TrafoSize);
    for (int cIdx = 0; cIdx < 2; cIdx++) {
      for (int scan_class = 0; scan_class < 2; scan_class++) {
        for (int prevCsbf = 0; prevCsbf < 4; prevCsbf++) {
          // A table of its own only where the context can differ.
          const bool shared_with_diagonal = scan_class == 1 && log2TrafoSize != 3;
          // In 4x4 blocks the context comes from ctxIdxMap alone, whatever prevCsbf is.
          const bool shared_with_prevCsbf0 = prevCsbf > 0 && log2TrafoSize == 2;
          const int index = sig_ctx_table_index(prevCsbf, scan_class, cIdx, log2TrafoSize);
          if (shared_with_diagonal) {
            // The loop order matters: scan_class 0 and prevCsbf 0 come first, so the entry copied
            // here or below is already set.
            sig_ctx_table[index] = sig_ctx_table[sig_ctx_table_index(prevCsbf, 0, cIdx, log2TrafoSize)];
            continue;
          }
          if (shared_with_prevCsbf0) {
            sig_ctx_table[index] = sig_ctx_table[sig_ctx_table_index(0, scan_class, cIdx, log2TrafoSize)];
            continue;
          }
          uint8_t* table = next;
          next += positions;
          for (int y = 0; y < (1 << log2TrafoSize); y++) {
            for (int x = 0; x < (1 << log2TrafoSize); x++) {
              if (log2TrafoSize == 2 && x == 3 && y == 3) {
                continue;
              }
              // scan_class 1 serves both the horizontal and the vertical scan, since sig_ctx_inc
              // only tests whether scanIdx is 0.
              table[x + (y << log2TrafoSize)] =
                  static_cast<uint8_t>(sig_ctx_inc(x, y, prevCsbf, scan_class, cIdx, log2TrafoSize));
            }
          }
          sig_ctx_table[index] = table;
        }
      }
    }
  }
  std::memset(sig_ctx_scan_storage, 0xFF, sizeof sig_ctx_scan_storage);
  for (int log2TrafoSize = 2; log2TrafoSize <= kMaxLog2Size; log2TrafoSize++) {
    for (int cIdx = 0; cIdx < 2; cIdx++) {
      for (int scanIdx = 0; scanIdx < kScanCount; scanIdx++) {
        const scan_position* scan4x4 = scan_get_order(2, scanIdx);
        for (int prevCsbf = 0; prevCsbf < 4; prevCsbf++) {
          for (int first = 0; first < 2; first++) {
            // A 4x4 block has its first sub-block only.
            if (!first && log2TrafoSize == 2) {
              continue;
            }
            uint8_t* table = sig_ctx_scan_storage[sig_ctx_scan_index(prevCsbf, scanIdx, cIdx, log2TrafoSize)][first];
            // The sub-block at (1, 0) stands for all later ones: beyond the first, sig_ctx_inc
            // depends only on the position within the sub-block.
            const int xS = first ? 0 : 1;
            for (int n = 0; n < 16; n++) {
              const int x = xS * 4 + scan4x4[n].x, y = scan4x4[n].y;
              if (log2TrafoSize == 2 && x == 3 && y == 3) {
                continue;
              }
              table[n] = static_cast<uint8_t>(sig_ctx_inc(x, y, prevCsbf, scanIdx, cIdx, log2TrafoSize));
            }
          }
        }
      }
    }
  }
  return true;
}

// Clears the pointers as well, so a second call frees null, which does nothing.
// sig_ctx_scan_storage is static and keeps its contents.
void free_sig_ctx_table() {
  std::free(sig_ctx_storage);
  sig_ctx_storage = nullptr;
  for (const uint8_t*& table : sig_ctx_table) {
    table = nullptr;
  }
}

}  // namespace vorlan::hevc
