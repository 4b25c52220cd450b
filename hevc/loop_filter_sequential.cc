#include "hevc/loop_filter_sequential.h"

#include "hevc/deblock.h"
#include "hevc/decoder_context.h"
#include "hevc/error_queue.h"
#include "hevc/picture.h"
#include "hevc/sao.h"

namespace vorlan::hevc {

void loop_filter_picture_sequential(const image_unit& unit, error_queue& errors, bool deblock, bool sao) {
  sao = sao && unit.sps.sample_adaptive_offset_enabled_flag;
  if (!sao) {
    if (deblock) deblock_picture_sequential(unit, errors);
    return;
  }
  sao_sequential_rows sao_rows(unit);
  const int rows = unit.pic->layout.PicHeightInCtbsY;
  // A row's bottom sample rows are final only once the horizontal edges at the
  // top of the row below are filtered, and SAO reads the first sample row below.
  for (int r = 0; r < rows; r++) {
    if (deblock) deblock_ctb_row_sequential(unit, errors, r);
    if (r > 0) sao_rows.filter_row(r - 1);
  }
  sao_rows.filter_row(rows - 1);
  // Warnings in the order of the two filters run one after the other.
  if (!sao_rows.ready()) errors.add_warning(HEVC_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY, false);
}

}  // namespace vorlan::hevc
