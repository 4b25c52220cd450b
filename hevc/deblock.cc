// The deblocking filter of a whole picture on the calling thread.
#include "hevc/deblock.h"

#include <climits>

#include "hevc/decoder_context.h"
#include "hevc/picture.h"

void deblock_picture_sequential(const image_unit& unit, error_queue& errors) {
  const picture& pic = *unit.pic;
  const int rows = pic.layout.PicHeightInCtbsY;
  bool any_row = false;
  for (int r = 0; r < rows; r++) any_row |= deblock_derive_edges(unit, r);
  if (!any_row) return;

  // All vertical edges of the picture before any horizontal one (8.7.2). Within a
  // direction the rows do not touch each other's samples, so they go one by one,
  // as the row tasks do.
  const int units_per_row = 1 << (pic.layout.CtbLog2SizeY - 2);
  for (const bool vertical : {true, false}) {
    for (int r = 0; r < rows; r++) {
      if (!pic.ctb[size_t(r) * size_t(pic.layout.PicWidthInCtbsY)].deblock_row) continue;
      const int first = r * units_per_row, end = first + units_per_row;
      deblock_derive_bs(unit, errors, vertical, first, end, 0, INT_MAX);
      deblock_filter_luma(unit, vertical, first, end, 0, INT_MAX);
      deblock_filter_chroma(unit, vertical, first, end, 0, INT_MAX);
    }
  }
}
