// The fast Walsh-Hadamard transform the portable Hadamard kernels share.
#ifndef VORLAN_HEVC_DSP_WALSH_HADAMARD_H
#define VORLAN_HEVC_DSP_WALSH_HADAMARD_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hevc/dsp_clip.h"

namespace vorlan::hevc {

// N values spaced by step, in place: stages of stride N/2 .. 1 replace (u, v)
// by (u + v, u - v), which keeps the natural (Sylvester) order.
inline void walsh_hadamard(int* v, int N, int step) {
  for (int s = N / 2; s >= 1; s /= 2)
    for (int g = 0; g < N; g += 2 * s)
      for (int i = g; i < g + s; ++i) {
        const int u = v[i * step], w = v[(i + s) * step];
        v[i * step] = u + w;
        v[(i + s) * step] = u - w;
      }
}

// The sum of the magnitudes of the Hadamard transform of the residual a - b
// of two N x N blocks, each coefficient exact, then saturated to 16 bits.
template <int N>
uint32_t hadamard_sum(const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
  int t[N * N];
  for (int y = 0; y < N; y++, a += stride_a, b += stride_b) {
    for (int x = 0; x < N; x++) t[y * N + x] = a[x] - b[x];
    walsh_hadamard(t + y * N, N, 1);
  }
  for (int x = 0; x < N; x++) walsh_hadamard(t + x, N, N);
  uint32_t sum = 0;
  for (int i = 0; i < N * N; i++) sum += uint32_t(std::abs(clip16(t[i])));
  return sum;
}

}  // namespace vorlan::hevc

#endif
