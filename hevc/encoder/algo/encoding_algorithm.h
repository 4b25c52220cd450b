// The holder of all decision objects and the wiring that the options choose.
#ifndef VORLAN_HEVC_ENCODER_ALGO_ENCODING_ALGORITHM_H
#define VORLAN_HEVC_ENCODER_ALGO_ENCODING_ALGORITHM_H

#include "hevc/encoder/algo/cb_algorithms.h"
#include "hevc/encoder/algo/tb_algorithms.h"

namespace vorlan::hevc {

class option_table;

class EncodingAlgorithm {
 public:
  virtual ~EncodingAlgorithm() = default;
  virtual Algo_CTB_QScale* root_algorithm() = 0;
  virtual int qp() const = 0;
  virtual int reserved() const { return 0; }
};

class EncodingAlgorithm_Custom : public EncodingAlgorithm {
 public:
  // The chosen decision algorithms, from the encoder's own choice options.
  void wire(ALGO_CB_IntraPartMode intra_part_mode, ALGO_TB_IntraPredMode tb_intra_pred_mode,
            ALGO_TB_IntraPredMode_Subset subset);
  // The six options of the decision objects, in registration order.
  void register_options(option_table& table);

  Algo_CTB_QScale* root_algorithm() override { return &ctb_qscale_constant; }
  int qp() const override { return ctb_qscale_constant.qp(); }

  Algo_CTB_QScale_Constant ctb_qscale_constant;
  Algo_CB_Split_BruteForce cb_split_brute_force;
  Algo_CB_PredMode_BruteForce cb_pred_mode_brute_force;
  Algo_CB_IntraPartMode_BruteForce cb_intra_part_mode_brute_force;
  Algo_CB_IntraPartMode_Fixed cb_intra_part_mode_fixed;
  Algo_CB_SkipOrInter_BruteForce cb_skip_or_inter_brute_force;
  Algo_CB_MergeIndex_Fixed cb_merge_index_fixed;
  Algo_TB_Split_BruteForce tb_split_brute_force;
  Algo_TB_IntraPredMode_BruteForce tb_intra_pred_mode_brute_force;
  Algo_TB_IntraPredMode_FastBrute tb_intra_pred_mode_fast_brute;
  Algo_TB_IntraPredMode_MinResidual tb_intra_pred_mode_min_residual;
};

}  // namespace vorlan::hevc

#endif
