// SSE4.1 flat quantisation and dequantisation (slots 52, 53): the loops of
// quantize_sse41.h, which the fused kernels share.
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/quantize_sse41.h"

namespace vorlan::hevc {

void dsp_install_sse41_quantize(dsp_function_table* table) {
  table->quantize = quantize_levels;
  table->dequantize = dequantize_levels;
}

}  // namespace vorlan::hevc
