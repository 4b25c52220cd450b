// The decisions from the CTB down to the coding block: the CTB's quantiser,
// coding-block split, prediction mode, intra partition, skip and merge index.
#ifndef VORLAN_HEVC_ENCODER_ALGO_CB_ALGORITHMS_H
#define VORLAN_HEVC_ENCODER_ALGO_CB_ALGORITHMS_H

#include "hevc/encoder/encoder_options.h"

namespace vorlan::hevc {

struct context_model_table;
struct encoder_context;
class enc_cb;
class Algo_TB_IntraPredMode;

class Algo_CB {
 public:
  virtual ~Algo_CB() = default;
  // Takes cb and returns the block chosen for it; what is not returned is deleted.
  virtual enc_cb* decide(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb) = 0;
};

class Algo_CB_Split : public Algo_CB {};
class Algo_CB_PredMode : public Algo_CB {};
class Algo_CB_IntraPartMode : public Algo_CB {};
class Algo_CB_SkipOrInter : public Algo_CB {};
class Algo_CB_MergeIndex : public Algo_CB {};

class Algo_CTB_QScale {
 public:
  virtual ~Algo_CTB_QScale() = default;
  // The coding tree of the CTB at luma position (x, y).
  virtual enc_cb* decide(encoder_context* ectx, context_model_table* ctx_model, int x, int y) = 0;
};

class Algo_CTB_QScale_Constant : public Algo_CTB_QScale {
 public:
  Algo_CTB_QScale_Constant();
  void set_child(Algo_CB_Split* child) { cb_split = child; }
  enc_cb* decide(encoder_context* ectx, context_model_table* ctx_model, int x, int y) override;
  int qp() const { return qscale.value(); }

  option_int qscale;

 private:
  Algo_CB_Split* cb_split = nullptr;
};

class Algo_CB_Split_BruteForce : public Algo_CB_Split {
 public:
  void set_child(Algo_CB* child) { pred_mode = child; }
  enc_cb* decide(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb) override;
  enc_cb* evaluate_split(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb);

 private:
  Algo_CB* pred_mode = nullptr;
};

class Algo_CB_PredMode_BruteForce : public Algo_CB_PredMode {
 public:
  void set_intra_child(Algo_CB* child) { intra = child; }
  void set_inter_child(Algo_CB* child) { inter = child; }
  enc_cb* decide(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb) override;

 private:
  Algo_CB* intra = nullptr;
  Algo_CB* inter = nullptr;
};

class Algo_CB_IntraPartMode_BruteForce : public Algo_CB_IntraPartMode {
 public:
  void set_child(Algo_TB_IntraPredMode* child) { tb_intra_pred_mode = child; }
  enc_cb* decide(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb) override;

 private:
  Algo_TB_IntraPredMode* tb_intra_pred_mode = nullptr;
};

class Algo_CB_IntraPartMode_Fixed : public Algo_CB_IntraPartMode {
 public:
  Algo_CB_IntraPartMode_Fixed();
  void set_child(Algo_TB_IntraPredMode* child) { tb_intra_pred_mode = child; }
  enc_cb* decide(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb) override;

  option_PartMode part_mode;

 private:
  Algo_TB_IntraPredMode* tb_intra_pred_mode = nullptr;
};

// Makes the block a skipped one. Its trial may leave the picture as it was:
// the reconstruction of a skipped block is its prediction, which
// skip_prediction::put writes once the block is chosen.
class Algo_CB_SkipOrInter_BruteForce : public Algo_CB_SkipOrInter {
 public:
  void set_child(Algo_CB_MergeIndex* child) { merge_index = child; }
  enc_cb* decide(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb) override;

 private:
  Algo_CB_MergeIndex* merge_index = nullptr;
};

class Algo_CB_MergeIndex_Fixed : public Algo_CB_MergeIndex {
 public:
  enc_cb* decide(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb) override;
};

// Evaluates one intra partition mode of cb: the transform tree and luma modes
// below it, plus the rate of the coding unit's prediction syntax.
void evaluate_intra_part_mode(encoder_context* ectx, context_model_table* ctx_model, enc_cb* cb,
                              Algo_TB_IntraPredMode* tb_intra_pred_mode);

}  // namespace vorlan::hevc

#endif
