// The deblocking filter of a whole picture on the calling thread.
#include "hevc/deblock.h"

#include <climits>

#include "hevc/decoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

void deblock_picture_sequential(const image_unit& unit, error_queue& errors) {
  const picture& pic = *unit.pic;
  const int rows = pic.layout.PicHeightInCtbsY;
  const int units_per_row = 1 << (pic.layout.CtbLog2SizeY - 2);
  // 8.7.2 filters all vertical edges of the picture before any horizontal one.
  // The horizontal edges of a CTB row reach only into the row above, whose
  // vertical edges are done, and the vertical edges of a row only into that row,
  // so taking each row's vertical edges and then its horizontal ones gives the
  // same samples while the row is still in cache.
  for (int r = 0; r < rows; r++) {
    if (!deblock_derive_edges(unit, r)) continue;
    const int first = r * units_per_row, end = first + units_per_row;
    for (const bool vertical : {true, false}) {
      deblock_derive_bs(unit, errors, vertical, first, end, 0, INT_MAX);
      deblock_filter_luma(unit, vertical, first, end, 0, INT_MAX);
      deblock_filter_chroma(unit, vertical, first, end, 0, INT_MAX);
    }
  }
}

}  // namespace vorlan::hevc
