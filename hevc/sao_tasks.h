// Sample adaptive offset as pool tasks: one per CTB row, reading the deblocked
// picture and writing a second picture whose planes are then exchanged with
// the decoded picture's. A row waits for its own and its neighbour rows'
// deblocking and raises CTB progress to 4.
#ifndef VORLAN_HEVC_SAO_TASKS_H
#define VORLAN_HEVC_SAO_TASKS_H

#include <memory>
#include <vector>

#include "hevc/thread_task.h"

namespace vorlan::hevc {

struct decoder_context;
struct image_unit;
struct picture;

// CTB progress of a row whose samples SAO has written.
constexpr int kSaoDoneProgress = 4;

class sao_row_task final : public thread_task {
 public:
  sao_row_task(const image_unit& unit, picture& output, int ctb_row, int wait_value)
      : unit_(unit), output_(output), ctb_row_(ctb_row), wait_value_(wait_value) {}
  void work() override;
  // The row's offsets with its waits, for a task that runs several rows.
  void filter();

 private:
  const image_unit& unit_;
  picture& output_;
  int ctb_row_;
  int wait_value_;
};

// wait_value: 3 after deblocking tasks, 1 without them. Queues the rows and
// returns at once; the caller waits for every task of the picture and then
// exchanges the planes with unit.sao_output. False when the SPS has no SAO or
// the output picture cannot be allocated (warning 1024).
bool sao_start_threaded(decoder_context& decoder, image_unit& unit, int wait_value);
// The same rows unqueued into rows; false, leaving rows empty, as above.
bool sao_row_tasks(decoder_context& decoder, image_unit& unit, int wait_value,
                   std::vector<std::unique_ptr<sao_row_task>>* rows);

}  // namespace vorlan::hevc

#endif
