// The portable flat quantisation in 64-bit arithmetic, shared by the quantize
// slot and the fused transform and quantisation, which must give the same levels.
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

}  // namespace vorlan::hevc

#endif
