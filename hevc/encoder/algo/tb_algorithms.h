// The transform-tree decisions below an intra coding block: whether a
// transform block splits, and which luma mode a prediction block takes. The
// two call each other down the tree.
#ifndef VORLAN_HEVC_ENCODER_ALGO_TB_ALGORITHMS_H
#define VORLAN_HEVC_ENCODER_ALGO_TB_ALGORITHMS_H

#include <cstdint>

#include "hevc/encoder/encoder_options.h"
#include "hevc/encoder/tb_position.h"

namespace vorlan::hevc {

struct context_model_table;
struct encoder_context;
struct picture;
class enc_cb;
class enc_tb;
class mode_estimator;
class mode_map_block;

class Algo_TB_Split;

class Algo_TB_IntraPredMode {
 public:
  virtual ~Algo_TB_IntraPredMode() = default;
  virtual enc_tb* decide(encoder_context* ectx, context_model_table* ctx_model, const picture& input,
                         enc_tb* parent, enc_cb* cb, const tb_position& pos) = 0;
};

class Algo_TB_Split {
 public:
  virtual ~Algo_TB_Split() = default;
  virtual enc_tb* decide(encoder_context* ectx, context_model_table* ctx_model, const picture& input,
                         enc_tb* parent, enc_cb* cb, const tb_position& pos) = 0;
};

class Algo_TB_Split_BruteForce : public Algo_TB_Split {
 public:
  Algo_TB_Split_BruteForce();

  void set_child(Algo_TB_IntraPredMode* child) { intra_pred_mode = child; }
  enc_tb* decide(encoder_context* ectx, context_model_table* ctx_model, const picture& input,
                 enc_tb* parent, enc_cb* cb, const tb_position& pos) override;
  enc_tb* evaluate_no_split(encoder_context* ectx, context_model_table* ctx_model, const picture& input,
                            enc_tb* parent, enc_cb* cb, const tb_position& pos);
  enc_tb* evaluate_split(encoder_context* ectx, context_model_table* ctx_model, const picture& input,
                         enc_tb* parent, enc_cb* cb, const tb_position& pos);

  option_ALGO_TB_Split_BruteForce_ZeroBlockPrune zero_block_prune;

 private:
  // A block that may split: both candidates, or the split one alone.
  [[gnu::noinline]] enc_tb* weigh_split(encoder_context* ectx, context_model_table* ctx_model,
                                        const picture& input, enc_tb* parent, enc_cb* cb, const tb_position& pos,
                                        bool may_stay);

  Algo_TB_IntraPredMode* intra_pred_mode = nullptr;
};

class Algo_TB_IntraPredMode_ModeSubset : public Algo_TB_IntraPredMode {
 public:
  // Modes 0 (planar) to 34, a bit each.
  static constexpr uint64_t kAllModes = (uint64_t(1) << 35) - 1;

  void set_child(Algo_TB_Split* child) { tb_split = child; }
  void enable_mode_subset(int subset);
  bool is_enabled(int mode) const { return (enabled >> mode) & 1; }

 protected:
  // A mode decision happens only where a prediction block begins.
  static bool decides_mode(const enc_cb* cb, const tb_position& pos);
  // Sets the mode in the block and in the picture's intra-mode map.
  static void set_mode(encoder_context* ectx, enc_cb* cb, const tb_position& pos, int mode);
  // One rate-distortion trial of mode on a copy of the models; *J its cost.
  // The mode goes into the block and, through map, into the picture's map.
  // The estimator of the block, when given, makes the whole block's prediction.
  enc_tb* trial(encoder_context* ectx, const context_model_table& models, const picture& input,
                enc_tb* parent, enc_cb* cb, const tb_position& pos, int mode, const int candModeList[3],
                float* J, const mode_map_block& map, mode_estimator* estimates);
  // Trials of modes[0..count) in turn: keeps the cheapest (the first of equal
  // costs), deletes the others and leaves the kept one's reconstruction.
  enc_tb* best_trial(encoder_context* ectx, const context_model_table& models, const picture& input,
                     enc_tb* parent, enc_cb* cb, const tb_position& pos, const int candModeList[3],
                     const int* modes, int count, mode_estimator* estimates);

  Algo_TB_Split* tb_split = nullptr;
  uint64_t enabled = kAllModes;  // bit m: mode m is tried
};

class Algo_TB_IntraPredMode_BruteForce : public Algo_TB_IntraPredMode_ModeSubset {
 public:
  enc_tb* decide(encoder_context* ectx, context_model_table* ctx_model, const picture& input,
                 enc_tb* parent, enc_cb* cb, const tb_position& pos) override;
};

class Algo_TB_IntraPredMode_FastBrute : public Algo_TB_IntraPredMode_ModeSubset {
 public:
  Algo_TB_IntraPredMode_FastBrute();
  enc_tb* decide(encoder_context* ectx, context_model_table* ctx_model, const picture& input,
                 enc_tb* parent, enc_cb* cb, const tb_position& pos) override;

  option_TBBitrateEstimMethod estimator;
  option_int keep_n_best;

 private:
  // The decision itself, apart from the forwarding of the blocks it leaves
  // to the split, which are most calls and need none of its stack.
  enc_tb* decide_mode(encoder_context* ectx, context_model_table* ctx_model, const picture& input,
                      enc_tb* parent, enc_cb* cb, const tb_position& pos);
};

class Algo_TB_IntraPredMode_MinResidual : public Algo_TB_IntraPredMode_ModeSubset {
 public:
  Algo_TB_IntraPredMode_MinResidual();
  enc_tb* decide(encoder_context* ectx, context_model_table* ctx_model, const picture& input,
                 enc_tb* parent, enc_cb* cb, const tb_position& pos) override;

  option_TBBitrateEstimMethod estimator;

 private:
  // The decision itself, apart from the forwarding of the blocks it leaves
  // to the split, which are most calls and need none of its stack.
  enc_tb* decide_mode(encoder_context* ectx, context_model_table* ctx_model, const picture& input,
                      enc_tb* parent, enc_cb* cb, const tb_position& pos);
};

}  // namespace vorlan::hevc

#endif
