#include "hevc/loop_filter_chain.h"

#include <algorithm>

#include "hevc/decoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

loop_filter_chain::loop_filter_chain(const image_unit& unit,
                                     std::vector<std::unique_ptr<deblock_row_task>> deblock_rows,
                                     std::vector<std::unique_ptr<sao_row_task>> sao_rows)
    : unit_(unit),
      pic_(*unit.pic),
      deblock_rows_(std::move(deblock_rows)),
      sao_rows_(std::move(sao_rows)),
      steps_(unit.pic->layout.PicHeightInCtbsY + 2) {}

bool loop_filter_chain::filter_sao_in_place() {
  auto rows = std::make_unique<sao_sequential_rows>(unit_);
  if (!rows->ready()) return false;
  sao_in_place_ = std::move(rows);
  return true;
}

void loop_filter_chain::advance() {
  if (requests_.fetch_add(1, std::memory_order_acq_rel) != 0) return;
  int answered = 1;
  do {
    while (next_step_ < steps_ && step_ready(next_step_)) run_step(next_step_++);
    answered = requests_.fetch_sub(answered, std::memory_order_acq_rel) - answered;
  } while (answered != 0);
}

// Each step's filters read the decoding of rows r - 1 to r + 1 only, as the
// earlier steps are done by then; their own waits then pass at once. A row's
// progress is raised left to right, so its last CTB stands for the row.
bool loop_filter_chain::step_ready(int step) const {
  const int W = pic_.layout.PicWidthInCtbsY, H = pic_.layout.PicHeightInCtbsY;
  for (int row = std::max(step - 1, 0); row <= std::min(step + 1, H - 1); row++)
    if (pic_.get_progress(row * W + W - 1) < 1) return false;
  return true;
}

void loop_filter_chain::run_step(int r) {
  const int H = pic_.layout.PicHeightInCtbsY;
  const bool deblock = !deblock_rows_.empty();
  if (deblock && r < H) deblock_rows_[size_t(r)]->filter();
  if (deblock && r >= 1 && r - 1 < H) deblock_rows_[size_t(H + r - 1)]->filter();
  if (r < 2 || r - 2 >= H) return;
  if (!sao_rows_.empty()) sao_rows_[size_t(r - 2)]->filter();
  if (sao_in_place_) {
    sao_in_place_->filter_row(r - 2);
    const int W = pic_.layout.PicWidthInCtbsY;
    for (int x = 0; x < W; x++) pic_.set_progress((r - 2) * W + x, kSaoDoneProgress);
  }
}

}  // namespace vorlan::hevc
