// Picture-order creators: at push time they decide a picture's frame number,
// NAL unit type, slice type, picture order count and references.
#ifndef VORLAN_HEVC_ENCODER_SOP_CREATOR_H
#define VORLAN_HEVC_ENCODER_SOP_CREATOR_H

#include "hevc/encoder/codec_options.h"

namespace vorlan::hevc {

struct encoder_context;
struct encoder_picture_record;
class encoder_picture_queue;
struct picture;

struct pic_order_counter {
  int frame_counter = 0;  // the next frame number
  int poc_counter = 0;    // picture order count of the next picture since the last IDR picture
  int poc_lsb_bits = 6;
};

class sop_creator : public pic_order_counter {
 public:
  virtual ~sop_creator() = default;

  void set_encoder_context(encoder_context* encoder) { ectx = encoder; }
  void set_encoder_picture_queue(encoder_picture_queue* queue) { picture_queue = queue; }

  // Adds what the creator needs to the encoder's SPS, once.
  virtual void set_sps_options() = 0;
  // False when the picture could not be recorded; it then stays the caller's.
  virtual bool push_picture(picture* pic) = 0;
  virtual void push_end_of_stream();
  // The next picture pushed becomes an IDR picture.
  void request_idr() { idr_requested = true; }
  virtual bool is_ready() const { return true; }

 protected:
  int poc_lsb() const { return poc_counter & ((1 << poc_lsb_bits) - 1); }
  // An IDR picture restarts the picture order count.
  void make_idr(encoder_picture_record* record);
  // Gives the record its picture order count and hands it to the queue.
  void commit(encoder_picture_record* record);

  // True once for the picture that answers a request.
  bool take_idr_request() {
    const bool requested = idr_requested;
    idr_requested = false;
    return requested;
  }

  encoder_context* ectx = nullptr;
  encoder_picture_queue* picture_queue = nullptr;
  bool idr_requested = false;
};

// Every picture an IDR picture.
class sop_creator_intra_only : public sop_creator {
 public:
  void set_sps_options() override;
  bool push_picture(picture* pic) override;
};

// An IDR picture at every intra period, P pictures that refer to the previous
// picture in between.
class sop_creator_trivial_low_delay : public sop_creator {
 public:
  sop_creator_trivial_low_delay();

  // Copies the encoder's registered option; later changes do not reach it.
  void set_intra_period_option(const option_int& registered) { intra_period = registered; }
  void set_sps_options() override;
  bool push_picture(picture* pic) override;

 private:
  option_int intra_period;
};

}  // namespace vorlan::hevc

#endif
