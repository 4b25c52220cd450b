// The deblocking filter of a whole picture on the calling thread.
#include "hevc/deblock.h"

#include <climits>

#include "hevc/decoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

void deblock_ctb_row_sequential(const image_unit& unit, error_queue& errors, int ctb_row) {
  // Without a deblocked coding block no edges were marked, so both directions can be skipped.
  if (!deblock_derive_edges(unit, ctb_row)) return;
  const int units_per_row = 1 << (unit.pic->layout.CtbLog2SizeY - 2);
  const int first = ctb_row * units_per_row, end = first + units_per_row;
  // Strengths are derived inside each pass because both directions store them in the same flag
  // bits. INT_MAX leaves the column range to be clipped to the picture.
  for (const bool vertical : {true, false}) {
    deblock_derive_bs(unit, errors, vertical, first, end, 0, INT_MAX);
    deblock_filter_luma(unit, vertical, first, end, 0, INT_MAX);
    deblock_filter_chroma(unit, vertical, first, end, 0, INT_MAX);
  }
}

void deblock_picture_sequential(const image_unit& unit, error_queue& errors) {
  // Rows must ascend: a row's horizontal edges change samples of the row above.
  for (int r = 0; r < unit.pic->layout.PicHeightInCtbsY; r++) deblock_ctb_row_sequential(unit, errors, r);
}

}  // namespace vorlan::hevc
