#include "hevc/encoder/residual_writer_tables.h"

namespace vorlan::hevc {

residual_writer_tables residual_writer_lookups;

void build_residual_writer_tables() {
  residual_writer_tables& t = residual_writer_lookups;
  t = residual_writer_tables{};
  for (int scanIdx = 0; scanIdx < 3; scanIdx++) {
    const scan_position* scan4x4 = scan_get_order(2, scanIdx);
    for (int n = 0; n < 16; n++) {
      const int raster = scan4x4[n].x + 4 * scan4x4[n].y;
      t.raster[scanIdx][n] = uint8_t(raster);
      for (int byte = 0; byte < 256; byte++)
        if ((byte >> (raster & 7)) & 1) t.scan_bits[scanIdx][raster >> 3][byte] |= uint16_t(1u << n);
    }
    for (int log2TrafoSize = 2; log2TrafoSize <= 5; log2TrafoSize++) {
      t.sub_blocks[scanIdx][log2TrafoSize - 2] = scan_get_order(log2TrafoSize - 2, scanIdx);
      for (int chroma = 0; chroma < 2; chroma++)
        for (int prevCsbf = 0; prevCsbf < 4; prevCsbf++) {
          const uint8_t* table = sig_ctx_table[sig_ctx_table_index(prevCsbf, scanIdx, chroma, log2TrafoSize)];
          // A 4x4 block is its own first sub-block; larger ones take sub-block
          // (1, 0) for all the others.
          for (int other = 0; other < (log2TrafoSize > 2 ? 2 : 1); other++)
            for (int n = 0; n < 16; n++) {
              const int x = scan4x4[n].x + 4 * other, y = scan4x4[n].y;
              t.sig_ctx[log2TrafoSize - 2][chroma][scanIdx][prevCsbf][other][n] = table[x + (y << log2TrafoSize)];
            }
        }
    }
  }
}

}  // namespace vorlan::hevc
