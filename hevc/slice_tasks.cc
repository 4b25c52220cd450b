#include "hevc/slice_tasks.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "hevc/cabac_decoder.h"
#include "hevc/decoder_context.h"
#include "hevc/inter_slice.h"
#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/slice_data.h"
#include "hevc/slice_header.h"
#include "hevc/sps.h"
#include "hevc/thread_pool.h"

namespace vorlan::hevc {

namespace {

// Rows below (or a dependent segment's first CTB) may wait on CTBs that this
// task will not decode after an error or an early end of the segment: they get
// progress 1 now and are reset by the calling thread once the segment's tasks
// are done, so that a later segment that decodes them does not see them as
// decoded before it has. Behind the picture's last segment they are concealed
// and keep progress 1 for the in-loop filters.
void release_unreached_ctbs(substream_task* task) {
  thread_context& tctx = task->tctx;
  task->released_from_ts = std::min(tctx.CtbAddrInTS, task->end_ts);
  for (int ts = task->released_from_ts; ts < task->end_ts; ts++) {
    const int addr_rs = tctx.pps->CtbAddrTsToRs[size_t(ts)];
    if (task->conceals_unreached) conceal_ctb(*tctx.img, addr_rs);
    tctx.img->set_progress(addr_rs, 1);
  }
}

void start_task(substream_task* task) {
  task->state = thread_task::running;
  task->tctx.img->task_starts();
  set_ctb_address_from_ts(&task->tctx);
}

// Last thing a task does: the calling thread may destroy it right after.
// The filters following the decoding run what the released rows let them.
void finish_task(substream_task* task) {
  release_unreached_ctbs(task);
  task->tctx.img->advance_filters();
  task->state = thread_task::finished;
  task->tctx.img->task_finishes();
}

}  // namespace

ctb_row_task* row_sequence::take_next() {
  if (next_.load(std::memory_order_relaxed) >= rows_.size()) return nullptr;
  const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
  return i < rows_.size() ? rows_[i] : nullptr;
}

ctb_row_task* row_sequence::take_next_here() {
  ctb_row_task* row = take_next();
  if (!row || !thread_pool::runs_inside_waiting_task()) return row;
  pool_.requeue_task(row);
  return nullptr;
}

void row_sequence::offer_to_idle_worker() {
  if (pool_.has_idle_worker()) hand_out_next();
}

void row_sequence::hand_out_next() {
  if (ctb_row_task* row = take_next()) pool_.requeue_task(row);
}

void ctb_row_task::work() {
  for (ctb_row_task* task = this; task;) task = decode_ctb_row_task(task);
}
void tile_task::work() { decode_tile_task(this); }
void segment_task::work() { decode_segment_task(this); }

// A row task that parked runs again from the CTB it parked at; from the
// row's start (parked on its first wait), the contexts are set up there.
ctb_row_task* decode_ctb_row_task(ctb_row_task* task) {
  thread_context* tctx = &task->tctx;
  if (task->state == thread_task::blocked) {
    tctx->img->parked_task_resumes(task);
  } else {
    start_task(task);
    // The other rows take their contexts from the wavefront start of the substream.
    if (task->first_substream) init_cabac_for_slice_segment(tctx);
    cabac_decoder_start(&tctx->cabac);
    if (tctx->CtbX == 0 && park_wavefront_row(tctx)) return nullptr;
  }
  const bool first_independent = task->first_substream && !tctx->shdr->dependent_slice_segment_flag;
  if (decode_substream(tctx, true, first_independent) == Decode_Parked) return nullptr;
  // Taken before this row finishes: from then on the calling thread may
  // destroy the finished tasks (and the sequence with the first row's),
  // though not the row taken, which it still counts as unfinished.
  ctb_row_task* next = task->sequence ? task->sequence->take_next_here() : nullptr;
  finish_task(task);
  return next;
}

void decode_tile_task(tile_task* task) {
  thread_context* tctx = &task->tctx;
  start_task(task);
  if (task->first_substream)
    init_cabac_for_slice_segment(tctx);
  else
    tctx->ctx_model.init(tctx->shdr->initType, tctx->shdr->SliceQpY);  // every tile starts afresh
  cabac_decoder_start(&tctx->cabac);
  decode_substream(tctx, false, task->first_substream);
  finish_task(task);
}

void decode_segment_task(segment_task* task) {
  start_task(task);
  read_slice_segment_data(&task->tctx);
  finish_task(task);
}

std::vector<int> substream_starts(const seq_parameter_set& sps, const pic_parameter_set& pps, int start_ts) {
  std::vector<int> starts{start_ts};
  const int W = sps.PicWidthInCtbsY;
  for (int ts = start_ts + 1; ts < sps.PicSizeInCtbsY; ts++) {
    const bool new_tile = pps.tiles_enabled_flag && pps.TileId[size_t(ts)] != pps.TileId[size_t(ts - 1)];
    const bool new_row = pps.entropy_coding_sync_enabled_flag &&
                         pps.CtbAddrTsToRs[size_t(ts)] / W != pps.CtbAddrTsToRs[size_t(ts - 1)] / W;
    if (new_tile || new_row) starts.push_back(ts);
  }
  return starts;
}

namespace {

// Substream i of the slice data runs from entry point i - 1 (0 for the first)
// to entry point i (the end of the data for the last); the entry points were
// checked to rise inside the data when the header was read.
void start_substream_bytes(cabac_decoder* cabac, const slice_unit& slice, int i) {
  const std::vector<int>& entry = slice.header->entry_point_offset;
  const int begin = i == 0 ? 0 : entry[size_t(i - 1)];
  const int end = i < int(entry.size()) ? entry[size_t(i)] : slice.slice_data_length;
  cabac_decoder_init(cabac, slice.slice_data + begin, end - begin);
}

// Before the in-loop filter tasks are queued behind the last segment's: CTBs
// outside the segment that no earlier segment decoded (progress 0) get
// concealed and progress 1, as finishing the picture would do. No task runs.
void conceal_ctbs_outside(picture& img, const pic_parameter_set& pps, int first_ts, int end_ts) {
  for (int addr_rs = 0; addr_rs < img.num_ctbs(); addr_rs++) {
    const int ts = pps.CtbAddrRsToTs[size_t(addr_rs)];
    if ((ts < first_ts || ts >= end_ts) && img.get_progress(addr_rs) < 1) {
      conceal_ctb(img, addr_rs);
      img.set_progress(addr_rs, 1);
    }
  }
}

// Where pictures overlap, the rows of a wavefront segment are handed out in
// sequence, starting with one task: the other pictures keep the workers busy.
// Every row has its place in the pool's order all the same.
void queue_rows_in_sequence(thread_pool& pool, const std::vector<ctb_row_task*>& rows) {
  ctb_row_task* first = rows.front();
  first->owned_sequence = std::make_unique<row_sequence>(pool, rows);
  for (ctb_row_task* row : rows) row->sequence = first->owned_sequence.get();
  first->sequence->take_next();
  first->tctx.img->hand_out_rows_from(first->sequence);
  const std::vector<thread_task*> tasks(rows.begin(), rows.end());
  pool.add_tasks(tasks.data(), int(tasks.size()), 1);
}

// filters_follow: the segment is the picture's last, and its CTB-row tasks
// are followed by the picture's deblocking and SAO rows, so that these overlap
// the end of the wavefront. Each filter row waits only for progress that the
// tasks queued before it make.
template <typename Task>
int decode_substreams_on_pool(decoder_context& decoder, image_unit& unit, slice_unit& slice,
                              bool filters_follow) {
  slice_segment_header& shdr = *slice.header;
  picture& img = *unit.pic;
  const seq_parameter_set& sps = unit.sps;
  const pic_parameter_set& pps = unit.pps;

  // Behind the last segment the tasks outlive this call.
  inter_slice local_inter;
  inter_slice& inter = filters_follow ? unit.pending_inter : local_inter;
  inter = inter_slice{};
  decoder.prepare_slice_unit(unit, slice, &inter);

  const std::vector<int> starts =
      substream_starts(sps, pps, pps.CtbAddrRsToTs[size_t(shdr.slice_segment_address)]);
  // Entry points beyond the substreams that fit the picture are ignored; with
  // fewer, the segment ends after the last one that has its bytes.
  const int n = std::min(shdr.num_entry_point_offsets + 1, int(starts.size()));

  unit.tasks.clear();
  unit.tasks.reserve(size_t(n));
  std::vector<Task*> tasks;
  for (int i = 0; i < n; i++) {
    // Default-initialised: every member has its initialiser, and make_unique
    // would first zero the whole 15 KB task on this thread.
    std::unique_ptr<Task> task(new Task);
    decoder.init_thread_context(&task->tctx, unit, slice, &inter);
    task->tctx.task = task.get();
    task->tctx.CtbAddrInTS = starts[size_t(i)];
    task->end_ts = i + 1 < int(starts.size()) ? starts[size_t(i + 1)] : sps.PicSizeInCtbsY;
    task->released_from_ts = task->end_ts;
    task->first_substream = i == 0;
    task->conceals_unreached = filters_follow;
    if (std::is_same<Task, segment_task>::value)
      // Decoded as on the calling thread: entry points do not move the read position.
      cabac_decoder_init(&task->tctx.cabac, slice.slice_data, slice.slice_data_length);
    else
      start_substream_bytes(&task->tctx.cabac, slice, i);
    tasks.push_back(task.get());
    unit.tasks.push_back(std::move(task));
  }

  // A damaged stream can name CTBs again that an earlier segment decoded: their
  // progress must not let a row below read them while this segment rewrites
  // them. No task runs yet, so the reset is safe.
  for (Task* task : tasks)
    for (int ts = task->tctx.CtbAddrInTS; ts < task->end_ts; ts++)
      img.reset_progress(pps.CtbAddrTsToRs[size_t(ts)]);

  if (filters_follow) conceal_ctbs_outside(img, pps, tasks.front()->tctx.CtbAddrInTS, tasks.back()->end_ts);

  // With more input queued the next pictures will decode beside this one:
  // the tasks run the filters behind their rows, which must be in place
  // before they start. Otherwise the filter rows follow them in the queue.
  const bool overlap =
      filters_follow && (decoder.nal_input.number_of_units() > 0 || !decoder.nal_input.end_of_frame());
  if (overlap) unit.sao_queued = decoder.follow_decoding_with_filters(unit);
  img.add_tasks(n);
  if constexpr (std::is_same<Task, ctb_row_task>::value) {
    if (overlap)
      queue_rows_in_sequence(decoder.pool, tasks);
    else
      decoder.queue_tasks(unit, 0);
  } else {
    decoder.queue_tasks(unit, 0);
  }
  if (filters_follow) {
    // Waited for when the picture is finished: meanwhile the calling thread
    // reads the NAL units that follow and starts the next picture.
    if (!overlap) unit.sao_queued = decoder.queue_loop_filter_tasks(unit);
    unit.pending_nal = std::move(slice.nal);
    unit.tasks_pending = true;
    unit.filters_done = true;
    return 0;
  }
  img.wait_for_completion();

  // No task runs now: CTBs released undecoded go back to 0 for the segments
  // that follow.
  for (Task* task : tasks)
    for (int ts = task->released_from_ts; ts < task->end_ts; ts++)
      img.reset_progress(pps.CtbAddrTsToRs[size_t(ts)]);
  unit.tasks.clear();
  return 0;
}

}  // namespace

int decoder_context::decode_slice_unit_wpp(image_unit& unit, slice_unit& slice) {
  return decode_substreams_on_pool<ctb_row_task>(*this, unit, slice, slice.last_of_picture);
}

// Tiles finish their parts of a CTB row in any order, so a row's last CTB does
// not stand for the row as the filter rows need: they still start after the
// picture is finished.
int decoder_context::decode_slice_unit_whole(image_unit& unit, slice_unit& slice) {
  return decode_substreams_on_pool<segment_task>(*this, unit, slice, true);
}

int decoder_context::decode_slice_unit_tiles(image_unit& unit, slice_unit& slice) {
  return decode_substreams_on_pool<tile_task>(*this, unit, slice, false);
}

}  // namespace vorlan::hevc
