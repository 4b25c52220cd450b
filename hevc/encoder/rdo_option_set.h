// The competing candidates of one coding block: each gets its own copy of the
// block and of the context models (the first takes the originals), the picture
// is saved between trials, and the cheapest by J = lambda x R + D is kept.
#ifndef VORLAN_HEVC_ENCODER_RDO_OPTION_SET_H
#define VORLAN_HEVC_ENCODER_RDO_OPTION_SET_H

#include <array>
#include <cstddef>
#include <optional>

#include "hevc/context_model.h"

namespace vorlan::hevc {

struct encoder_context;
class enc_cb;

class rdo_option_set {
 public:
  struct option {
    enc_cb* cb = nullptr;
    context_model_table* models = nullptr;
    // Made only for an option that does not take the originals: a decision
    // builds a set per coding block, most with one option.
    std::optional<context_model_table> own_models;
    bool uses_main = false;
    bool valid = false;
    float cost = 0;
  };

  // Room for the most candidates a decision weighs, without an allocation
  // for every coding block.
  static constexpr int kMaxOptions = 2;

  // n at most kMaxOptions.
  rdo_option_set(encoder_context* encoder, int n);

  void set_input(enc_cb* cb, context_model_table* models);
  // i below kMaxOptions.
  void add_option(int i, bool enabled);
  void begin_option(int i);
  void compute_costs();
  // Needs at least one valid option; deletes every other option's block.
  enc_cb* return_best();

  enc_cb*& cb(int i) { return options[size_t(i)].cb; }
  context_model_table* models(int i) { return options[size_t(i)].models; }
  bool is_valid(int i) const { return i >= 0 && i < count && options[size_t(i)].valid; }

 private:
  encoder_context* ectx;
  enc_cb* main_cb = nullptr;
  context_model_table* main_models = nullptr;
  bool first_taken = false;
  int current = -1;
  int count;
  std::array<option, kMaxOptions> options;
};

}  // namespace vorlan::hevc

#endif
