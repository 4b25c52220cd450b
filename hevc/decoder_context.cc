#include "hevc/decoder_context.h"

#include <algorithm>

#include "hevc/bit_reader.h"
#include "hevc/deblock_tasks.h"
#include "hevc/loop_filter_chain.h"
#include "hevc/loop_filter_sequential.h"
#include "hevc/picture.h"
#include "hevc/sao_tasks.h"
#include "hevc/slice_data.h"

namespace vorlan::hevc {

namespace {

// The fields a picture's planes and metadata are laid out by: a later segment
// of the picture must not bring other values.
bool same_picture_layout(const seq_parameter_set& a, const seq_parameter_set& b) {
  return a.pic_width_in_luma_samples == b.pic_width_in_luma_samples &&
         a.pic_height_in_luma_samples == b.pic_height_in_luma_samples &&
         a.chroma_format_idc == b.chroma_format_idc && a.MinCbLog2SizeY == b.MinCbLog2SizeY &&
         a.CtbLog2SizeY == b.CtbLog2SizeY && a.Log2MinTrafoSize == b.Log2MinTrafoSize &&
         a.log2_max_pic_order_cnt_lsb == b.log2_max_pic_order_cnt_lsb;
}

}  // namespace

void image_unit::reset() {
  pic = nullptr;
  vps_read = false;
  headers.clear();
  slice_units.clear();
  wpp_storage.clear();
  suffix_sei.clear();
  removal_list.clear();
  removals_applied = false;
  tasks.clear();
  filter_chain.reset();
  filters_done = false;
  tasks_pending = false;
  sao_queued = false;
  references_in_flight.clear();
  if (sao_output.hooks.allocate != hevc_get_default_alloc_hooks()->allocate) sao_output.release();
}

decoder_context::decoder_context() : hooks(*hevc_get_default_alloc_hooks()) {}

decoder_context::~decoder_context() {
  complete_all_pending_tasks();
  // Slice units hold NAL units of the parser; pictures go back through their hooks.
  image_units.clear();
  pictures_in_flight.clear();
  spare_image_units.clear();
}

int decoder_context::decode(int* more) {
  int status = 0;
  // Pictures in flight hold their slots until they are retired.
  if (!pictures_in_flight.empty() && !dpb.has_free_slot()) {
    const int retired = retire_pictures_in_flight();
    if (pending_status == 0) pending_status = retired;
  }
  if (pending_status != 0) {
    status = pending_status;
    pending_status = 0;
  } else if (nal_input.number_of_units() == 0 && !nal_input.end_of_frame()) {
    if (more) *more = 1;
    return HEVC_ERR_WAITING_FOR_INPUT_DATA;
  } else if (!dpb.has_free_slot()) {
    // Every slot awaits output or is referenced: bump the smallest POC so the
    // caller can free one (C.5.2.2).
    if (dpb.number_in_output_queue() == 0) dpb.output_next_from_reorder_buffer();
    if (more) *more = 1;
    return HEVC_ERR_IMAGE_BUFFER_FULL;
  } else if (nal_input.number_of_units() > 0) {
    status = decode_nal(nal_input.pop());
    if (status == 0 && pending_status != 0) {
      status = pending_status;
      pending_status = 0;
    }
  } else if (image_units.empty()) {
    // The input so far is decoded: every picture goes out now.
    status = retire_pictures_in_flight();
    if (end_of_stream) dpb.flush_reorder_buffer();
    if (status != 0) {
      if (more) *more = 0;
      return status;
    }
    if (more) *more = 1;
    return HEVC_ERR_WAITING_FOR_INPUT_DATA;
  } else {
    status = decode_some();
  }
  if (more) *more = status == 0 ? 1 : 0;
  return status;
}

int decoder_context::decode_nal(std::unique_ptr<nal_unit> nal) {
  bit_reader reader;
  reader.init(nal->data.get(), nal->size);
  nal_header header;
  header.read(reader);
  nal_unit_type = header.nal_unit_type;
  is_idr = vorlan::hevc::is_idr(nal_unit_type);
  is_irap = vorlan::hevc::is_irap(nal_unit_type);

  int status = 0;
  if (header.nuh_temporal_id > highest_temporal_id) {
    // A higher sub-layer than the stream's, or nuh_temporal_id_plus1 coded 0.
  } else if (nal_unit_type < 32) {
    return read_slice_nal(reader, std::move(nal), header);
  } else if (nal_unit_type == NAL_VPS) {
    status = read_vps_nal(reader);
  } else if (nal_unit_type == NAL_SPS) {
    status = read_sps_nal(reader);
  } else if (nal_unit_type == NAL_PPS) {
    status = read_pps_nal(reader);
  } else if (nal_unit_type == NAL_EOS || nal_unit_type == NAL_EOB) {
    // The next picture starts a new coded video sequence after either: the
    // RASL pictures of a CRA there would refer to pictures of the old one.
    first_after_end_of_sequence = true;
  } else if (nal_unit_type == NAL_PREFIX_SEI || nal_unit_type == NAL_SUFFIX_SEI) {
    status = read_sei_nal(reader, nal_unit_type == NAL_SUFFIX_SEI);
  }
  nal_input.free_unit(std::move(nal));
  return status;
}

int decoder_context::read_vps_nal(bit_reader& reader) {
  video_parameter_set vps;
  const int status = vps.read(errors, reader);
  if (status == 0) {
    vps_table[vps.vps_video_parameter_set_id] = vps;
    vps_table_read[vps.vps_video_parameter_set_id] = true;
  }
  return status;
}

int decoder_context::read_sps_nal(bit_reader& reader) {
  seq_parameter_set sps;
  const int status = sps.read(errors, reader);
  if (status == 0) sps_table[sps.seq_parameter_set_id] = sps;
  return status;
}

int decoder_context::read_pps_nal(bit_reader& reader) {
  pic_parameter_set pps;
  if (!pps.read(errors, reader, sps_table)) return HEVC_WARNING_PPS_HEADER_INVALID;
  pps_table[pps.pps_pic_parameter_set_id] = pps;
  return 0;
}

int decoder_context::read_sei_nal(bit_reader& reader, bool suffix) {
  sei_message message;
  const int status = read_sei_message(reader, message, current_sps);
  if (status != 0) {
    errors.add_warning(status, false);
    return status;
  }
  if (suffix && !image_units.empty()) image_units.back()->suffix_sei.push_back(message);
  return 0;
}

bool decoder_context::picture_in_decoding() const {
  return current_picture && !image_units.empty() && image_units.back()->pic == current_picture &&
         !image_units.back()->filters_done;
}

void decoder_context::mark_current_picture_not_decoded() {
  // A picture already finished (and perhaps output) is left alone.
  if (picture_in_decoding()) current_picture->integrity = 2;
}

int decoder_context::read_slice_nal(bit_reader& reader, std::unique_ptr<nal_unit> nal,
                                    const nal_header& nal_hdr) {
  std::unique_ptr<slice_segment_header> header(new slice_segment_header);
  bool go_on = false;
  int status = header->read(reader, *this, &go_on);
  if (!go_on || !process_slice_segment_header(header.get(), &status, nal->pts, nal_hdr, nal->user_data)) {
    mark_current_picture_not_decoded();
    nal_input.free_unit(std::move(nal));
    keep_pictures_moving();
    return status;
  }

  // byte_alignment(): one bit whose value is not checked, then the rest of the byte.
  reader.skip_bits(1);
  reader.prepare_for_cabac();
  const int header_length = static_cast<int>(reader.data - nal->data.get());
  const int data_length = nal->size - header_length;
  for (int& offset : header->entry_point_offset) {
    offset -= nal->removed_bytes_before(offset, header_length);
  }
  // Entry points must lie inside the segment's data, in increasing order.
  for (size_t i = 0; i < header->entry_point_offset.size(); ++i) {
    if (header->entry_point_offset[i] >= data_length ||
        (i > 0 && header->entry_point_offset[i] <= header->entry_point_offset[i - 1])) {
      errors.add_warning(HEVC_WARNING_INCORRECT_ENTRY_POINT_OFFSET, false);
      mark_current_picture_not_decoded();
      nal_input.free_unit(std::move(nal));
      keep_pictures_moving();
      return 0;
    }
  }

  image_unit& unit = *image_units.back();
  header->header_index = static_cast<int>(unit.headers.size());
  slice_unit slice;
  slice.header = header.get();
  slice.slice_data = nal->data.get() + header_length;
  slice.slice_data_length = data_length;
  slice.flush_reorder_buffer = flush_reorder_buffer_at_this_frame;
  slice.nal = std::move(nal);
  unit.headers.push_back(std::move(header));
  unit.slice_units.push_back(std::move(slice));

  keep_pictures_moving();
  return 0;
}

void decoder_context::keep_pictures_moving() {
  // Also after a dropped segment: a picture that no segment will join any
  // more must still be finished, or its slot would never come free.
  const size_t units = image_units.size();
  int status = decode_some();
  // Finishing the oldest picture left the segment just read waiting: decoded
  // now, its tasks run while the calling thread reads the units that follow.
  if (status == 0 && image_units.size() < units && !image_units.empty() &&
      !image_units.front()->slice_units.empty())
    status = decode_some();
  if (status != 0 && pending_status == 0) pending_status = status;
}

bool decoder_context::process_slice_segment_header(slice_segment_header* header, int* status, int64_t pts,
                                                   const nal_header& nal_hdr, void* user_data) {
  *status = 0;
  flush_reorder_buffer_at_this_frame = false;
  pic_parameter_set& pps = pps_table[header->slice_pic_parameter_set_id];
  const seq_parameter_set& sps = sps_table[pps.pps_seq_parameter_set_id];

  if (header->first_slice_segment_in_pic_flag) {
    // The PPS may have been read under an SPS that was replaced since.
    if (!pps.is_derived_for(sps) && !pps.compute_derived_values(sps)) {
      errors.add_warning(HEVC_WARNING_PPS_HEADER_INVALID, false);
      return false;
    }
    // With SAO on the worker pool the caller's planes go to the SAO output,
    // which lends them to the picture; the caller allocates once per picture.
    const bool sao_output_takes_callers_planes =
        thread_count > 0 && !disable_sao && sps.sample_adaptive_offset_enabled_flag;
    picture_plane_source source;
    source.decoder = this;
    if (!sao_output_takes_callers_planes) {
      source.hooks = &hooks;
      source.hooks_user_data = hooks_user_data;
    }
    const int slot = dpb.new_image(sps, &pps, source, pts, user_data, status);
    if (slot < 0) return false;

    std::unique_ptr<image_unit> unit;
    if (spare_image_units.empty()) {
      unit = std::make_unique<image_unit>();
    } else {
      unit = std::move(spare_image_units.back());
      spare_image_units.pop_back();
    }
    unit->pic = dpb.slot(slot);
    unit->sps = sps;
    unit->pps = pps;
    unit->vps_read = vps_table_read[sps.sps_video_parameter_set_id];
    if (unit->vps_read) unit->vps = vps_table[sps.sps_video_parameter_set_id];
    image_units.push_back(std::move(unit));
    image_unit& current = *image_units.back();
    current_vps = current.vps_read ? &vps_table[sps.sps_video_parameter_set_id] : nullptr;
    current_sps = &sps;
    current_pps = &pps;
    highest_temporal_id = current_sps->sps_max_sub_layers - 1;

    picture* pic = current.pic;
    pic->nal_unit_type = nal_hdr.nal_unit_type;
    pic->nuh_layer_id = nal_hdr.nuh_layer_id;
    pic->temporal_id = nal_hdr.nuh_temporal_id;
    pic->clear_metadata_by_rows();
    current_picture = pic;

    if (is_irap) {
      if (vorlan::hevc::is_idr(nal_unit_type) || is_bla(nal_unit_type) || first_decoded_picture ||
          first_after_end_of_sequence) {
        NoRaslOutputFlag = true;
        first_after_end_of_sequence = false;
      } else {
        NoRaslOutputFlag = false;
      }
    }
    pic->PicOutputFlag = is_rasl(nal_unit_type) && NoRaslOutputFlag ? false : header->pic_output_flag;

    derive_picture_order_count(*header);
    pic->reference_state = 1;
    const bool references_complete = apply_reference_picture_set(header);
    current.removal_list = header->RemoveReferencesList;
    if (!pictures_in_flight.empty()) {
      for (const int* set : {RefPicSetStCurrBefore, RefPicSetStCurrAfter, RefPicSetLtCurr}) {
        const int count = set == RefPicSetStCurrBefore ? NumPocStCurrBefore
                          : set == RefPicSetStCurrAfter ? NumPocStCurrAfter
                                                        : NumPocLtCurr;
        for (int i = 0; i < count; i++)
          if (const picture* ref = dpb.slot(set[i])) current.references_in_flight.push_back(ref->id);
      }
    }
    first_decoded_picture = false;
    if (!references_complete) return false;
  } else {
    // A segment whose picture is no longer in decoding has nothing to join;
    // one naming other parameter sets would not fit the picture's planes.
    if (!picture_in_decoding()) return false;
    const image_unit& current = *image_units.back();
    if (header->slice_pic_parameter_set_id != current.pps.pps_pic_parameter_set_id ||
        !sps.sps_read || !same_picture_layout(sps, current.sps)) {
      errors.add_warning(HEVC_WARNING_SLICEHEADER_INVALID, false);
      return false;
    }
  }

  if (!header->is_intra() && !build_reference_picture_lists(header)) return false;

  header->SliceAddrRs = header->dependent_slice_segment_flag ? previous_header.SliceAddrRs
                                                              : header->slice_segment_address;
  previous_header = *header;
  previous_header_valid = true;
  return true;
}

int decoder_context::decode_some() {
  if (image_units.empty()) return 0;
  image_unit& unit = *image_units.front();
  // The input so far ends with this segment: the next units tell whether
  // its picture ends with it and may overlap the next ones, so it waits for
  // them (or the end-of-frame mark) instead of decoding without overlap.
  if (thread_count > 0 && picture_end_unknown(unit)) return 0;
  if (!unit.slice_units.empty()) {
    slice_unit slice = std::move(unit.slice_units.front());
    unit.slice_units.pop_front();
    if (slice.flush_reorder_buffer) {
      // The pictures before this one go to the reorder buffer first.
      const int retired = retire_pictures_in_flight();
      if (retired != 0 && pending_status == 0) pending_status = retired;
      dpb.flush_reorder_buffer();
    }
    slice.last_of_picture = thread_count > 0 && no_segment_follows(unit);
    const int status = decode_slice_unit(unit, slice);
    nal_input.free_unit(std::move(slice.nal));
    if (status != 0) return status;
  }

  const bool complete =
      unit.slice_units.empty() &&
      (image_units.size() > 1 || (nal_input.number_of_units() == 0 && !nal_input.has_pending_unit() &&
                                  nal_input.end_of_frame()));
  return complete ? finish_picture() : 0;
}

bool decoder_context::picture_end_unknown(const image_unit& unit) const {
  if (unit.slice_units.size() != 1 || image_units.size() > 1 || nal_input.end_of_frame()) return false;
  for (int i = 0; i < nal_input.number_of_units(); i++) {
    const nal_unit& nal = nal_input.queued_unit(i);
    if (picture_boundary_of(nal.data.get(), nal.size) != picture_boundary::neither) return false;
  }
  const nal_unit* pending = nal_input.pending_unit();
  if (!pending) return true;
  const picture_boundary boundary = picture_boundary_of(pending->data.get(), pending->size);
  return boundary == picture_boundary::neither || boundary == picture_boundary::unknown;
}

bool decoder_context::no_segment_follows(const image_unit& unit) const {
  if (!unit.slice_units.empty()) return false;
  if (image_units.size() > 1) return true;
  for (int i = 0; i < nal_input.number_of_units(); i++) {
    const nal_unit& nal = nal_input.queued_unit(i);
    const picture_boundary boundary = picture_boundary_of(nal.data.get(), nal.size);
    if (boundary != picture_boundary::neither) return boundary == picture_boundary::new_picture;
  }
  if (const nal_unit* pending = nal_input.pending_unit())
    return picture_boundary_of(pending->data.get(), pending->size) == picture_boundary::new_picture;
  return nal_input.end_of_frame();
}

int decoder_context::decode_slice_unit(image_unit& unit, slice_unit& slice) {
  // Pictures in flight may still predict from the removed pictures: their
  // slots stay taken until the picture is finished, behind them.
  if (!unit.removals_applied && pictures_in_flight.empty()) {
    unmark_removed_references(unit.removal_list);
    unit.removals_applied = true;
  }
  if (thread_count > 0) {
    const pic_parameter_set& pps = unit.pps;
    // With both, substreams are CTB rows inside tiles, whose wavefront
    // storage the row tasks would share across tiles: decoded here instead.
    if (pps.entropy_coding_sync_enabled_flag && !pps.tiles_enabled_flag)
      return decode_slice_unit_wpp(unit, slice);
    if (pps.tiles_enabled_flag && !pps.entropy_coding_sync_enabled_flag)
      return decode_slice_unit_tiles(unit, slice);
    if (!pps.entropy_coding_sync_enabled_flag) {
      errors.add_warning(HEVC_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING, true);
      // The picture's last segment runs as one task, so that the next
      // pictures can start beside it.
      if (!pps.tiles_enabled_flag && slice.last_of_picture) return decode_slice_unit_whole(unit, slice);
    }
  }
  return decode_slice_unit_sequential(unit, slice);
}

int decoder_context::finish_picture() {
  // Output keeps decoding order: the pictures in flight go first, while this
  // one still counts as in decoding (no end-of-stream flush before it).
  int status = image_units.front()->tasks_pending ? 0 : retire_pictures_in_flight();
  std::unique_ptr<image_unit> unit = std::move(image_units.front());
  image_units.pop_front();
  if (unit->tasks_pending) {
    // Its tasks go on while the next pictures decode.
    pictures_in_flight.push_back(std::move(unit));
    while (int(pictures_in_flight.size()) > max_pictures_in_flight()) {
      const int retired = retire_picture_in_flight();
      if (status == 0) status = retired;
    }
    // Input given frame by frame gets each picture out in the call that
    // completes it; overlap only comes from input that is already queued.
    if (nal_input.number_of_units() == 0 && nal_input.end_of_frame()) {
      const int retired = retire_pictures_in_flight();
      if (status == 0) status = retired;
    }
    return status;
  }
  if (!unit->filters_done) {
    conceal_undecoded_ctbs(*unit->pic);
    // Nothing may wait for CTBs that were never decoded.
    unit->pic->set_progress_all(1);
    if (thread_count > 0) {
      complete_loop_filter_tasks(*unit, queue_loop_filter_tasks(*unit));
    } else {
      loop_filter_picture_sequential(*unit, errors, !disable_deblocking, !disable_sao);
    }
  }
  const int handed_over = hand_over_picture(std::move(unit));
  return status != 0 ? status : handed_over;
}

int decoder_context::hand_over_picture(std::unique_ptr<image_unit> unit) {
  picture* pic = unit->pic;
  // A reference that was in flight when this picture started may have met
  // damage since (8.3.2: derived from a faulty reference).
  for (const int id : unit->references_in_flight) {
    const picture* ref = dpb.slot(dpb.index_of_id(id));
    if (ref && ref->integrity != 0 && pic->integrity == 0) pic->integrity = 4;
  }
  int status = 0;
  if (check_picture_hash && pic->PicOutputFlag) {
    for (const sei_message& message : unit->suffix_sei) {
      if ((status = process_sei_message(message, *pic, true)) != 0) break;
    }
  }
  // Every earlier picture is finished: its segments can no longer use the
  // removed references.
  if (!unit->removals_applied) unmark_removed_references(unit->removal_list);
  push_picture_to_output(*unit);
  if (end_of_stream && image_units.empty() && pictures_in_flight.empty() && nal_input.number_of_units() == 0)
    dpb.flush_reorder_buffer();
  unit->reset();
  if (int(spare_image_units.size()) <= kMaxPicturesInFlight) spare_image_units.push_back(std::move(unit));
  return status;
}

int decoder_context::retire_picture_in_flight() {
  std::unique_ptr<image_unit> unit = std::move(pictures_in_flight.front());
  pictures_in_flight.pop_front();
  complete_pending_tasks(*unit);
  return hand_over_picture(std::move(unit));
}

int decoder_context::retire_pictures_in_flight() {
  int status = 0;
  while (!pictures_in_flight.empty()) {
    const int retired = retire_picture_in_flight();
    if (status == 0) status = retired;
  }
  return status;
}

int decoder_context::max_pictures_in_flight() const {
  return std::min(thread_count, kMaxPicturesInFlight);
}

namespace {

// Later pictures predict from the rows as the last filter leaves them: SAO
// writes a row once its neighbours are deblocked; a deblocked row is final
// once the row below has its top edge filtered.
// sao_output: SAO writes the output picture rather than the planes.
void hold_predictions_for_filters(image_unit& unit, bool deblock, bool sao, bool sao_output) {
  const int final_progress = sao ? kSaoDoneProgress : deblock ? 3 : 1;
  unit.pic->hold_predictions_until(final_progress, !sao && deblock, sao_output ? &unit.sao_output : nullptr);
}

}  // namespace

bool decoder_context::queue_loop_filter_tasks(image_unit& unit) {
  if (!disable_deblocking) deblock_start_threaded(*this, unit);
  // SAO rows wait for the deblocked rows when there are any.
  const bool sao = !disable_sao && sao_start_threaded(*this, unit, disable_deblocking ? 1 : 3);
  hold_predictions_for_filters(unit, !disable_deblocking, sao, sao);
  return sao;
}

bool decoder_context::follow_decoding_with_filters(image_unit& unit) {
  picture& pic = *unit.pic;
  std::vector<std::unique_ptr<deblock_row_task>> deblock_rows;
  if (!disable_deblocking) deblock_rows = deblock_row_tasks(*this, unit);
  // The chain runs SAO rows in order, so it can filter the planes in place
  // when they are the caller's already; only planes of the library's own
  // allocator need an output picture of the caller's, which lends them.
  const bool sao_in_place = !disable_sao && unit.sps.sample_adaptive_offset_enabled_flag &&
                            pic.hooks.allocate == hooks.allocate && pic.hooks_user_data == hooks_user_data;
  std::vector<std::unique_ptr<sao_row_task>> sao_rows;
  const bool sao_output =
      !sao_in_place && !disable_sao && sao_row_tasks(*this, unit, disable_deblocking ? 1 : 3, &sao_rows);
  unit.filter_chain = std::make_unique<loop_filter_chain>(unit, std::move(deblock_rows), std::move(sao_rows));
  bool sao = sao_output;
  if (sao_in_place) {
    sao = unit.filter_chain->filter_sao_in_place();
    if (!sao) errors.add_warning(HEVC_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY, false);
  }
  pic.follow_decoding_with(unit.filter_chain.get());
  hold_predictions_for_filters(unit, !disable_deblocking, sao, sao_output);
  return sao_output;
}

void decoder_context::queue_tasks(image_unit& unit, size_t first_task) {
  std::vector<thread_task*> tasks;
  tasks.reserve(unit.tasks.size() - first_task);
  for (size_t i = first_task; i < unit.tasks.size(); i++) tasks.push_back(unit.tasks[i].get());
  pool.add_tasks(tasks.data(), int(tasks.size()));
}

void decoder_context::complete_loop_filter_tasks(image_unit& unit, bool sao_queued) {
  unit.pic->wait_for_completion();
  unit.pic->follow_decoding_with(nullptr);
  unit.pic->hand_out_rows_from(nullptr);
  unit.filter_chain.reset();
  unit.tasks.clear();
  if (sao_queued) unit.pic->swap_planes(unit.sao_output);
  unit.pic->mark_tasks_done();
  unit.filters_done = true;
}

void decoder_context::complete_pending_tasks(image_unit& unit) {
  if (!unit.tasks_pending) return;
  complete_loop_filter_tasks(unit, unit.sao_queued);
  nal_input.free_unit(std::move(unit.pending_nal));
  unit.tasks_pending = false;
}

void decoder_context::complete_all_pending_tasks() {
  retire_pictures_in_flight();
  for (std::unique_ptr<image_unit>& unit : image_units) complete_pending_tasks(*unit);
}

}  // namespace vorlan::hevc
