// residual_coding of H.265 version 1 (7.3.8.11) for one transform block of
// one colour component, decoded into a sparse list of coefficient levels.
#ifndef VORLAN_HEVC_RESIDUAL_CODING_H
#define VORLAN_HEVC_RESIDUAL_CODING_H

#include <cstdint>

#include "hevc/cabac_decoder.h"
#include "hevc/context_model.h"

namespace vorlan::hevc {

// The non-zero levels of one block in decoding order. Only the first count
// entries are ever read, so the arrays are left unfilled when a list is made.
struct coeff_list {
  int count = 0;
  int16_t value[32 * 32];
  uint16_t position[32 * 32];  // x + y * nT
};

// What the syntax around a residual block decides for it.
struct residual_block_params {
  int log2TrafoSize;  // 2 to 5
  int cIdx;
  int scanIdx;  // 0 diagonal, 1 horizontal, 2 vertical
  bool transform_skip_enabled_flag;
  bool cu_transquant_bypass_flag;
  bool sign_data_hiding_enabled_flag;
};

// last_sig_coeff_x_prefix or last_sig_coeff_y_prefix: contexts is the first
// context of the element.
int decode_last_sig_coeff_prefix(cabac_decoder* decoder, context_model* contexts, int log2TrafoSize, int cIdx);

// Decodes the block's syntax into out (emptied first); returns
// transform_skip_flag. Levels beyond 16 bits, which only damaged data yields,
// are stored truncated.
int decode_residual_block(cabac_decoder* decoder, context_model_table* models, const residual_block_params& params,
                          coeff_list* out);

}  // namespace vorlan::hevc

#endif
