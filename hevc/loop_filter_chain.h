// A picture's in-loop filters run row by row behind its decoding, by the
// decoding tasks themselves: vertical edges of row r, horizontal edges of row
// r - 1, SAO of row r - 2, as soon as rows up to r + 1 are decoded. Filter
// tasks that wait on the decoding would each hold a worker while the picture
// decodes; steps that run only once their rows are decoded hold none, which
// leaves every worker to the pictures decoding beside this one.
#ifndef VORLAN_HEVC_LOOP_FILTER_CHAIN_H
#define VORLAN_HEVC_LOOP_FILTER_CHAIN_H

#include <atomic>
#include <memory>
#include <vector>

#include "hevc/deblock_tasks.h"
#include "hevc/sao.h"
#include "hevc/sao_tasks.h"

namespace vorlan::hevc {

struct image_unit;
struct picture;

class loop_filter_chain {
 public:
  // deblock_rows: vertical-edge rows then horizontal-edge rows, or none;
  // sao_rows: one per CTB row writing the SAO output picture, or none.
  loop_filter_chain(const image_unit& unit, std::vector<std::unique_ptr<deblock_row_task>> deblock_rows,
                    std::vector<std::unique_ptr<sao_row_task>> sao_rows);

  // Instead of SAO rows: SAO changes the picture's planes in place, row by row
  // as the steps run in order, and needs no output picture. False when its
  // buffers cannot be had (no SAO then).
  bool filter_sao_in_place();

  // Runs every step whose rows are decoded and returns without waiting. When
  // another thread is running steps, that thread runs the ones this call asks
  // for. Called by a decoding task of the picture after it raised a row's
  // progress, before the task finishes: once every decoding task is finished,
  // every step has run.
  void advance();

 private:
  bool step_ready(int step) const;
  void run_step(int step);

  const image_unit& unit_;
  picture& pic_;
  std::vector<std::unique_ptr<deblock_row_task>> deblock_rows_;
  std::vector<std::unique_ptr<sao_row_task>> sao_rows_;
  // Set when SAO runs in place.
  std::unique_ptr<sao_sequential_rows> sao_in_place_;
  const int steps_;
  // Touched only by the thread running steps, which the requests below hand on.
  int next_step_ = 0;
  // Calls of advance not yet answered; the call that raises it from 0 runs
  // steps until it has answered every call made meanwhile.
  std::atomic<int> requests_{0};
};

}  // namespace vorlan::hevc

#endif
