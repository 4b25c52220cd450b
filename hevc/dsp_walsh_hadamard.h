// The fast Walsh-Hadamard transform the portable Hadamard kernels share.
#ifndef VORLAN_HEVC_DSP_WALSH_HADAMARD_H
#define VORLAN_HEVC_DSP_WALSH_HADAMARD_H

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

}  // namespace vorlan::hevc

#endif
