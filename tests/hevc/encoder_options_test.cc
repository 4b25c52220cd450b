// The encoder's named options as the C interface sets them, and the texts the
// option classes give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hevc/encoder/encoder_context.h"
#include "hevc/hevc.h"

using namespace vorlan::hevc;

namespace {

// Checks how the encoder's options accept, refuse, describe and list values, without starting the
// encoder or encoding anything. The fixture creates a new encoder for each test and frees it
// afterwards, so values set in one test do not reach the next. Values go in through the C
// functions or from an argument array, and the results are read back from the option objects
// inside the encoder context.
class encoder_options_test : public ::testing::Test {
 protected:
  void SetUp() override { enc = hevc_enc_new(); }
  void TearDown() override { hevc_enc_free(enc); }
  encoder_context* enc = nullptr;
};

TEST_F(encoder_options_test, integer_values_are_checked_against_range_or_list) {
  struct {
    const char* name;
    int value;
    bool accepted;
  } cases[] = {
      {"min-cb-size", 8, true},     {"min-cb-size", 16, true},    {"min-cb-size", 32, true},
      {"min-cb-size", 64, true},    {"min-cb-size", 0, false},    {"min-cb-size", 4, false},
      {"min-cb-size", 12, false},   {"min-cb-size", 128, false},  {"min-tb-size", 4, true},
      {"min-tb-size", 64, false},   {"max-tb-size", 4, false},    {"max-tb-size", 64, false},
      {"max-tb-size", 32, true},    {"sop-lowDelay-intraPeriod", 1, true},
      {"sop-lowDelay-intraPeriod", 1000000, true},                {"sop-lowDelay-intraPeriod", 0, false},
      {"sop-lowDelay-intraPeriod", -1, false},                    {"CTB-QScale-Constant", 1, true},
      {"CTB-QScale-Constant", 51, true},                          {"CTB-QScale-Constant", 0, false},
      {"CTB-QScale-Constant", 52, false},                         {"max-transform-hierarchy-depth-intra", 4, true},
      {"max-transform-hierarchy-depth-intra", 5, false},          {"IntraPredMode-FastBrute-keepNBest", 33, false},
      {"qp", 20, false},            {"no-such-option", 1, false}, {"sop-structure", 1, false},
      {"MIN-CB-SIZE", 8, false},
  };
  // The rows run in order on one encoder, and each value is judged by its own option alone. For
  // min-cb-size 12 lies between 8 and 16 but is refused, because the option takes a list and not a
  // range. An unknown name, a name in the wrong case and a choice option given an integer all
  // return the same error as a bad value.
  for (const auto& c : cases)
    EXPECT_EQ(hevc_enc_set_param_int(enc, c.name, c.value), c.accepted ? HEVC_OK : HEVC_ERR_PARAMETER_PARSING)
        << c.name << " " << c.value;
}

TEST_F(encoder_options_test, a_refused_value_keeps_the_previous_one) {
  EXPECT_EQ(hevc_enc_set_param_int(enc, "min-cb-size", 16), HEVC_OK);
  EXPECT_EQ(hevc_enc_set_param_int(enc, "min-cb-size", 12), HEVC_ERR_PARAMETER_PARSING);
  EXPECT_EQ(enc->min_cb_size.value(), 16);

  // A reference, so the later checks see each change made through the C interface.
  auto& prune = enc->algo.tb_split_brute_force.zero_block_prune;
  EXPECT_EQ(prune.value(), ALGO_TB_BruteForce_ZeroBlockPrune_all);
  EXPECT_EQ(hevc_enc_set_param_choice(enc, "TB-Split-BruteForce-ZeroBlockPrune", "8-16"), HEVC_OK);
  EXPECT_EQ(prune.value(), 4);
  EXPECT_EQ(hevc_enc_set_param_choice(enc, "TB-Split-BruteForce-ZeroBlockPrune", "off"), HEVC_OK);
  EXPECT_EQ(hevc_enc_set_param_choice(enc, "TB-Split-BruteForce-ZeroBlockPrune", "8x16"), HEVC_ERR_PARAMETER_PARSING);
  // The value left is 0 from "off", the last accepted text, and not the 4 that "8-16" had set
  // earlier.
  EXPECT_EQ(prune.value(), 0);

  EXPECT_EQ(hevc_enc_set_param_choice(enc, "sop-structure", "intra"), HEVC_OK);
  EXPECT_EQ(hevc_enc_set_param_choice(enc, "sop-structure", "INTRA"), HEVC_ERR_PARAMETER_PARSING);
  EXPECT_EQ(enc->sop_structure.value(), SOP_Intra);
}

TEST_F(encoder_options_test, choice_names_are_case_sensitive_and_of_their_option) {
  struct {
    const char* name;
    const char* text;
    bool accepted;
  } cases[] = {
      {"TB-IntraPredMode-subset", "HV+", true},  {"TB-IntraPredMode-subset", "hv+", false},
      {"TB-IntraPredMode", "min-residual", true}, {"TB-IntraPredMode", "fast-brute", true},
      {"CB-IntraPartMode-Fixed-partMode", "NxN", true}, {"IntraPredMode-FastBrute-estimator", "satd-dct", true},
      {"IntraPredMode-MinResidual-estimator", "ssd", true}, {"CB-IntraPartMode", "fixed", true},
      {"min-cb-size", "8", false},               {"no-such-option", "all", false},
  };
  // "8" is a valid size for min-cb-size, yet the row expects an error: an integer option cannot be
  // set through the choice function.
  for (const auto& c : cases)
    EXPECT_EQ(hevc_enc_set_param_choice(enc, c.name, c.text), c.accepted ? HEVC_OK : HEVC_ERR_PARAMETER_PARSING)
        << c.name << " " << c.text;
}

TEST_F(encoder_options_test, sixteen_options_in_registration_order) {
  const std::vector<std::string> expected = {
      "min-cb-size", "max-cb-size", "min-tb-size", "max-tb-size", "max-transform-hierarchy-depth-intra",
      "sop-structure", "TB-IntraPredMode", "TB-IntraPredMode-subset", "CB-IntraPartMode",
      "sop-lowDelay-intraPeriod", "CTB-QScale-Constant", "CB-IntraPartMode-Fixed-partMode",
      "IntraPredMode-FastBrute-keepNBest", "IntraPredMode-FastBrute-estimator",
      "IntraPredMode-MinResidual-estimator", "TB-Split-BruteForce-ZeroBlockPrune"};
  std::vector<std::string> names;
  // Names are copied into strings so that the comparison is by text and not by pointer; it covers
  // the order and the number of options too.
  for (const option_base* o : enc->options.options()) names.push_back(o->name);
  EXPECT_EQ(names, expected);
  const option_base* qp = enc->options.find("CTB-QScale-Constant");
  ASSERT_NE(qp, nullptr);
  EXPECT_EQ(qp->short_letter, 'q');
  // This short name is not accepted by the C functions: setting "qp" is one of the refused rows of
  // the integer test.
  EXPECT_STREQ(qp->short_name, "qp");
}

TEST_F(encoder_options_test, type_and_default_texts) {
  struct {
    const char* name;
    const char* type_text;
    const char* default_text;
  } cases[] = {
      {"CTB-QScale-Constant", "(int) 1 <= x <= 51", "27"},
      {"sop-lowDelay-intraPeriod", "(int) 1 <= x", "250"},
      {"min-cb-size", "(int) {8,16,32,64}", "8"},
      {"TB-IntraPredMode", "{min-residual,brute-force,fast-brute}", "fast-brute"},
      {"IntraPredMode-FastBrute-estimator", "{ssd,sad,satd-dct,satd}", "satd"},
      {"IntraPredMode-MinResidual-estimator", "{ssd,sad,satd-dct,satd}", "satd"},
      {"TB-IntraPredMode-subset", "{all,HV+,DC,planar}", "all"},
  };
  // A range prints only the bounds it has, as in "1 <= x" for the intra period, while lists and
  // choices print in braces in a fixed order that the comparison includes.
  for (const auto& c : cases) {
    const option_base* o = enc->options.find(c.name);
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(o->type_text(), c.type_text);
    EXPECT_EQ(o->default_text(), c.default_text);
  }
}

TEST_F(encoder_options_test, integer_taken_from_arguments_only_when_valid) {
  char a[] = "a", twelve[] = "12", b[] = "b";
  char* args[] = {a, twelve, b};
  int count = 3;
  // The text "12" at index 1 is a number but above this option's maximum of 4, so it is refused
  // and must stay in the array for others to read.
  EXPECT_FALSE(enc->max_transform_hierarchy_depth_intra.take_from_args(args, &count, 1));
  EXPECT_EQ(count, 3);
  // Index 3 equals the count and is one past the last argument; the next call passes no array at
  // all. Both must be refused without reading an argument.
  EXPECT_FALSE(enc->max_transform_hierarchy_depth_intra.take_from_args(args, &count, 3));
  EXPECT_FALSE(enc->max_transform_hierarchy_depth_intra.take_from_args(nullptr, &count, 0));
  option_int& qp = enc->algo.ctb_qscale_constant.qscale;
  // The same argument fits the range 1 to 51 here. Taking it removes it from the array: "b" moves
  // from index 2 to index 1 and the count drops to 2.
  EXPECT_TRUE(qp.take_from_args(args, &count, 1));
  EXPECT_EQ(qp.value(), 12);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(args[0], "a");
  EXPECT_STREQ(args[1], "b");
}

}  // namespace
