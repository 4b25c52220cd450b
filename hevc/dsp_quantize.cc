// Portable flat quantisation and dequantisation (slots 52, 53) in 64-bit
// arithmetic, as H.265 8.6.2 writes the dequantisation.
#include "hevc/dsp_flat_quantize.h"
#include "hevc/dsp_portable.h"

namespace vorlan::hevc {

namespace {

void dequantize(int16_t* coeffs, const int16_t* levels, int count, int scale, int shift) {
  const int64_t round = int64_t{1} << (shift - 1);
  for (int i = 0; i < count; ++i) coeffs[i] = clip16_wide((levels[i] * int64_t{scale} + round) >> shift);
}

}  // namespace

void dsp_install_portable_quantize(dsp_function_table* table) {
  table->quantize = flat_quantize;
  table->dequantize = dequantize;
}

}  // namespace vorlan::hevc
