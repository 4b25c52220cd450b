// What the SSE4.1 and the AVX2 intra kernels share: the projected part of the
// reference line of the angular modes 11..25 as byte-shuffle indices, and the
// pieces of the 8 x 8 kernels that keep the line in a register. SSE4.1
// instructions with internal linkage: each kernel file compiles its own copy
// with its own flags.
#ifndef VORLAN_HEVC_X86_INTRA_PROJECTION_H
#define VORLAN_HEVC_X86_INTRA_PROJECTION_H

#include <smmintrin.h>

#include <cstddef>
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

// The projected line entries an 8 x 8 block reaches, line[-7..-1], from 16
// samples of the other side.
constexpr projection_table kProjection8 = make_projection_table(8, -7, 16);

// The 16 line entries an 8 x 8 block reaches in one register: line[1..16] for
// angles of 0 and above, line[-7..8] below; *first is the line index of byte 0.
inline __m128i line_window8(const uint8_t* ref, int mode, int* first) {
  auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
  const bool vertical = mode >= 18;
  if (intra_pred_angle[mode] >= 0) {
    *first = 1;
    return vertical ? load(ref + 1) : reversed16(ref - 16);
  }
  *first = -7;
  const __m128i near = vertical ? load(ref - 7) : reversed16(ref - 8);
  const __m128i projected =
      _mm_shuffle_epi8(load(vertical ? ref - 16 : ref + 1), load(kProjection8.index[mode - 11]));
  const __m128i near_part = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm_blendv_epi8(projected, near, near_part);
}

// The eight predicted rows (r0 r2, r1 r3, r4 r6 and r5 r7, eight bytes each)
// of an 8 x 8 block stored as rows for modes 18..34, transposed for 2..17.
inline void store_rows8(uint8_t* dst, ptrdiff_t stride, __m128i r02, __m128i r13, __m128i r46, __m128i r57,
                        int mode) {
  auto store = [](uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); };
  if (mode >= 18) {
    store(dst, r02);
    store(dst + stride, r13);
    store(dst + 2 * stride, _mm_unpackhi_epi64(r02, r02));
    store(dst + 3 * stride, _mm_unpackhi_epi64(r13, r13));
    store(dst + 4 * stride, r46);
    store(dst + 5 * stride, r57);
    store(dst + 6 * stride, _mm_unpackhi_epi64(r46, r46));
    store(dst + 7 * stride, _mm_unpackhi_epi64(r57, r57));
    return;
  }
  const __m128i p01 = _mm_unpacklo_epi8(r02, r13), p23 = _mm_unpackhi_epi8(r02, r13);
  const __m128i p45 = _mm_unpacklo_epi8(r46, r57), p67 = _mm_unpackhi_epi8(r46, r57);
  const __m128i q0 = _mm_unpacklo_epi16(p01, p23), q1 = _mm_unpackhi_epi16(p01, p23);
  const __m128i q2 = _mm_unpacklo_epi16(p45, p67), q3 = _mm_unpackhi_epi16(p45, p67);
  const __m128i out[4] = {_mm_unpacklo_epi32(q0, q2), _mm_unpackhi_epi32(q0, q2), _mm_unpacklo_epi32(q1, q3),
                          _mm_unpackhi_epi32(q1, q3)};
  for (int k = 0; k < 4; k++) {
    store(dst + (2 * k) * stride, out[k]);
    store(dst + (2 * k + 1) * stride, _mm_unpackhi_epi64(out[k], out[k]));
  }
}

}  // namespace

}  // namespace vorlan::hevc

#endif
