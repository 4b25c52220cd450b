// The decoder behind the C interface: NAL input, parameter-set tables, the
// decoded picture buffer and the pictures in decoding, and the decoding loop.
#ifndef VORLAN_HEVC_DECODER_CONTEXT_H
#define VORLAN_HEVC_DECODER_CONTEXT_H

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "hevc/base_context.h"
#include "hevc/dpb.h"
#include "hevc/hevc.h"
#include "hevc/loop_filter_chain.h"
#include "hevc/nal.h"
#include "hevc/nal_parser.h"
#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/sei.h"
#include "hevc/slice_header.h"
#include "hevc/sps.h"
#include "hevc/thread_pool.h"
#include "hevc/thread_task.h"
#include "hevc/vps.h"

namespace vorlan::hevc {

struct inter_slice;
struct picture;
struct thread_context;

// One slice segment waiting for decoding.
struct slice_unit {
  std::unique_ptr<nal_unit> nal;
  slice_segment_header* header = nullptr;  // owned by the image unit's header list
  const uint8_t* slice_data = nullptr;     // byte aligned, right after the header
  int slice_data_length = 0;
  bool flush_reorder_buffer = false;
  // No other segment of its picture follows: the in-loop filters may run
  // behind its tasks.
  bool last_of_picture = false;
};

// One picture in decoding, with copies of the parameter sets it was started with.
struct image_unit {
  // Ready for the next picture. The memory of the parameter-set copies and the
  // library's own SAO output planes stay for it, which mostly has the same
  // sizes; planes of a caller's allocator go back now.
  void reset();

  picture* pic = nullptr;
  video_parameter_set vps;
  bool vps_read = false;
  seq_parameter_set sps;
  pic_parameter_set pps;
  std::vector<std::unique_ptr<slice_segment_header>> headers;
  std::deque<slice_unit> slice_units;
  // Wavefront contexts: slot y holds those after the second CTB of row y.
  std::vector<context_model_table> wpp_storage;
  // Decoded picture hashes that arrived in suffix SEI while this was the newest picture.
  std::vector<sei_message> suffix_sei;
  // The reference picture set's removals, applied with the first decoded
  // segment or, when every segment was dropped, when the picture is finished.
  std::vector<int> removal_list;
  bool removals_applied = false;
  // The tasks of the stage running on the worker pool: the substreams of one
  // slice segment, or the picture's deblocking and SAO rows.
  std::vector<std::unique_ptr<thread_task>> tasks;
  // Receives the rows of SAO tasks and lends its planes to pic when they are done.
  picture sao_output;
  // The filters that the decoding tasks of the last segment run, when the
  // picture overlaps the next ones.
  std::unique_ptr<loop_filter_chain> filter_chain;
  // The in-loop filters were queued behind the tasks of the last segment: the
  // picture takes no further segment and is only waiting to be finished.
  bool filters_done = false;
  // Those tasks may still run after the segment's decoding step has returned,
  // while the calling thread reads the NAL units that follow: they read the
  // segment's NAL unit and inter slice, which stay here until
  // complete_pending_tasks.
  bool tasks_pending = false;
  bool sao_queued = false;
  std::unique_ptr<nal_unit> pending_nal;
  inter_slice pending_inter;
  // Ids of the pictures that the picture predicts from which were still in
  // flight when it started: their integrity is only final once they are done.
  std::vector<int> references_in_flight;
};

struct decoder_context : base_context {
  static constexpr int kMaxTemporalId = 6;
  // Each picture in flight holds a slot (and, with a caller's allocator, an
  // SAO output): with the filters inside the decoding tasks, a picture per
  // worker keeps them busy, and in-place SAO keeps the footprint small.
  static constexpr int kMaxPicturesInFlight = 8;

  decoder_context();
  ~decoder_context() override;

  picture* get_picture(int id) override { return dpb.slot(id); }

  // One decoding step (see hevc_dec_decode).
  int decode(int* more);
  int decode_nal(std::unique_ptr<nal_unit> nal);
  int decode_some();

  int read_vps_nal(bit_reader& reader);
  int read_sps_nal(bit_reader& reader);
  int read_pps_nal(bit_reader& reader);
  int read_sei_nal(bit_reader& reader, bool suffix);
  int read_slice_nal(bit_reader& reader, std::unique_ptr<nal_unit> nal, const nal_header& header);
  bool process_slice_segment_header(slice_segment_header* header, int* status, int64_t pts,
                                    const nal_header& nal_hdr, void* user_data);
  int decode_slice_unit(image_unit& unit, slice_unit& slice);
  int decode_slice_unit_sequential(image_unit& unit, slice_unit& slice);
  int decode_slice_unit_wpp(image_unit& unit, slice_unit& slice);
  int decode_slice_unit_tiles(image_unit& unit, slice_unit& slice);
  // A picture's last segment without wavefront rows or tiles, as one task.
  int decode_slice_unit_whole(image_unit& unit, slice_unit& slice);
  // True when no segment can join the oldest picture after the one just taken
  // from it: none is queued, and the NAL units that follow start a new
  // picture before any slice segment of this one, or the input has ended.
  bool no_segment_follows(const image_unit& unit) const;
  // True when the oldest picture's only queued segment is the last unit of
  // the input so far and nothing yet tells whether another segment of the
  // picture follows.
  bool picture_end_unknown(const image_unit& unit) const;
  // With worker threads: queues the deblocking and SAO row tasks of the
  // picture, behind any task already queued, and returns whether SAO rows were
  // queued. Every CTB must be decoded, or concealed, or be raised to progress 1
  // by a task queued before.
  bool queue_loop_filter_tasks(image_unit& unit);
  // For a picture that overlaps the next ones: its decoding tasks, queued
  // next, run the deblocking and SAO rows behind their own rows (see
  // loop_filter_chain). Returns whether SAO writes the SAO output picture,
  // whose planes the picture takes once its tasks are done.
  bool follow_decoding_with_filters(image_unit& unit);
  // Hands unit.tasks from first_task on to the pool, in order; the picture's
  // task count must already include them.
  void queue_tasks(image_unit& unit, size_t first_task);
  // Waits for all tasks of the picture and, when SAO rows ran, gives the
  // picture the SAO output's planes.
  void complete_loop_filter_tasks(image_unit& unit, bool sao_queued);
  // The same for tasks left running behind a picture's last segment; before
  // the picture is finished or the pool stopped.
  void complete_pending_tasks(image_unit& unit);
  // Waits for every task, retiring the pictures in flight in order.
  void complete_all_pending_tasks();
  // The oldest picture in flight, or all of them, once their tasks are done:
  // hash check, removals and output, in decoding order. Returns the first
  // non-zero status of the hash checks.
  int retire_picture_in_flight();
  int retire_pictures_in_flight();
  int max_pictures_in_flight() const;
  // What every way of decoding a segment sets up first: the picture's
  // wavefront storage and reference lists, and the segment's slice as inter
  // prediction reads it.
  void prepare_slice_unit(image_unit& unit, slice_unit& slice, inter_slice* inter);
  // The decoder state of one substream of the segment, before its start address
  // and CABAC bytes are set.
  void init_thread_context(thread_context* tctx, image_unit& unit, slice_unit& slice,
                           const inter_slice* inter);

  // Worker pool (the count is at most 32 here).
  int start_threads(int count);
  void stop_threads();

  // Reference pictures (H.265 8.3).
  void derive_picture_order_count(const slice_segment_header& header);
  bool apply_reference_picture_set(slice_segment_header* header);
  int generate_missing_reference(int poc, bool long_term);
  bool build_reference_picture_lists(slice_segment_header* header);
  void push_picture_to_output(image_unit& unit);
  void unmark_removed_references(const std::vector<int>& removal_list);

  // Decoder parameters.
  bool check_picture_hash = false;
  bool suppress_faulty_pictures = false;
  bool disable_deblocking = false;
  bool disable_sao = false;

  picture_alloc_hooks hooks;
  void* hooks_user_data = nullptr;

  nal_parser nal_input;
  // End of the whole input: the remaining pictures are finished and output.
  bool end_of_stream = false;

  video_parameter_set vps_table[16];
  bool vps_table_read[16] = {};
  seq_parameter_set sps_table[16];
  pic_parameter_set pps_table[64];
  // Entries of the tables activated by the latest picture (the picture itself
  // decodes with the copies of its image unit).
  const video_parameter_set* current_vps = nullptr;
  const seq_parameter_set* current_sps = nullptr;
  const pic_parameter_set* current_pps = nullptr;

  thread_pool pool;
  // Workers actually running; work goes to the pool only when above 0.
  int thread_count = 0;
  int highest_temporal_id = kMaxTemporalId;

  decoded_picture_buffer dpb;

  bool first_decoded_picture = true;
  bool NoRaslOutputFlag = false;
  bool first_after_end_of_sequence = false;
  int PicOrderCntMsb = 0;
  int prevPicOrderCntLsb = 0;
  int prevPicOrderCntMsb = 0;

  picture* current_picture = nullptr;
  slice_segment_header previous_header;
  bool previous_header_valid = false;

  // Long-term entries of the current slice segment header (7.4.7.1).
  int PocLsbLt[16] = {};
  int UsedByCurrPicLt[16] = {};
  int DeltaPocMsbCycleLt[16] = {};

  // Reference picture set of the current picture (8.3.2).
  int PocStCurrBefore[16], PocStCurrAfter[16], PocStFoll[16], PocLtCurr[16], PocLtFoll[16];
  int NumPocStCurrBefore = 0, NumPocStCurrAfter = 0, NumPocStFoll = 0, NumPocLtCurr = 0, NumPocLtFoll = 0;
  bool CurrDeltaPocMsbPresentFlag[16], FollDeltaPocMsbPresentFlag[16];
  int RefPicSetStCurrBefore[16], RefPicSetStCurrAfter[16], RefPicSetStFoll[16], RefPicSetLtCurr[16],
      RefPicSetLtFoll[16];

  uint8_t nal_unit_type = 0;
  bool is_idr = false;
  bool is_irap = false;

  std::deque<std::unique_ptr<image_unit>> image_units;
  // Pictures that take no further segment and whose tasks still run while
  // later pictures decode, oldest first; they go to output in this order once
  // their tasks are done.
  std::deque<std::unique_ptr<image_unit>> pictures_in_flight;
  // Units of finished pictures, for the next pictures to start in.
  std::vector<std::unique_ptr<image_unit>> spare_image_units;
  bool flush_reorder_buffer_at_this_frame = false;
  // A hash mismatch of a picture finished while another step's NAL unit was
  // read; returned by the next step.
  int pending_status = 0;

 private:
  int finish_picture();
  // Hash check, removals and output of a picture whose tasks are all done.
  int hand_over_picture(std::unique_ptr<image_unit> unit);
  // Decodes the oldest pending segment; a status it gives is kept pending.
  void keep_pictures_moving();
  bool picture_in_decoding() const;
  void mark_current_picture_not_decoded();
};

}  // namespace vorlan::hevc

#endif
