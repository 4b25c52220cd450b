#include "hevc/encoder/rdo_option_set.h"

#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"

namespace vorlan::hevc {

rdo_option_set::rdo_option_set(encoder_context* encoder, int n) : ectx(encoder), count(n) {}

void rdo_option_set::set_input(enc_cb* cb, context_model_table* models) {
  main_cb = cb;
  main_models = models;
}

void rdo_option_set::add_option(int i, bool enabled) {
  if (count < i + 1) count = i + 1;
  option& o = options[size_t(i)];
  o.valid = enabled;
  if (!enabled) return;
  o.cost = -1.0f;
  if (!first_taken) {
    o.cb = main_cb;
    o.models = main_models;
    o.uses_main = true;
    first_taken = true;
  } else {
    o.cb = new enc_cb(*main_cb);
    o.models = &o.own_models.emplace(*main_models);
    o.uses_main = false;
  }
}

void rdo_option_set::begin_option(int i) {
  if (current >= 0) options[size_t(current)].cb->save_reconstruction(*ectx->img);
  current = i;
}

void rdo_option_set::compute_costs() {
  for (int i = 0; i < count; i++)
    if (option& o = options[size_t(i)]; o.valid) o.cost = ectx->lambda * o.cb->rate + o.cb->distortion;
}

enc_cb* rdo_option_set::return_best() {
  int best = -1;
  for (size_t i = 0; i < size_t(count); i++)
    if (options[i].valid && (best < 0 || options[i].cost < options[size_t(best)].cost)) best = int(i);
  option& winner = options[size_t(best)];
  if (best != current) winner.cb->restore_reconstruction(*ectx->img);
  if (!winner.uses_main) *main_models = *winner.own_models;
  for (size_t i = 0; i < size_t(count); i++) {
    if (int(i) == best || !options[i].valid) continue;
    delete options[i].cb;
    options[i].cb = nullptr;
  }
  return winner.cb;
}

}  // namespace vorlan::hevc
