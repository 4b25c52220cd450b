// The deblocking filter as pool tasks: one per CTB row and direction, all
// vertical-edge rows queued before the horizontal-edge ones, ordered through
// CTB progress 2 (vertical edges done) and 3 (horizontal edges done).
#ifndef VORLAN_HEVC_DEBLOCK_TASKS_H
#define VORLAN_HEVC_DEBLOCK_TASKS_H

#include <memory>
#include <vector>

#include "hevc/thread_task.h"

namespace vorlan::hevc {

class error_queue;
struct decoder_context;
struct image_unit;

class deblock_row_task final : public thread_task {
 public:
  deblock_row_task(const image_unit& unit, error_queue& errors, int ctb_row, bool vertical)
      : unit_(unit), errors_(errors), ctb_row_(ctb_row), vertical_(vertical) {}
  void work() override;
  // The row's filtering with its waits, for a task that runs several rows.
  void filter();

 private:
  const image_unit& unit_;
  error_queue& errors_;
  int ctb_row_;
  bool vertical_;
};

// Queues 2 x PicHeightInCtbsY tasks and returns at once; the caller waits for
// all tasks of the picture.
void deblock_start_threaded(decoder_context& decoder, image_unit& unit);
// The same rows unqueued: every vertical-edge row, then every horizontal one.
std::vector<std::unique_ptr<deblock_row_task>> deblock_row_tasks(decoder_context& decoder, image_unit& unit);

}  // namespace vorlan::hevc

#endif
