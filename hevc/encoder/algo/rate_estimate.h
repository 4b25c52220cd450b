// The rate of a piece of syntax: the real writers run on an estimating writer
// and the given context models, which they advance as real coding would.
#ifndef VORLAN_HEVC_ENCODER_ALGO_RATE_ESTIMATE_H
#define VORLAN_HEVC_ENCODER_ALGO_RATE_ESTIMATE_H

#include "hevc/cabac_encoder.h"
#include "hevc/encoder/encoder_context.h"

namespace vorlan::hevc {

// In bits; write() runs with the encoder's current writer and context table
// redirected, which are restored afterwards.
template <typename Write>
float estimate_rate(encoder_context* ectx, context_model_table* models, Write write) {
  CABAC_encoder_estim estim;
  CABAC_encoder* const writer = ectx->cabac_encoder;
  context_model_table* const table = ectx->ctx_model;
  ectx->cabac_encoder = &estim;
  ectx->ctx_model = models;
  write();
  ectx->cabac_encoder = writer;
  ectx->ctx_model = table;
  return float(estim.cost) * (1.0f / 32768.0f);
}

}  // namespace vorlan::hevc

#endif
