#include "hevc/deblock_tasks.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "hevc/deblock.h"
#include "hevc/decoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

constexpr int kDecoded = 1, kVerticalEdgesDone = 2, kHorizontalEdgesDone = 3;

}  // namespace

void deblock_row_task::work() {
  picture& pic = *unit_.pic;
  state = running;
  pic.task_starts();
  filter();
  state = finished;
  pic.task_finishes();  // last: the decoding thread may destroy the task now
}

void deblock_row_task::filter() {
  picture& pic = *unit_.pic;
  const int W = pic.layout.PicWidthInCtbsY, H = pic.layout.PicHeightInCtbsY;
  const int r = ctb_row_;

  // A row's progress is raised left to right, so its last CTB stands for the row.
  if (vertical_) {
    // The row below takes its intra prediction from row r's unfiltered samples;
    // the edges of row r are derived from its own and the upper row's blocks.
    // A row that stopped early releases its CTBs at once, so each of the three
    // rows is waited for: the tasks may run while rows are still decoding.
    for (int row = std::min(r + 1, H - 1); row >= std::max(r - 1, 0); row--)
      pic.wait_for_progress(this, W - 1, row, kDecoded);
  } else {
    // The top edge of row r changes three sample rows of row r - 1, which must
    // have their vertical edges filtered first.
    for (int row = std::max(r - 1, 0); row <= std::min(r + 1, H - 1); row++)
      pic.wait_for_progress(this, W - 1, row, kVerticalEdgesDone);
  }

  ctb_info& first_ctb = pic.ctb[size_t(r) * size_t(W)];
  // The horizontal task reads the flag that the vertical task of its row stored.
  const bool deblock_row = vertical_ ? deblock_derive_edges(unit_, r) : first_ctb.deblock_row != 0;
  if (deblock_row) {
    const int units_per_row = 1 << (pic.layout.CtbLog2SizeY - 2);
    const int first = r * units_per_row, end = first + units_per_row;
    deblock_derive_bs(unit_, errors_, vertical_, first, end, 0, INT_MAX);
    deblock_filter_luma(unit_, vertical_, first, end, 0, INT_MAX);
    deblock_filter_chroma(unit_, vertical_, first, end, 0, INT_MAX);
  }

  const int done = vertical_ ? kVerticalEdgesDone : kHorizontalEdgesDone;
  for (int x = 0; x < W; x++) pic.set_progress(r * W + x, done);
}

std::vector<std::unique_ptr<deblock_row_task>> deblock_row_tasks(decoder_context& decoder, image_unit& unit) {
  const int H = unit.pic->layout.PicHeightInCtbsY;
  std::vector<std::unique_ptr<deblock_row_task>> rows;
  rows.reserve(size_t(2 * H));
  for (const bool vertical : {true, false})
    for (int r = 0; r < H; r++) rows.push_back(std::make_unique<deblock_row_task>(unit, decoder.errors, r, vertical));
  return rows;
}

void deblock_start_threaded(decoder_context& decoder, image_unit& unit) {
  picture& pic = *unit.pic;
  const size_t first_task = unit.tasks.size();
  std::vector<std::unique_ptr<deblock_row_task>> rows = deblock_row_tasks(decoder, unit);
  for (std::unique_ptr<deblock_row_task>& row : rows) unit.tasks.push_back(std::move(row));
  pic.add_tasks(int(unit.tasks.size() - first_task));
  // Every vertical row before any horizontal one: with the pool running
  // tasks in the order they were queued, no task waits for one queued after it.
  decoder.queue_tasks(unit, first_task);
}

}  // namespace vorlan::hevc
