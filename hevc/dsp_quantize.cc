// Portable flat quantisation and dequantisation (slots 52, 53) in 64-bit
// arithmetic, as H.265 8.6.2 writes the dequantisation.
#include <cstdlib>

#include "hevc/dsp_portable.h"

namespace vorlan::hevc {

namespace {

int16_t clip16_wide(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

bool quantize(int16_t* levels, const int16_t* coeffs, int count, int scale, int offset, int shift) {
  bool coded = false;
  for (int i = 0; i < count; ++i) {
    const int c = coeffs[i];
    const int64_t magnitude = (std::abs(c) * int64_t{scale} + offset) >> shift;
    levels[i] = clip16_wide(c < 0 ? -magnitude : magnitude);
    coded |= levels[i] != 0;
  }
  return coded;
}

void dequantize(int16_t* coeffs, const int16_t* levels, int count, int scale, int shift) {
  const int64_t round = int64_t{1} << (shift - 1);
  for (int i = 0; i < count; ++i) coeffs[i] = clip16_wide((levels[i] * int64_t{scale} + round) >> shift);
}

}  // namespace

void dsp_install_portable_quantize(dsp_function_table* table) {
  table->quantize = quantize;
  table->dequantize = dequantize;
}

}  // namespace vorlan::hevc
