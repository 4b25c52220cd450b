// Portable flat quantisation and dequantisation (slots 52, 53) in 64-bit
// arithmetic, as H.265 8.6.2 writes the dequantisation.
#include "hevc/dsp_flat_quantize.h"
#include "hevc/dsp_portable.h"

namespace vorlan::hevc {

void dsp_install_portable_quantize(dsp_function_table* table) {
  table->quantize = flat_quantize;
  table->dequantize = flat_dequantize;
}

}  // namespace vorlan::hevc
