#include "hevc/sao_tasks.h"

#include <algorithm>
#include <memory>
#include <new>

#include "hevc/decoder_context.h"
#include "hevc/loop_filter_ctb.h"
#include "hevc/picture.h"
#include "hevc/sao.h"

namespace vorlan::hevc {

void sao_row_task::work() {
  picture& pic = *unit_.pic;
  state = running;
  pic.task_starts();
  filter();
  state = finished;
  pic.task_finishes();  // last: the decoding thread may destroy the task now
}

void sao_row_task::filter() {
  picture& pic = *unit_.pic;
  const int W = pic.layout.PicWidthInCtbsY, H = pic.layout.PicHeightInCtbsY;
  const int r = ctb_row_;

  // Edge offsets read one sample row into the rows above and below; each row's
  // progress is raised left to right, so its last CTB stands for the row.
  pic.wait_for_progress(this, W - 1, r, wait_value_);
  if (r > 0) pic.wait_for_progress(this, W - 1, r - 1, wait_value_);
  if (r + 1 < H) pic.wait_for_progress(this, W - 1, r + 1, wait_value_);

  // Samples that SAO leaves alone are not written by it: the row starts as the
  // deblocked one.
  const int CtbSizeY = 1 << pic.layout.CtbLog2SizeY;
  output_.copy_lines_from(pic, r * CtbSizeY, std::min((r + 1) * CtbSizeY, pic.height));

  for (int rx = 0; rx < W; rx++) {
    const slice_segment_header* s = loop_filter_ctb_slice(unit_, r * W + rx);
    if (!s) continue;
    for (int c = 0; c < pic.num_planes(); c++) {
      if (!(c == 0 ? s->slice_sao_luma_flag : s->slice_sao_chroma_flag)) continue;
      sao_apply_ctb(unit_, rx, r, *s, c, c == 0 ? CtbSizeY : CtbSizeY / 2, pic.planes[c], pic.get_stride(c),
                    output_.planes[c], output_.get_stride(c));
    }
  }

  for (int x = 0; x < W; x++) pic.set_progress(r * W + x, kSaoDoneProgress);
}

bool sao_row_tasks(decoder_context& decoder, image_unit& unit, int wait_value,
                   std::vector<std::unique_ptr<sao_row_task>>* rows) {
  rows->clear();
  if (!unit.sps.sample_adaptive_offset_enabled_flag) return false;
  picture& pic = *unit.pic;

  // The output gets its planes from the decoder's hooks (the decoded picture
  // got the library's), so that after the exchange the caller's picture holds
  // planes of the caller's allocator, allocated once.
  picture_plane_source source;
  source.decoder = &decoder;
  source.hooks = &decoder.hooks;
  source.hooks_user_data = decoder.hooks_user_data;
  if (unit.sao_output.alloc(pic.width, pic.height, pic.chroma_format, pic.crop, nullptr, source, pic.pts,
                            pic.user_data) != HEVC_OK) {
    decoder.errors.add_warning(HEVC_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY, false);
    return false;
  }

  const int H = pic.layout.PicHeightInCtbsY;
  // Deblocking tasks may be running on the image unit already: running out of
  // memory here must not unwind past them.
  try {
    rows->reserve(size_t(H));
    for (int r = 0; r < H; r++) rows->push_back(std::make_unique<sao_row_task>(unit, unit.sao_output, r, wait_value));
  } catch (const std::bad_alloc&) {
    rows->clear();
    decoder.errors.add_warning(HEVC_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY, false);
    return false;
  }
  return true;
}

bool sao_start_threaded(decoder_context& decoder, image_unit& unit, int wait_value) {
  std::vector<std::unique_ptr<sao_row_task>> rows;
  if (!sao_row_tasks(decoder, unit, wait_value, &rows)) return false;
  const size_t first_task = unit.tasks.size();
  try {
    unit.tasks.reserve(first_task + rows.size());
  } catch (const std::bad_alloc&) {
    decoder.errors.add_warning(HEVC_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY, false);
    return false;
  }
  for (std::unique_ptr<sao_row_task>& row : rows) unit.tasks.push_back(std::move(row));
  unit.pic->add_tasks(int(unit.tasks.size() - first_task));
  decoder.queue_tasks(unit, first_task);
  return true;
}

}  // namespace vorlan::hevc
