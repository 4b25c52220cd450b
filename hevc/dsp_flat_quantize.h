// The portable flat quantisation and dequantisation in 64-bit arithmetic,
// shared by their slots and the fused kernels, which must give the same values.
#ifndef VORLAN_HEVC_DSP_FLAT_QUANTIZE_H
#define VORLAN_HEVC_DSP_FLAT_QUANTIZE_H

#include <cstdint>
#include <cstdlib>

namespace vorlan::hevc {

inline int16_t clip16_wide(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

inline bool flat_quantize(int16_t* levels, const int16_t* coeffs, int count, int scale, int offset, int shift) {
  bool coded = false;
  for (int i = 0; i < count; ++i) {
    const int c = coeffs[i];
    const int64_t magnitude = (std::abs(c) * int64_t{scale} + offset) >> shift;
    levels[i] = clip16_wide(c < 0 ? -magnitude : magnitude);
    coded |= levels[i] != 0;
  }
  return coded;
}

inline void flat_dequantize(int16_t* coeffs, const int16_t* levels, int count, int scale, int shift) {
  const int64_t round = int64_t{1} << (shift - 1);
  for (int i = 0; i < count; ++i) coeffs[i] = clip16_wide((levels[i] * int64_t{scale} + round) >> shift);
}

}  // namespace vorlan::hevc

#endif
