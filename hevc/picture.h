// The codec's image: three 8-bit sample planes with a crop window, per-block
// metadata, per-CTB progress for the worker threads, and the hooks its planes
// came from.
#ifndef VORLAN_HEVC_PICTURE_H
#define VORLAN_HEVC_PICTURE_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hevc/block_metadata.h"
#include "hevc/hevc.h"
#include "hevc/inter_slice.h"
#include "hevc/progress_lock.h"
#include "hevc/shared_table.h"
#include "hevc/thread_task.h"

namespace vorlan::hevc {

struct encoder_context;
class loop_filter_chain;
class row_sequence;
class thread_pool;
struct pic_parameter_set;
struct seq_parameter_set;

// Frees planes that an encoder's caller put into an input picture.
using encoder_release_function = void (*)(encoder_context* encoder, picture* pic, void* user_data);

// Where the planes of a picture come from.
struct picture_plane_source {
  decoder_context* decoder = nullptr;  // owner, at most one of decoder and encoder
  encoder_context* encoder = nullptr;
  const picture_alloc_hooks* hooks = nullptr;  // null: the library's default hooks
  void* hooks_user_data = nullptr;
  // Set for encoder input pictures whose caller supplies the planes: nothing is
  // allocated and the planes go back through this function.
  encoder_release_function encoder_release = nullptr;
  void* encoder_release_user_data = nullptr;
};

// Conformance window offsets as the SPS codes them (chroma sample units).
struct conformance_window {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// The block grids of a picture, from the derived values of its SPS (7.4.3.2).
struct picture_block_layout {
  int MinCbLog2SizeY;
  int CtbLog2SizeY;
  int Log2MinTrafoSize;
  int PicWidthInMinCbsY, PicHeightInMinCbsY;
  int PicWidthInCtbsY, PicHeightInCtbsY;
  int PicWidthInTbsY, PicHeightInTbsY;
};

struct picture {
  picture();
  ~picture();
  picture(const picture&) = delete;
  picture& operator=(const picture&) = delete;

  // Releases the current planes, takes a new id and gets planes (and, with a
  // layout, block metadata) for a width x height picture. Returns 0, 7 when memory
  // or the hook fails, 8 for sizes or a crop window that cannot be.
  int alloc(int width, int height, int chroma_format, const conformance_window& crop,
            const picture_block_layout* block_layout, const picture_plane_source& source, int64_t pts,
            void* user_data);
  // The same for a picture of an SPS: its size, chroma format and conformance
  // window, and with_metadata the block grids of its derived values.
  int alloc(const seq_parameter_set& sps, bool with_metadata, const picture_plane_source& source,
            int64_t pts, void* user_data);
  void release();

  // Takes what prediction reads from the parameter sets a picture is decoded
  // with. False, taking nothing, when the PPS tables were derived for another
  // block grid than the picture's.
  bool use_parameter_sets(const seq_parameter_set& sps, const pic_parameter_set& pps);

  void clear_metadata();
  // For a picture about to be decoded: clears the CTB records and progress
  // now, and leaves the block grids (cb, tu_info, deblock_flags) of each CTB
  // row to be cleared by prepare_metadata_row, on the thread that touches the
  // row first. A row is then cleared where it is written next, rather than on
  // this thread, whose stores the decoding core would have to fetch.
  void clear_metadata_by_rows();
  // Every access to the block grids of CTB row ctb_y (decoding a CTB of it or
  // of the row below, concealing one, reading a segment's preceding QpY)
  // comes after this: the first call for the row clears it, every later one
  // returns once it is cleared. Rows are cleared once per picture, so a CTB
  // that a damaged stream codes twice still sees what the first coding wrote.
  void prepare_metadata_row(int ctb_y) {
    if (metadata_rows_[ctb_y].load(std::memory_order_acquire) != kRowCleared) clear_metadata_row(ctb_y);
  }
  void fill(int y_value, int cb_value, int cr_value);
  // Luma rows [first_row, end_row) and the chroma rows they cover, clamped to both
  // pictures.
  void copy_lines_from(const picture& source, int first_row, int end_row);
  void swap_planes(picture& other);

  int get_stride(int plane) const { return plane == 0 ? luma_stride : chroma_stride; }
  int plane_width(int plane) const { return plane == 0 ? width : chroma_width; }
  int plane_height(int plane) const { return plane == 0 ? height : chroma_height; }
  int num_planes() const { return chroma_format == 0 ? 1 : 3; }
  int SubWidthC() const { return chroma_format == 1 || chroma_format == 2 ? 2 : 1; }
  int SubHeightC() const { return chroma_format == 1 ? 2 : 1; }

  // Metadata setters over the square block at (x, y) of size 1 << log2_size.
  void set_pred_mode(int x, int y, int log2_size, int mode);
  void set_ct_depth(int x, int y, int log2_size, int depth);
  void set_qp_y(int x, int y, int log2_size, int QpY);
  void set_pcm_flag(int x, int y, int log2_size, bool pcm_flag);
  void set_cu_transquant_bypass(int x, int y, int log2_size, bool bypass);
  void set_log2_cb_size(int x, int y, int log2_size, bool clear_block);
  void set_part_mode(int x, int y, int part_mode);
  // The coding tree's record of a block the encoder tries, in one pass over
  // its units: the same bytes as set_ct_depth and set_log2_cb_size (with
  // clearing) in turn.
  void set_depth_and_cb_size(int x, int y, int log2_size, int depth);
  // What the decoder knows of a coding unit once its prediction mode is read,
  // in one pass over its units: the same bytes as set_ct_depth,
  // set_log2_cb_size (with clearing), set_qp_y and set_pred_mode in turn.
  // Also records in deblock_flags whether the block is intra, for the
  // boundary strengths: units no coding block covered count as not intra.
  void set_coding_unit(int x, int y, int log2_size, int depth, int QpY, int mode);
  // The encoder's record of a coding block it keeps, in one pass over its
  // units: the same bytes as set_log2_cb_size (with clearing), set_ct_depth,
  // set_pcm_flag, set_cu_transquant_bypass, set_qp_y, set_pred_mode and
  // set_part_mode in turn.
  void set_coding_block(int x, int y, int log2_size, int depth, int part_mode, int QpY, int mode, bool pcm_flag,
                        bool bypass);
  // The encoder's record of a coding tree block before its decisions, in one
  // pass over its units: the same bytes as set_cu_transquant_bypass and
  // set_pcm_flag (both false) and set_qp_y in turn.
  void start_coding_tree(int x, int y, int log2_size, int QpY);
  // The luma transform block at (x, y) has coefficients (deblock_flags).
  void set_luma_coded(int x, int y, int log2_size);
  void set_intra_pred_mode(int x, int y, int log2_size, int mode);
  void set_pb_motion(int x, int y, int w, int h, const pb_motion& motion);
  // The encoder's record of one motion over a square block: the same bytes
  // as set_pb_motion.
  void set_block_motion(int x, int y, int log2_size, const pb_motion& motion);

  // Availability of a neighbouring position: in z-scan order (6.4.1), for
  // prediction blocks (6.4.2), and the slice-and-tile test of slice decoding.
  // The first two are inline: motion derivation asks them for every candidate.
  bool available_zscan(int xCurr, int yCurr, int xN, int yN) const {
    if (xN < 0 || yN < 0 || xN >= width || yN >= height) return false;
    // A CTB lies in one slice segment and one tile, so inside the current CTB
    // only the z-order decides.
    if (((xN ^ xCurr) | (yN ^ yCurr)) >> layout.CtbLog2SizeY == 0)
      return min_tb_z_order_in_ctb(xN, yN) <= min_tb_z_order_in_ctb(xCurr, yCurr);
    if (min_tb_addr_zs(xN, yN) > min_tb_addr_zs(xCurr, yCurr)) return false;
    return same_slice_and_tile(xCurr, yCurr, xN, yN);
  }
  bool available_pred_blk(int xCb, int yCb, int nCbS, int xPb, int yPb, int nPbW, int nPbH,
                          int partIdx, int xNbY, int yNbY) const {
    const bool sameCb = xCb <= xNbY && xNbY < xCb + nCbS && yCb <= yNbY && yNbY < yCb + nCbS;
    bool availableN;
    if (!sameCb)
      availableN = available_zscan(xPb, yPb, xNbY, yNbY);
    else
      // The second of four NxN blocks must not see the third, its lower left
      // neighbour, which is decoded after it.
      availableN = !((nPbW << 1) == nCbS && (nPbH << 1) == nCbS && partIdx == 1 &&
                     yCb + nPbH <= yNbY && xCb + nPbW > xNbY);
    return availableN && cb.at(xNbY, yNbY).pred_mode() != MODE_INTRA;
  }
  bool neighbour_available(int xCurr, int yCurr, int xN, int yN) const;

  // MinTbAddrZs of the minimum transform block holding luma position (x, y):
  // the entry of the first block of its CTB plus the block's z-order inside
  // the CTB (6.5.2). Reading only the CTBs' first entries keeps the lookups of
  // neighbour availability in cache; the full table is large at 1080p.
  int min_tb_addr_zs(int x, int y) const {
    const int ctb_mask = (1 << layout.CtbLog2SizeY) - 1;
    const int first = MinTbAddrZs[size_t((y & ~ctb_mask) >> layout.Log2MinTrafoSize) * layout.PicWidthInTbsY +
                                  ((x & ~ctb_mask) >> layout.Log2MinTrafoSize)];
    return first + min_tb_z_order_in_ctb(x, y);
  }
  // The z-order of that minimum transform block inside its CTB.
  int min_tb_z_order_in_ctb(int x, int y) const {
    // Bits 0..3 of a coordinate spread to the even bits (CTBs hold at most
    // 16 x 16 minimum transform blocks).
    static constexpr uint8_t kZOrderBits[16] = {0, 1, 4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81, 84, 85};
    const int ctb_mask = (1 << layout.CtbLog2SizeY) - 1;
    const int tx = (x & ctb_mask) >> layout.Log2MinTrafoSize, ty = (y & ctb_mask) >> layout.Log2MinTrafoSize;
    return kZOrderBits[tx] | kZOrderBits[ty] << 1;
  }
  int ctb_addr_rs(int x, int y) const {
    return (y >> layout.CtbLog2SizeY) * layout.PicWidthInCtbsY + (x >> layout.CtbLog2SizeY);
  }
  bool same_slice_and_tile(int x0, int y0, int x1, int y1) const;

  const cb_info& cb_at(int x, int y) const { return cb.at(x, y); }
  const pb_motion& motion_at(int x, int y) const { return motion.at(x, y); }
  int intra_pred_mode_at(int x, int y) const { return intra_mode.at(x, y); }
  const ctb_info& ctb_at(int x, int y) const { return ctb.at(x, y); }

  // Worker accounting.
  void add_tasks(int n);
  void task_starts();
  void task_finishes();
  void wait_for_completion();
  void wait_for_progress(thread_task* task, int ctb_x, int ctb_y, int value);
  // The same, except that a wait that has to sleep lasts until CTB ahead_x
  // (not left of ctb_x) of the same row has the value, which it has only after
  // ctb_x: rows are raised left to right.
  void wait_for_progress_ahead(thread_task* task, int ctb_x, int ahead_x, int ctb_y, int value);
  void set_progress(int ctb_addr_rs, int value) {
    ctb_progress[ctb_addr_rs].set_progress(value);
    requeue_parked_task(ctb_addr_rs / layout.PicWidthInCtbsY);
  }
  int get_progress(int ctb_addr_rs) const { return ctb_progress[ctb_addr_rs].get_progress(); }
  void set_progress_all(int value);
  // A CTB is decoded (progress 1); a row's last CTB also moves the in-loop
  // filters that follow the decoding, if any.
  void set_decoded(int ctb_addr_rs) {
    ctb_progress[ctb_addr_rs].set_progress(1);
    const int W = layout.PicWidthInCtbsY, row = ctb_addr_rs / W;
    requeue_parked_task(row);
    if (filters_ && ctb_addr_rs - row * W == W - 1) advance_filters();
    if (rows_) offer_row(ctb_addr_rs - row * W);
  }
  // For a task that has caught up with CTB row ctb_y and would sleep until
  // CTB ahead_x of it is decoded: the task gives its worker up instead, to
  // be queued again on `pool` by the thread that decodes that CTB. Returns
  // false, parking nothing, when the CTB is decoded already. After true the
  // caller returns from work() without touching the task again: it may be
  // running on another worker by then. One task at a time per row.
  bool park_until_decoded(thread_task* task, thread_pool* pool, int ahead_x, int ctb_y);
  // A parked task runs again.
  void parked_task_resumes(thread_task* task);
  // The filters that the decoding tasks run behind themselves, or none. Set
  // before those tasks are queued and cleared after they are all finished.
  void follow_decoding_with(loop_filter_chain* filters) { filters_ = filters; }
  // The rows that the decoding tasks hand out in sequence, or none: while a
  // worker is idle, decoding a row's first CTBs hands it the next row, and
  // so does the next CTB decoded after a later picture (or the decoding
  // thread) had to sleep on this one. Set and cleared as the filters above.
  void hand_out_rows_from(row_sequence* rows) {
    rows_ = rows;
    rows_wanted_.store(false, std::memory_order_relaxed);
  }
  void advance_filters();
  // Only while no task of the picture runs.
  void reset_progress(int ctb_addr_rs) { ctb_progress[ctb_addr_rs].reset(); }
  int num_ctbs() const { return ctb_progress_count; }

  struct task_counters {
    int queued = 0, running = 0, blocked = 0, finished = 0, total = 0;
  };
  task_counters get_task_counters() const;

  // A picture whose in-loop filter tasks may still run while later pictures
  // decode: their prediction waits until the rows it reads hold final samples.
  // A row's samples are final at progress `value`, and only once the row below
  // also reached it when `row_below` (deblocking of the next row's top edge
  // changes the last rows of this one). The planes are those of sao_output
  // when given, which receive SAO and become the picture's once its tasks are
  // done. Set by the decoding thread before any task of a later picture is
  // queued.
  void hold_predictions_until(int value, bool row_below, const picture* sao_output);
  // Every task of the picture has finished: the waits below return at once,
  // without reading the progress that its tasks wrote on other cores. Set by
  // the decoding thread after wait_for_completion.
  void mark_tasks_done() { tasks_done_.store(true, std::memory_order_release); }
  // Luma rows [y0, y1] (clamped to the picture) hold final samples.
  void wait_for_reference_rows(int y0, int y1) const {
    if (reference_progress_ != 0 && !tasks_done_.load(std::memory_order_acquire)) wait_for_rows(y0, y1);
  }
  // The CTB holding luma position (x, y) is decoded: its motion can be read.
  void wait_for_reference_motion(int x, int y) const {
    if (reference_progress_ != 0 && !tasks_done_.load(std::memory_order_acquire))
      wait_for_motion(ctb_progress[size_t(ctb_addr_rs(x, y))]);
  }
  // The planes and strides that later pictures predict from.
  const uint8_t* reference_plane(int c) const { return sao_planes_lent_ ? sao_planes_[c] : planes[c]; }
  int reference_stride(int c) const {
    return sao_planes_lent_ ? (c == 0 ? sao_luma_stride_ : sao_chroma_stride_) : get_stride(c);
  }

  int id = -1;
  uint8_t* planes[3] = {};
  int chroma_format = 1;  // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
  int width = 0, height = 0, chroma_width = 0, chroma_height = 0;
  int luma_stride = 0, chroma_stride = 0;

  uint8_t* cropped_planes[3] = {};
  conformance_window crop;
  int visible_width = 0, visible_height = 0, visible_chroma_width = 0, visible_chroma_height = 0;

  int PicOrderCntLsb = -1;
  int PicOrderCntVal = -1;
  int reference_state = 0;  // 0 unused for reference, 1 short-term, 2 long-term
  bool PicOutputFlag = false;
  int removal_mark = 0;  // id of the picture whose RPS dropped this one

  decoder_context* decoder = nullptr;
  encoder_context* encoder = nullptr;

  picture_block_layout layout = {};

  // From the PPS and SPS in use: MinTbAddrZs of the CTB-aligned picture row by
  // row, the tile id of every CTB in raster order, and two tool flags.
  shared_table<int> MinTbAddrZs;
  shared_table<int> TileIdRs;
  bool constrained_intra_pred_flag = false;
  bool strong_intra_smoothing_enabled_flag = false;
  // Set by a coder that puts the whole picture in one slice of one tile (the
  // encoder does): no slice or tile boundary then cuts off a neighbour, and
  // the intra reference samples and neighbour_available skip those tests.
  bool single_slice_and_tile = false;

  // The reference lists of each slice segment, by header index, for pictures
  // that take this one as collocated picture.
  std::vector<ref_list_info> slice_ref_lists;

  block_metadata_array<ctb_info> ctb;
  block_metadata_array<cb_info> cb;
  block_metadata_array<pb_motion> motion;
  block_metadata_array<uint8_t> intra_mode;  // IntraPredModeY per minimum prediction unit
  block_metadata_array<uint8_t> tu_info;
  block_metadata_array<uint8_t> deblock_flags;

  int64_t pts = 0;
  void* user_data = nullptr;
  void* plane_user_data[3] = {};

  picture_alloc_hooks hooks = {};
  void* hooks_user_data = nullptr;
  encoder_release_function encoder_release = nullptr;
  void* encoder_release_user_data = nullptr;

  // 0 correct, 1 generated as a missing reference, 2 not decoded, 3 decoding
  // errors, 4 derived from a faulty reference. Worker tasks set it too.
  std::atomic<uint8_t> integrity{2};
  uint8_t nal_unit_type = 0, nuh_layer_id = 0, temporal_id = 0;

 private:
  bool planes_meet_kernel_rules(int alignment) const;
  bool can_keep_planes(int width, int height, int chroma_format, const picture_plane_source& source) const;
  int alloc_planes(const picture_spec& spec, const picture_plane_source& source);
  int alloc_metadata(const picture_block_layout& layout);
  void set_cropped_planes();

  std::unique_ptr<progress_lock[]> ctb_progress;
  int ctb_progress_count = 0;

  // Per CTB row: whether its block grids still hold an earlier picture's
  // records (see clear_metadata_by_rows).
  enum : uint8_t { kRowNotCleared = 0, kRowClearing = 1, kRowCleared = 2 };
  std::unique_ptr<std::atomic<uint8_t>[]> metadata_rows_;
  int metadata_row_count_ = 0;
  void clear_metadata_row(int ctb_y);
  void set_metadata_rows(uint8_t state);

  // See hold_predictions_until; progress 0: every sample is final. The
  // planes of the SAO output are kept apart from planes, which the decoding
  // thread exchanges while later pictures may read.
  int reference_progress_ = 0;
  bool reference_row_below_ = false;
  std::atomic<bool> tasks_done_{false};
  void wait_for_rows(int y0, int y1) const;
  void wait_for_motion(progress_lock& lock) const;
  bool sao_planes_lent_ = false;
  const uint8_t* sao_planes_[3] = {};
  int sao_luma_stride_ = 0, sao_chroma_stride_ = 0;

  bool all_tasks_done() const;

  // The task parked on a row (see park_until_decoded). The slot and the row's
  // progress are written and then read across by the parking and the raising
  // thread in the opposite order, all sequentially consistent: one of the two
  // sees the other's write, so the task is queued again exactly once.
  struct parked_task {
    std::atomic<thread_task*> task{nullptr};
    std::atomic<int> ahead_x{0};
    std::atomic<thread_pool*> pool{nullptr};
  };
  void requeue_parked_task(int row) {
    if (parked_[row].task.load(std::memory_order_seq_cst)) requeue_if_decoded(row);
  }
  void requeue_if_decoded(int row);
  std::unique_ptr<parked_task[]> parked_;
  int parked_rows_ = 0;

  loop_filter_chain* filters_ = nullptr;
  row_sequence* rows_ = nullptr;
  // Someone sleeps on this picture: it is the one that holds the others up,
  // so its rows are worth spreading over more workers.
  mutable std::atomic<bool> rows_wanted_{false};
  void offer_row(int ctb_x);

  static constexpr std::chrono::microseconds kCompletionSpinTime{4};
  // Counts of the picture's tasks. The condition wakes the thread in
  // wait_for_completion when all are finished.
  std::atomic<int> queued_tasks{0}, running_tasks{0}, blocked_tasks{0}, finished_tasks{0}, total_tasks{0};
  std::mutex task_mutex;
  std::condition_variable all_tasks_finished;
};

// Copies a width x height rectangle of bytes row by row.
void util_copy_block(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width,
                     int height);

}  // namespace vorlan::hevc

#endif
