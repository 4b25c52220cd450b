/*
 * Turns pushed pictures into packets, each holding one NAL unit. A pushed picture goes through the
 * picture-order creator, which start() must have made, and encode_next_picture() then takes the
 * next pending record, writes its headers and has encode_picture() decide and write it CTB by CTB.
 * Both stages append to the one bitwriter, which make_packet() empties into a packet, so a NAL
 * unit must be finished before the next begins. The cabac_encoder and ctx_model pointers are set
 * back to the real writer and slice models after each CTB decision. Packets move from the queue to
 * the handed-out set and are destroyed from there.
 */
#include "hevc/encoder/encoder_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hevc/encoder/coding_tree_writer.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/nal.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

// The number of halvings that bring v to 1 or less.
int log2_of_option(int v) {
  // Rounds down for other values: 32 gives 5, 24 gives 4 (12, 6, 3, 1), and 1, 0 or a negative
  // value gives 0.
  int n = 0;
  while (v > 1) {
    v >>= 1;
    n++;
  }
  return n;
}

// For v of 0 or more and a positive multiple: 1080 to a multiple of 16 is 1095 / 16 = 68, times 16
// = 1088.
int round_up(int v, int multiple) { return (v + multiple - 1) / multiple * multiple; }

// Copies the visible part of from into to and repeats its last column and row
// over the rest, so that the decisions read only samples of the pushed picture.
void copy_with_edges(picture& to, const picture& from) {
  for (int c = 0; c < 3; c++) {
    // The smaller size of each plane is copied, so a pushed picture larger than the coded size is
    // cropped at the right and bottom. Both must be at least 1, as the last column and row are
    // read below.
    const int w = std::min(to.plane_width(c), from.plane_width(c));
    const int h = std::min(to.plane_height(c), from.plane_height(c));
    const int tw = to.plane_width(c), th = to.plane_height(c);
    const int ts = to.get_stride(c), fs = from.get_stride(c);
    for (int y = 0; y < th; y++) {
      uint8_t* row = to.planes[c] + size_t(y) * ts;
      // Rows below the source read its last row again.
      const uint8_t* src = from.planes[c] + size_t(std::min(y, h - 1)) * fs;
      std::memcpy(row, src, size_t(w));
      // With 1366 samples copied into a row of 1368, the last two repeat sample 1365; equal widths
      // make this a fill of zero bytes.
      std::memset(row + w, src[w - 1], size_t(tw - w));
    }
  }
}

}  // namespace

// Each set bit of |qp| multiplies in the matching square: for qp 5 (binary 101) the power is base
// x base^4. A negative qp takes the reciprocal, and qp 0 gives 0.0242.
float encoder_lambda(int qp) {
  double power = 1.0, base = 1.27245;
  for (unsigned e = unsigned(std::abs(qp)); e; e >>= 1) {
    if (e & 1) power *= base;
    base *= base;
  }
  if (qp < 0) power = 1.0 / power;
  return float(0.0242 * power);
}

encoder_context::encoder_context()
    : min_cb_size("min-cb-size", 8),
      max_cb_size("max-cb-size", 32),
      min_tb_size("min-tb-size", 4),
      max_tb_size("max-tb-size", 32),
      max_transform_hierarchy_depth_intra("max-transform-hierarchy-depth-intra", 3),
      sop_structure("sop-structure"),
      tb_intra_pred_mode("TB-IntraPredMode"),
      tb_intra_pred_mode_subset("TB-IntraPredMode-subset"),
      cb_intra_part_mode("CB-IntraPartMode"),
      sop_low_delay_intra_period("sop-lowDelay-intraPeriod", 250) {
  min_cb_size.set_power_of_two_list(8, 64);
  max_cb_size.set_power_of_two_list(8, 64);
  min_tb_size.set_power_of_two_list(4, 32);
  max_tb_size.set_power_of_two_list(8, 32);
  max_transform_hierarchy_depth_intra.set_range(0, 4);
  sop_low_delay_intra_period.set_low_bound(1);

  // Parameter sets are written before any CTB is decided, so both pointers need a valid target
  // from the start.
  cabac_encoder = &bitwriter;
  ctx_model = &slice_ctx_models;

  // Registration is what lets hevc_enc_set_param_int and hevc_enc_set_param_choice find these
  // members by name.
  for (option_base* option : std::initializer_list<option_base*>{
           &min_cb_size, &max_cb_size, &min_tb_size, &max_tb_size, &max_transform_hierarchy_depth_intra,
           &sop_structure, &tb_intra_pred_mode, &tb_intra_pred_mode_subset, &cb_intra_part_mode,
           &sop_low_delay_intra_period})
    options.add(option);
  algo.register_options(options);
}

// Each packet is either queued or handed out, so the two loops destroy it once. Packets the caller
// never freed go too, and the pointers it still holds become invalid. The picture queue that
// destroy_packet() calls is a member, still alive while this body runs.
encoder_context::~encoder_context() {
  while (!packets.empty()) {
    encoded_packet* p = packets.front();
    packets.pop_front();
    destroy_packet(p);
  }
  for (const encoded_packet* p : handed_out) destroy_packet(const_cast<encoded_packet*>(p));
  handed_out.clear();
  delete img;
  delete input;
}

picture* encoder_context::get_picture(int frame_number) {
  const encoder_picture_record* r = picture_queue.find(frame_number);
  return r ? r->reconstruction : nullptr;
}

void encoder_context::start() {
  // A second start keeps the first creator. "sop-structure" is read only here, so setting it later
  // has no effect.
  if (started) return;
  if (sop_structure.value() == SOP_Intra) {
    sop = std::make_shared<sop_creator_intra_only>();
  } else {
    auto low_delay = std::make_shared<sop_creator_trivial_low_delay>();
    low_delay->set_intra_period_option(sop_low_delay_intra_period);
    sop = low_delay;
  }
  sop->set_encoder_context(this);
  sop->set_encoder_picture_queue(&picture_queue);
  started = true;
}

// False before start(), when there is no creator to place the picture.
bool encoder_context::push_picture(picture* pic) { return sop && sop->push_picture(pic); }

void encoder_context::request_idr() {
  // A request made before start() is dropped, not remembered.
  if (sop) sop->request_idr();
}

encoded_packet* encoder_context::get_packet() {
  if (packets.empty()) return nullptr;
  encoded_packet* p = packets.front();
  try {
    handed_out.insert(p);
  } catch (const std::bad_alloc&) {
    // Not recorded, not handed out: it stays first in the queue.
    return nullptr;
  }
  // Removed only once the insertion has succeeded, so the packet can be found in one of the two
  // containers at all times.
  packets.pop_front();
  return p;
}

void encoder_context::free_packet(encoded_packet* packet) {
  // A pointer that is not ours, or was freed already, is never dereferenced.
  if (handed_out.erase(packet) == 0) return;
  destroy_packet(packet);
}

void encoder_context::destroy_packet(encoded_packet* packet) {
  // Parameter set packets carry frame number -1 and have no picture to release.
  if (packet->frame_number >= 0) {
    picture_queue.mark_packet_freed(packet->frame_number);
    picture_queue.release_input(packet->frame_number);
  }
  delete[] packet->data;
  delete packet;
}

// Moves the bytes written since the last reset into a new packet. cabac_encoder must point at
// bitwriter here, as the length is read through one and the data through the other.
encoded_packet* encoder_context::make_packet(int content_type) {
  // A NAL unit whose bytes did not all fit is not handed out as if complete.
  if (bitwriter.status() != HEVC_OK) throw std::bad_alloc();
  // Held by a unique_ptr until the end, so that the packet is freed if allocating its data throws.
  auto p = std::make_unique<encoded_packet>();
  p->version = 1;
  p->length = cabac_encoder->size();
  // At least one byte, so that data is not null even for an empty unit.
  p->data = new uint8_t[size_t(std::max(p->length, 1))];
  if (p->length) std::memcpy(p->data, bitwriter.data(), size_t(p->length));
  p->frame_number = -1;
  p->content = content_type;
  p->encoder = this;
  cabac_encoder->reset();
  return p.release();
}

void encoder_context::abandon_picture() {
  // Memory may have run out in the middle of a CTB decision, with these pointers still aimed at
  // that trial's objects.
  cabac_encoder = &bitwriter;
  ctx_model = &slice_ctx_models;
  bitwriter.reset();
  // Still owned here only if the failure came before the reconstruction went to the picture queue;
  // after that img is null and nothing is deleted.
  delete img;
  img = nullptr;
  current_record = nullptr;
  shdr = nullptr;
}

void encoder_context::set_up_sequence_parameters() {
  sps.set_defaults();
  const int MinCbLog2 = log2_of_option(min_cb_size.value());
  // Main profile CTBs are 16 to 64 samples (A.3.2): a smaller "max-cb-size"
  // is kept by always splitting the CTB down to it.
  decision_max_cb_log2 = std::max(MinCbLog2, log2_of_option(max_cb_size.value()));
  // With "max-cb-size" 8 the decisions use 3 while the CTB is coded as 4.
  const int CtbLog2 = std::max(decision_max_cb_log2, 4);
  sps.set_cb_log2_size_range(MinCbLog2, CtbLog2);
  // 7.4.3.2.1: the smallest transform block lies below the smallest coding
  // block, the largest is at most the CTB and 32, and the transform hierarchy
  // depth cannot reach below the smallest transform block. Where the options
  // ask otherwise, the nearest valid values are coded.
  const int option_min_tb = log2_of_option(min_tb_size.value());
  const int MinTbLog2 = std::min(option_min_tb, MinCbLog2 - 1);
  // The clamp's bounds cannot cross, as MinTbLog2 is at most 5 and below CtbLog2. A 32-sample
  // option with a 16-sample CTB gives 4.
  const int MaxTbLog2 = std::clamp(log2_of_option(max_tb_size.value()), MinTbLog2, std::min(CtbLog2, 5));
  sps.set_tb_log2_size_range(MinTbLog2, MaxTbLog2);
  // With "min-tb-size" 8 and "min-cb-size" 8 the SPS codes 4-sample blocks (2), yet the decisions
  // stop at 8 (3).
  decision_min_tb_log2 = std::min(option_min_tb, MaxTbLog2);
  // A CTB of 16 with transform blocks down to 4 allows 4 - 2 = 2 levels, so the default of 3 is
  // coded as 2.
  sps.max_transform_hierarchy_depth_intra =
      std::min(max_transform_hierarchy_depth_intra.value(), CtbLog2 - MinTbLog2);

  // pic_width_in_luma_samples is a multiple of MinCbSizeY (7.4.3.2.1); the
  // conformance window takes off what the rounding added.
  const int MinCbSize = 1 << MinCbLog2;
  const int width = round_up(coded_width, MinCbSize), height = round_up(coded_height, MinCbSize);
  sps.set_resolution(width, height);
  // The offsets count chroma samples, two luma samples each: 1080 rows coded as 1088 give a bottom
  // offset of 4.
  sps.conf_win_right_offset = (width - coded_width) / 2;
  sps.conf_win_bottom_offset = (height - coded_height) / 2;
  sps.conformance_window_flag = sps.conf_win_right_offset || sps.conf_win_bottom_offset;
  sop->set_sps_options();
  // Runs last, once the sizes and the creator's own SPS options are all in place.
  sps.compute_derived_values();
}

void encoder_context::set_up_parameter_sets() {
  vps.set_defaults(1, 6, 2);
  set_up_sequence_parameters();

  pps.set_defaults();
  // algo must already be wired; encode_next_picture() sees to that, and takes lambda from the same
  // QP.
  pps.pic_init_qp = algo.qp();
  pps.deblocking_filter_control_present_flag = 1;
  pps.deblocking_filter_override_enabled_flag = 0;
  pps.pps_deblocking_filter_disabled_flag = 1;
  pps.pps_loop_filter_across_slices_enabled_flag = 0;
  pps.compute_derived_values(sps);
  parameter_sets_set_up = true;
}

void encoder_context::write_parameter_sets() {
  const int types[3] = {NAL_VPS, NAL_SPS, NAL_PPS};
  for (int i = 0; i < 3; i++) {
    nal_header nal;
    nal.nal_unit_type = uint8_t(types[i]);
    nal.write(*cabac_encoder);
    if (i == 0) vps.write(errors, *cabac_encoder);
    if (i == 1) sps.write(errors, *cabac_encoder);
    if (i == 2) pps.write(errors, *cabac_encoder, sps);
    // A one bit and zeros up to the byte boundary end the payload of each parameter set.
    cabac_encoder->write_bit(1);
    cabac_encoder->pad_to_byte();
    // The loop index serves as the packet's content type: 0 for VPS, 1 for SPS, 2 for PPS.
    encoded_packet* p = make_packet(i);
    p->nal_unit_type = types[i];
    packets.push_back(p);
  }
}

bool encoder_context::prepare_input(const picture& pushed) {
  // Allocated once at the SPS size and refilled for each picture, since the sequence's size does
  // not change.
  if (!input) {
    input = new picture;
    picture_plane_source source;
    source.encoder = this;
    if (input->alloc(sps.pic_width_in_luma_samples, sps.pic_height_in_luma_samples, 1, conformance_window{},
                     nullptr, source, 0, nullptr) != HEVC_OK)
      return false;
  }
  // A picture without all three planes or without a size is coded as mid-grey.
  if (!pushed.planes[0] || !pushed.planes[1] || !pushed.planes[2] || pushed.width <= 0 || pushed.height <= 0)
    input->fill(128, 128, 128);
  else
    copy_with_edges(*input, pushed);
  return true;
}

int encoder_context::encode_next_picture() {
  encoder_picture_record* r = picture_queue.next_pending();
  if (!r) return HEVC_OK;
  // The first picture fixes the coded size for the whole stream; later ones of another size are
  // cropped or extended by prepare_input().
  if (!size_known) {
    coded_width = std::max(r->input ? r->input->width : 0, 1);
    coded_height = std::max(r->input ? r->input->height : 0, 1);
    size_known = true;
  }
  // Must come before the parameter sets, whose initial QP is the algorithm's. The choices are read
  // once, so changing these options later has no effect.
  if (!set_up) {
    algo.wire(cb_intra_part_mode.value(), tb_intra_pred_mode.value(), tb_intra_pred_mode_subset.value());
    lambda = encoder_lambda(algo.qp());
    set_up = true;
  }
  if (!parameter_sets_set_up) set_up_parameter_sets();
  // A decoder that joins late or lost the parameter sets starts at any IDR
  // picture.
  if (is_idr(r->nal.nal_unit_type)) write_parameter_sets();

  picture_queue.mark_encoding(r->frame_number);
  current_record = r;
  shdr = &r->shdr;
  shdr->slice_deblocking_filter_disabled_flag = 1;
  shdr->slice_loop_filter_across_slices_enabled_flag = 0;
  // Derived values such as the slice QP depend on the PPS, so its parameter sets must be set up by
  // now.
  shdr->compute_derived_values(pps);

  r->nal.write(*cabac_encoder);
  shdr->write(errors, *cabac_encoder, sps, pps, r->nal.nal_unit_type);
  // The slice header is closed with a one bit and zeros, because the CABAC data must start on a
  // byte boundary.
  cabac_encoder->write_bit(1);
  cabac_encoder->pad_to_byte();
  cabac_encoder->init_cabac();

  encode_picture(*r->input);
  cabac_encoder->flush_cabac();

  // The record takes over the reconstruction, and img is cleared so that neither the destructor
  // nor abandon_picture() deletes it. This precedes the packet, which reads r->reconstruction.
  picture_queue.set_reconstruction(r->frame_number, img);
  img = nullptr;
  current_record = nullptr;
  shdr = nullptr;

  encoded_packet* p = make_packet(HEVC_PACKET_IMAGE);
  p->frame_number = r->frame_number;
  p->nal_unit_type = r->nal.nal_unit_type;
  p->nuh_layer_id = r->nal.nuh_layer_id;
  p->temporal_id = r->nal.nuh_temporal_id;
  // Both pictures are lent, not copied: the packet points at what the record holds until
  // destroy_packet() releases it.
  p->input = r->input;
  p->reconstruction = r->reconstruction;
  packets.push_back(p);

  // Comes after the last use of r, as purging may drop records.
  picture_queue.purge(r->frame_number);
  return HEVC_OK;
}

void encoder_context::encode_picture(const picture& pushed) {
  // A reconstruction no longer needed is coded into again, in the state of a
  // new picture: not a reference, every block grid cleared.
  picture* const spare = picture_queue.take_spare_reconstruction();
  // Stored in the member before anything can throw, so abandon_picture() can free it.
  img = spare ? spare : new picture;
  img->reference_state = 0;
  picture_plane_source source;
  source.encoder = this;
  if (img->alloc(sps, true, source, pushed.pts, pushed.user_data) != HEVC_OK ||
      !img->use_parameter_sets(sps, pps) || !prepare_input(pushed))
    throw std::bad_alloc();
  // The input picture's buffer is reused, so anything derived from the previous picture's samples
  // has to be dropped.
  transposed_input.invalidate();
  skip.forget();
  img->clear_metadata();
  if (spare) {
    img->motion.clear();
    img->intra_mode.clear();
  }
  // Each picture is written as one slice, so only tiles could divide it.
  img->single_slice_and_tile = !pps.tiles_enabled_flag;
  img->PicOrderCntVal = img->PicOrderCntLsb = shdr->slice_pic_order_cnt_lsb;
  img->nal_unit_type = current_record->nal.nal_unit_type;

  current_qp = pps.pic_init_qp;
  slice_ctx_models.init(shdr->initType, shdr->SliceQpY);
  if (!shdr->is_intra()) {
    init_inter_slice(&inter, *this, *shdr, pps, *img);
    skip.start_slice(inter);
  }

  for (int ctb_y = 0; ctb_y < sps.PicHeightInCtbsY; ctb_y++) {
    for (int ctb_x = 0; ctb_x < sps.PicWidthInCtbsY; ctb_x++) {
      img->ctb.unit(ctb_x, ctb_y).SliceAddrRS = uint16_t(shdr->SliceAddrRs);
      // The decision gets a copy, so trial coding leaves the slice's models as the preceding CTBs
      // left them; only write_ctb() advances them.
      context_model_table models = slice_ctx_models;
      enc_cb* tree = algo.root_algorithm()->decide(this, &models, ctb_x << sps.CtbLog2SizeY,
                                                   ctb_y << sps.CtbLog2SizeY);
      cabac_encoder = &bitwriter;
      ctx_model = &slice_ctx_models;
      write_ctb(this, tree, ctb_x, ctb_y);
      const bool last = ctb_y == sps.PicHeightInCtbsY - 1 && ctb_x == sps.PicWidthInCtbsY - 1;
      // The terminate bin is 1 only after the last CTB and ends the slice segment; after every
      // other CTB it is 0.
      cabac_encoder->encode_terminate(last);
      // Deleting the root frees its children, transform trees and saved samples with it.
      delete tree;
    }
  }
}

}  // namespace vorlan::hevc
