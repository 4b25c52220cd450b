// Portable views of a 4x4 sub-block of levels for the residual writer (slot
// 114) and for the rate estimator (slot 130).
#include <cstdlib>

#include "hevc/dsp_portable.h"

namespace vorlan::hevc {

namespace {

// Runs from scan position 15 down, so abs_level[0] is the last level in scan order. Bits of
// significant follow the scan position, those of negative and greater1 the index in abs_level: 3
// at n = 0 and -1 at n = 5 give significant 0x21, abs_level {1, 3}, negative 1, greater1 2.
void scan_sub_block(sub_block_scan* out, const int16_t* levels, ptrdiff_t stride, int scanIdx) {
  const uint8_t* const raster = sub_block_scan_raster[scanIdx];
  *out = sub_block_scan{};
  unsigned& count = out->count;
  for (int n = 15; n >= 0; n--) {
    // A raster entry packs row and column: 6 is row 1, column 2.
    const int level = levels[(raster[n] >> 2) * stride + (raster[n] & 3)];
    if (level == 0) continue;
    out->significant |= 1u << n;
    out->abs_level[count] = uint16_t(std::abs(level));
    out->negative |= unsigned(level < 0) << count;
    out->greater1 |= unsigned(out->abs_level[count] > 1) << count;
    count++;
  }
}

uint32_t sub_block_significance(const int16_t* levels, ptrdiff_t stride, int scanIdx) {
  const uint8_t* const raster = sub_block_scan_raster[scanIdx];
  uint32_t significant = 0, count = 0;
  for (int n = 0; n < 16; n++) {
    const int level = levels[(raster[n] >> 2) * stride + (raster[n] & 3)];
    if (level < -1 || level > 1) return kSubBlockHasLargerLevels;
    if (level == 0) continue;
    significant |= 1u << n;
    count++;
  }
  // The mask fills the low 16 bits and the count sits above it: sixteen levels of 1 give 0x10FFFF.
  return significant | count << 16;
}

}  // namespace

void dsp_install_portable_sub_block_scan(dsp_function_table* table) {
  table->scan_sub_block = scan_sub_block;
  table->sub_block_significance = sub_block_significance;
}

}  // namespace vorlan::hevc
