// The forward DST and DCT matrices as the 32-bit operands of a 16-bit
// multiply-add over pairs of positions, arranged at compile time. Internal
// linkage: the SSE4.1 and the AVX2 translation units each keep their own copy.
#ifndef VORLAN_HEVC_X86_FORWARD_TRANSFORM_PAIRS_H
#define VORLAN_HEVC_X86_FORWARD_TRANSFORM_PAIRS_H

#include <cstdint>

#include "hevc/transform_matrix.h"

namespace vorlan::hevc {

namespace {

// Coefficient pairs (M[k][2p], M[k][2p + 1]): by_frequency[k][p] for the column
// pass, by_pair[p][k] for the row pass.
template <int N, bool DST>
struct coefficient_pairs {
  int32_t by_frequency[N][N / 2];
  int32_t by_pair[N / 2][N];
  static constexpr int matrix(int k, int n) { return DST ? dst_matrix_4x4[k][n] : dct_matrix_32x32[k * (32 / N)][n]; }
  constexpr coefficient_pairs() : by_frequency(), by_pair() {
    for (int k = 0; k < N; ++k)
      for (int p = 0; p < N / 2; ++p) {
        const int pair = matrix(k, 2 * p + 1) * 65536 + (matrix(k, 2 * p) & 0xffff);
        by_frequency[k][p] = pair;
        by_pair[p][k] = pair;
      }
  }
};

template <int N, bool DST>
constexpr coefficient_pairs<N, DST> kPairs{};

}  // namespace

}  // namespace vorlan::hevc

#endif
