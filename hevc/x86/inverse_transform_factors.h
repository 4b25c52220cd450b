// The inverse DCT matrix arranged for an even/odd decomposed pass (partial
// butterfly) with 16-bit multiply-adds, built at compile time. Internal
// linkage: the SSE4.1 and the AVX2 translation units each keep their own copy.
#ifndef VORLAN_HEVC_X86_INVERSE_TRANSFORM_FACTORS_H
#define VORLAN_HEVC_X86_INVERSE_TRANSFORM_FACTORS_H

#include <cstdint>

#include "hevc/transform_matrix.h"

namespace vorlan::hevc {

namespace {

// With E the sum over even and O over odd frequencies, output rows y and
// N - 1 - y are E + O and E - O, because M[k][N - 1 - y] = (-1)^k M[k][y].
// Pairs of frequencies are interleaved and multiplied by pairs of matrix entries.
template <int N>
struct butterfly_factors {
  // [y][j]: for j < N/4 the even pair (4j, 4j + 2), else the odd pair
  // (4j' + 1, 4j' + 3) with j' = j - N/4; each 16-bit pair repeated four times.
  alignas(16) int16_t pair[N / 2][N / 2][8];
};

template <int N>
constexpr butterfly_factors<N> make_factors() {
  butterfly_factors<N> f{};
  for (int y = 0; y < N / 2; ++y)
    for (int j = 0; j < N / 2; ++j) {
      const int k0 = j < N / 4 ? 4 * j : 4 * (j - N / 4) + 1;
      for (int lane = 0; lane < 4; ++lane) {
        f.pair[y][j][2 * lane] = static_cast<int16_t>(dct_coefficient(N, k0, y));
        f.pair[y][j][2 * lane + 1] = static_cast<int16_t>(dct_coefficient(N, k0 + 2, y));
      }
    }
  return f;
}

template <int N>
constexpr butterfly_factors<N> kFactors = make_factors<N>();

}  // namespace

}  // namespace vorlan::hevc

#endif
