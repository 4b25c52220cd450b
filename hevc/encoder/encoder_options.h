// The enumerations that the encoder's choice options stand for, and one option
// class per enumeration that adds its choice names in their fixed order.
#ifndef VORLAN_HEVC_ENCODER_ENCODER_OPTIONS_H
#define VORLAN_HEVC_ENCODER_ENCODER_OPTIONS_H

#include "hevc/encoder/codec_options.h"
#include "hevc/motion.h"

namespace vorlan::hevc {

enum SOP_Structure { SOP_Intra = 0, SOP_LowDelay = 1 };

enum ALGO_TB_IntraPredMode {
  ALGO_TB_IntraPredMode_BruteForce = 0,
  ALGO_TB_IntraPredMode_FastBrute = 1,
  ALGO_TB_IntraPredMode_MinResidual = 2
};

enum ALGO_TB_IntraPredMode_Subset {
  ALGO_TB_IntraPredMode_Subset_All = 0,
  ALGO_TB_IntraPredMode_Subset_HVPlus = 1,
  ALGO_TB_IntraPredMode_Subset_DC = 2,
  ALGO_TB_IntraPredMode_Subset_Planar = 3
};

enum ALGO_CB_IntraPartMode { ALGO_CB_IntraPartMode_BruteForce = 0, ALGO_CB_IntraPartMode_Fixed = 1 };

using PartMode = part_mode_code;

enum TBBitrateEstimMethod {
  TBBitrateEstim_SSD = 0,
  TBBitrateEstim_SAD = 1,
  TBBitrateEstim_SATD_DCT = 2,
  TBBitrateEstim_SATD_Hadamard = 3
};

// The value is the largest log2 TB size whose split search is pruned.
enum ALGO_TB_Split_BruteForce_ZeroBlockPrune {
  ALGO_TB_BruteForce_ZeroBlockPrune_off = 0,
  ALGO_TB_BruteForce_ZeroBlockPrune_8x8 = 3,
  ALGO_TB_BruteForce_ZeroBlockPrune_8x8_16x16 = 4,
  ALGO_TB_BruteForce_ZeroBlockPrune_all = 5
};

class option_SOP_Structure : public choice_option<SOP_Structure> {
 public:
  explicit option_SOP_Structure(std::string option_name) : choice_option(std::move(option_name)) {
    add_choice("intra", SOP_Intra, false);
    add_choice("low-delay", SOP_LowDelay, true);
  }
};

class option_ALGO_TB_IntraPredMode : public choice_option<ALGO_TB_IntraPredMode> {
 public:
  explicit option_ALGO_TB_IntraPredMode(std::string option_name) : choice_option(std::move(option_name)) {
    add_choice("min-residual", ALGO_TB_IntraPredMode_MinResidual, false);
    add_choice("brute-force", ALGO_TB_IntraPredMode_BruteForce, false);
    add_choice("fast-brute", ALGO_TB_IntraPredMode_FastBrute, true);
  }
};

class option_ALGO_TB_IntraPredMode_Subset : public choice_option<ALGO_TB_IntraPredMode_Subset> {
 public:
  explicit option_ALGO_TB_IntraPredMode_Subset(std::string option_name)
      : choice_option(std::move(option_name)) {
    add_choice("all", ALGO_TB_IntraPredMode_Subset_All, true);
    add_choice("HV+", ALGO_TB_IntraPredMode_Subset_HVPlus, false);
    add_choice("DC", ALGO_TB_IntraPredMode_Subset_DC, false);
    add_choice("planar", ALGO_TB_IntraPredMode_Subset_Planar, false);
  }
};

class option_ALGO_CB_IntraPartMode : public choice_option<ALGO_CB_IntraPartMode> {
 public:
  explicit option_ALGO_CB_IntraPartMode(std::string option_name) : choice_option(std::move(option_name)) {
    add_choice("fixed", ALGO_CB_IntraPartMode_Fixed, false);
    add_choice("brute-force", ALGO_CB_IntraPartMode_BruteForce, true);
  }
};

class option_PartMode : public choice_option<PartMode> {
 public:
  explicit option_PartMode(std::string option_name) : choice_option(std::move(option_name)) {
    add_choice("NxN", PART_NxN, false);
    add_choice("2Nx2N", PART_2Nx2N, true);
  }
};

class option_TBBitrateEstimMethod : public choice_option<TBBitrateEstimMethod> {
 public:
  explicit option_TBBitrateEstimMethod(std::string option_name) : choice_option(std::move(option_name)) {
    add_choice("ssd", TBBitrateEstim_SSD, false);
    add_choice("sad", TBBitrateEstim_SAD, false);
    add_choice("satd-dct", TBBitrateEstim_SATD_DCT, false);
    add_choice("satd", TBBitrateEstim_SATD_Hadamard, true);
  }
};

class option_ALGO_TB_Split_BruteForce_ZeroBlockPrune
    : public choice_option<ALGO_TB_Split_BruteForce_ZeroBlockPrune> {
 public:
  explicit option_ALGO_TB_Split_BruteForce_ZeroBlockPrune(std::string option_name)
      : choice_option(std::move(option_name)) {
    add_choice("off", ALGO_TB_BruteForce_ZeroBlockPrune_off, false);
    add_choice("8x8", ALGO_TB_BruteForce_ZeroBlockPrune_8x8, false);
    add_choice("8-16", ALGO_TB_BruteForce_ZeroBlockPrune_8x8_16x16, false);
    add_choice("all", ALGO_TB_BruteForce_ZeroBlockPrune_all, true);
  }
};

}  // namespace vorlan::hevc

#endif
