// Clipping helpers shared by the kernels.
#ifndef VORLAN_HEVC_DSP_CLIP_H
#define VORLAN_HEVC_DSP_CLIP_H

#include <cstdint>

namespace vorlan::hevc {

inline uint8_t clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline int16_t clip16(int v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace vorlan::hevc

#endif
