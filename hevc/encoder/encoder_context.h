// The encoder behind the hevc_enc_* functions: options, decision algorithms,
// parameter sets, picture queue and picture-order creator, packet queue, and
// the state of the picture being encoded. Each pending picture becomes one
// slice-segment NAL unit; VPS, SPS and PPS lead every IDR picture.
#ifndef VORLAN_HEVC_ENCODER_ENCODER_CONTEXT_H
#define VORLAN_HEVC_ENCODER_ENCODER_CONTEXT_H

#include <deque>
#include <memory>
#include <unordered_set>

#include "hevc/base_context.h"
#include "hevc/cabac_encoder.h"
#include "hevc/context_model.h"
#include "hevc/encoder/algo/encoding_algorithm.h"
#include "hevc/encoder/codec_options.h"
#include "hevc/encoder/encoder_options.h"
#include "hevc/encoder/picture_queue.h"
#include "hevc/encoder/skip_prediction.h"
#include "hevc/encoder/sop_creator.h"
#include "hevc/encoder/transposed_plane.h"
#include "hevc/hevc.h"
#include "hevc/inter_slice.h"
#include "hevc/pps.h"
#include "hevc/sps.h"
#include "hevc/vps.h"

namespace vorlan::hevc {

class enc_tb;

// A transform block whose 4x4 chroma blocks the decision in progress codes
// again unchanged: same samples around them, same mode, same input. The
// levels are taken from it, and the reconstruction it left in the picture
// stays.
struct repeated_chroma {
  const enc_tb* levels = nullptr;
  int x = 0, y = 0;  // luma position of the chroma blocks

  bool matches(int x_, int y_) const { return levels && x == x_ && y == y_; }
};

// A luma intra prediction the mode search has already made of the block it
// hands on to the transform-tree decision, so that the first transform of that
// block in that mode copies it instead of gathering and predicting again.
struct intra_prediction_hint {
  bool armed = false;
  int x = 0, y = 0, log2_size = 0, mode = 0;
  alignas(16) uint8_t samples[32 * 32];

  bool matches(int x_, int y_, int log2_size_, int mode_) const {
    return armed && x == x_ && y == y_ && log2_size == log2_size_ && mode == mode_;
  }
};

struct encoder_context : base_context {
  encoder_context();
  ~encoder_context() override;

  // The reconstruction of a frame number, or null.
  picture* get_picture(int frame_number) override;

  // hevc_enc_start: the picture-order creator that "sop-structure" selects.
  void start();
  // False when the picture could not be recorded (it stays the caller's).
  bool push_picture(picture* pic);
  int encode_next_picture();
  // hevc_enc_request_idr: the next picture pushed is an IDR picture.
  void request_idr();
  // The oldest packet, recorded as handed out; null when there is none.
  encoded_packet* get_packet();
  // Only packets handed out and not yet freed are freed; any other pointer is
  // left untouched.
  void free_packet(encoded_packet* packet);

  // Once, for the first picture: the sizes and options the stream keeps.
  void set_up_parameter_sets();
  // VPS, SPS and PPS packets, ahead of every IDR picture.
  void write_parameter_sets();
  void encode_picture(const picture& input);
  encoded_packet* make_packet(int content_type);
  // After memory ran out inside a picture: the partial NAL unit is dropped and
  // the picture is not coded.
  void abandon_picture();

  bool started = false;

  option_int min_cb_size;
  option_int max_cb_size;
  option_int min_tb_size;
  option_int max_tb_size;
  option_int max_transform_hierarchy_depth_intra;
  option_SOP_Structure sop_structure;
  option_ALGO_TB_IntraPredMode tb_intra_pred_mode;
  option_ALGO_TB_IntraPredMode_Subset tb_intra_pred_mode_subset;
  option_ALGO_CB_IntraPartMode cb_intra_part_mode;
  option_int sop_low_delay_intra_period;

  option_table options;
  EncodingAlgorithm_Custom algo;

  // Luma size of the first encoded picture: what the encoder shows.
  int coded_width = 0, coded_height = 0;
  bool size_known = false;

  hevc_enc_release_hook release_hook = nullptr;
  void* release_hook_user_data = nullptr;

  picture* img = nullptr;  // the reconstruction being built
  encoder_picture_record* current_record = nullptr;
  slice_segment_header* shdr = nullptr;
  int current_qp = 0;

  video_parameter_set vps;
  seq_parameter_set sps;
  pic_parameter_set pps;
  bool set_up = false;
  bool parameter_sets_set_up = false;

  // The smallest transform block the decisions use: "min-tb-size", kept when
  // the SPS codes a smaller minimum to stay valid.
  int decision_min_tb_log2 = 2;
  // The largest coding block the decisions leave unsplit: "max-cb-size", also
  // where the CTB has to be larger.
  int decision_max_cb_log2 = 6;

  encoder_picture_queue picture_queue;
  std::shared_ptr<sop_creator> sop;
  std::deque<encoded_packet*> packets;
  std::unordered_set<const encoded_packet*> handed_out;

  float lambda = 0;

  CABAC_encoder* cabac_encoder = nullptr;
  context_model_table* ctx_model = nullptr;
  CABAC_encoder_bitwriter bitwriter;
  context_model_table slice_ctx_models;

  // The current picture's input at the coded size, and what inter prediction
  // reads of the current slice.
  picture* input = nullptr;
  inter_slice inter;
  transposed_plane transposed_input;
  skip_prediction skip;

  intra_prediction_hint luma_prediction;
  repeated_chroma chroma_repeat;

 private:
  void destroy_packet(encoded_packet* packet);
  void set_up_sequence_parameters();
  bool prepare_input(const picture& pushed);
};

// Offers tb's 4x4 chroma blocks at luma position (x, y) to the decisions
// below for as long as it lives; what was offered before comes back after.
class repeated_chroma_scope {
 public:
  repeated_chroma_scope(encoder_context* ectx) : slot_(ectx->chroma_repeat), before_(slot_) {}
  ~repeated_chroma_scope() { slot_ = before_; }
  repeated_chroma_scope(const repeated_chroma_scope&) = delete;
  repeated_chroma_scope& operator=(const repeated_chroma_scope&) = delete;

  void offer(const enc_tb* tb, int x, int y) { slot_ = {tb, x, y}; }

 private:
  repeated_chroma& slot_;
  const repeated_chroma before_;
};

// lambda = 0.0242 x 1.27245^qp, the power in double precision by repeated squaring.
float encoder_lambda(int qp);

}  // namespace vorlan::hevc

#endif
