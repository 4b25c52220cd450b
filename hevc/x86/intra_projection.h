// What the SSE4.1 and the AVX2 intra kernels share: the projected part of the
// reference line of the angular modes 11..25 as byte-shuffle indices, and the
// reversal of 16 samples. SSE4.1 instructions with internal linkage: each
// kernel file compiles its own copy with its own flags.
#ifndef VORLAN_HEVC_X86_INTRA_PROJECTION_H
#define VORLAN_HEVC_X86_INTRA_PROJECTION_H

#include <smmintrin.h>

#include <cstdint>

#include "hevc/intra_pred.h"

namespace vorlan::hevc {

namespace {

// By mode - 11: entry m is line[m + first] of an N x N block (8.4.4.2.6),
// projected from the other side of the corner: an index into the register of
// the side samples nearest the corner that holds `side` of them (ref[-side..-1]
// for modes 18..25, ref[1..side] for modes 11..17). Entries no row reads
// (not projected, or below the last one the block reaches) are zero (0x80).
struct projection_table {
  int8_t index[15][16];
};

constexpr projection_table make_projection_table(int N, int first, int side) {
  projection_table t{};
  for (int mode = 11; mode <= 25; mode++) {
    const int last = (N * intra_pred_angle[mode]) >> 5;
    for (int m = 0; m < 16; m++) {
      const int i = m + first;
      int8_t index = int8_t(-128);
      if (i < 0 && i > last) {
        const int k = (i * intra_inv_angle[mode - 11] + 128) >> 8;
        index = int8_t(mode >= 18 ? side - k : k - 1);
      }
      t.index[mode - 11][m] = index;
    }
  }
  return t;
}

inline __m128i reversed16(const uint8_t* p) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

}  // namespace

}  // namespace vorlan::hevc

#endif
