// Slice segments decoded on the worker pool: one task per substream, a CTB row
// of a wavefront picture (H.265 9.3.1) or a tile, each with its own decoder
// state, ordered only through the picture's CTB progress.
#ifndef VORLAN_HEVC_SLICE_TASKS_H
#define VORLAN_HEVC_SLICE_TASKS_H

#include <atomic>
#include <memory>
#include <vector>

#include "hevc/thread_context.h"
#include "hevc/thread_task.h"

namespace vorlan::hevc {

struct pic_parameter_set;
class thread_pool;
struct seq_parameter_set;

// One substream: the CTBs from tctx.CtbAddrInTS up to end_ts in tile scan.
class substream_task : public thread_task {
 public:
  thread_context tctx;
  bool first_substream = false;
  int end_ts = 0;
  // Where the task stopped; the CTBs from here to end_ts were released
  // undecoded (set to progress 1) so that no task of the segment waits on them.
  int released_from_ts = 0;
  // The in-loop filter tasks of the picture follow this segment's tasks: CTBs
  // released undecoded are concealed first, as the filters will read them.
  bool conceals_unreached = false;
};

class ctb_row_task;

// The rows of a wavefront segment, handed out in order to the tasks that
// decode them: a task that finishes its row goes on with the next one not
// yet handed out, so that one core decodes neighbouring rows and their
// filters rather than each row moving its samples and metadata to another.
// More tasks join only while workers are idle.
class row_sequence {
 public:
  row_sequence(thread_pool& pool, std::vector<ctb_row_task*> rows) : pool_(pool), rows_(std::move(rows)) {}
  // The next row not handed out yet, or null.
  ctb_row_task* take_next();
  // take_next for the worker that finished a row. Inside a waiting task it
  // queues the row instead and returns null: the row may be younger than
  // the waiting task, and may wait for it.
  ctb_row_task* take_next_here();
  // Queues the next row when a worker has nothing to do.
  void offer_to_idle_worker();
  // Queues the next row, if any is left.
  void hand_out_next();

 private:
  thread_pool& pool_;
  const std::vector<ctb_row_task*> rows_;
  std::atomic<size_t> next_{0};
};

class ctb_row_task final : public substream_task {
 public:
  void work() override;
  // Set when the rows are handed out in sequence; the first row's task owns it.
  row_sequence* sequence = nullptr;
  std::unique_ptr<row_sequence> owned_sequence;
};

class tile_task final : public substream_task {
 public:
  void work() override;
};

// A whole slice segment without wavefront rows or tiles: one substream.
class segment_task final : public substream_task {
 public:
  void work() override;
};

// Returns the next row of the sequence to decode on this worker, or null
// (none left, no sequence, or the row gave its worker up to wait and is
// queued again later).
ctb_row_task* decode_ctb_row_task(ctb_row_task* task);
void decode_tile_task(tile_task* task);
void decode_segment_task(segment_task* task);

// The first CTB (tile scan) of every substream of a segment starting at
// start_ts, in order: a new substream begins with every tile and, with
// wavefronts, every CTB row inside a tile (7.3.8.1).
std::vector<int> substream_starts(const seq_parameter_set& sps, const pic_parameter_set& pps, int start_ts);

}  // namespace vorlan::hevc

#endif
