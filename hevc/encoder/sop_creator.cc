/*
 * Turns each pushed picture into a queued record that carries its NAL unit type, slice type,
 * references and order count bits. Both push_picture methods add the record first, fill it in and
 * call commit last, which moves the counters on. The SPS gets the same poc_lsb_bits that poc_lsb
 * masks with, so the two must stay equal.
 */
#include "hevc/encoder/sop_creator.h"

#include "hevc/encoder/encoder_context.h"
#include "hevc/nal.h"

namespace vorlan::hevc {

void sop_creator::push_end_of_stream() { picture_queue->mark_end_of_input(); }

void sop_creator::make_idr(encoder_picture_record* record) {
  // Reset before commit reads it: the IDR picture gets 0 and the next one 1, while frame_counter
  // runs on.
  poc_counter = 0;
  record->nal.nal_unit_type = NAL_IDR_N_LP;
  record->shdr.slice_type = SLICE_TYPE_I;
}

void sop_creator::commit(encoder_picture_record* record) {
  record->shdr.slice_pic_order_cnt_lsb = poc_lsb();
  picture_queue->commit_last();
  frame_counter++;
  poc_counter++;
}

void sop_creator_intra_only::set_sps_options() {
  ectx->sps.log2_max_pic_order_cnt_lsb = poc_lsb_bits;
}

bool sop_creator_intra_only::push_picture(picture* pic) {
  encoder_picture_record* r = picture_queue->add(pic, frame_counter);
  // Leaving here keeps both counters and a pending IDR request for the next picture.
  if (!r) return false;
  take_idr_request();
  make_idr(r);
  commit(r);
  return true;
}

sop_creator_trivial_low_delay::sop_creator_trivial_low_delay()
    : intra_period("sop-lowDelay-intraPeriod", 250) {
  intra_period.set_low_bound(1);
}

void sop_creator_trivial_low_delay::set_sps_options() {
  ref_pic_set previous;
  previous.NumNegativePics = 1;
  previous.NumPositivePics = 0;
  previous.DeltaPocS0[0] = -1;
  previous.UsedByCurrPicS0[0] = 1;
  previous.compute_derived_values();
  seq_parameter_set& sps = ectx->sps;
  sps.ref_pic_sets.push_back(previous);
  // The current picture and its reference: num_negative_pics may not exceed
  // sps_max_dec_pic_buffering_minus1 (7.4.8).
  sps.sps_max_dec_pic_buffering[0] = 2;
  sps.log2_max_pic_order_cnt_lsb = poc_lsb_bits;
}

bool sop_creator_trivial_low_delay::push_picture(picture* pic) {
  // The period follows frame numbers: with 250, an IDR requested at frame 100 leaves the next
  // periodic one at 250. Frame 0 always takes the IDR branch, so n - 1 is never negative.
  const int n = frame_counter;
  encoder_picture_record* r = picture_queue->add(pic, n);
  if (!r) return false;
  // The option keeps the period at 1 or more.
  const bool idr = take_idr_request() || n % intra_period.value() == 0;
  if (!idr) {
    r->set_references(0, {n - 1}, {}, {}, {});
    r->nal.nal_unit_type = NAL_TRAIL_R;
    r->shdr.slice_type = SLICE_TYPE_P;
  } else {
    make_idr(r);
  }
  commit(r);
  return true;
}

}  // namespace vorlan::hevc
