// The angular predictions of a 4 x 4 luma block as 16-bit rows, what the
// SSE4.1 and the AVX2 fused Hadamard kernels share: the line windows of
// line_window4 from loads made once per block, the rows before packing and
// the edge filters of modes 10 and 26 over them. Internal linkage: each kernel
// file compiles its own copy with its own flags.
#ifndef VORLAN_HEVC_X86_ANGULAR_ROWS4_H
#define VORLAN_HEVC_X86_ANGULAR_ROWS4_H

#include <smmintrin.h>

#include <cstdint>

#include "hevc/intra_pred.h"
#include "hevc/x86/intra_projection.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

// Rows 0 and 1 (first) and 2 and 3 (second) of a 4 x 4 block, 16 bits a
// sample; weighted means of 8-bit samples, so each is 0..255 unclipped.
struct rows4 {
  __m128i first, second;
};

// The prediction of mode from its line window, edge filters aside.
inline rows4 predict_rows4(__m128i window, int mode) {
  const angular_shuffles<4>& t = kAngular4.mode[mode];
  auto rows = [&](int half) {
    return round_shift5(
        _mm_maddubs_epi16(_mm_shuffle_epi8(window, load16(t.pairs[0] + 16 * half)), load16(t.weights[0] + 16 * half)));
  };
  return {rows(0), rows(1)};
}

// The line windows of line_window4 over one block's references: the sides
// read from the corner outwards, and for the negative angles (modes 11..25)
// the projected part of the other side.
struct line_windows4 {
  explicit line_windows4(const uint8_t* reference) : ref(reference) {}

  __m128i projected(int mode) const {
    const bool vertical = mode >= 18;
    const __m128i other_side = vertical ? load8(ref - 8) : above;
    const __m128i part = _mm_shuffle_epi8(other_side, load16(kProjection4.index[mode - 11]));
    const __m128i near_part = _mm_setr_epi8(0, 0, 0, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0);
    return _mm_blendv_epi8(part, vertical ? near_above : near_left, near_part);
  }

  const uint8_t* ref;
  const __m128i reverse = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i above = load8(ref + 1);                           // modes 26..34
  const __m128i left = _mm_shuffle_epi8(load8(ref - 8), reverse);  // modes 2..10
  const __m128i near_above = load8(ref - 3), near_left = _mm_shuffle_epi8(load8(ref - 4), reverse);
};

// Modes 10 and 26, the edge-filtered first row or column over the 16-bit rows.
inline rows4 predict_rows4_mode10(const line_windows4& w) {
  rows4 p = predict_rows4(w.left, INTRA_ANGULAR10);
  p.first = _mm_blend_epi16(p.first, _mm_cvtepu8_epi16(edge_samples(w.ref, INTRA_ANGULAR10)), 0x0F);
  return p;
}

inline rows4 predict_rows4_mode26(const line_windows4& w) {
  rows4 p = predict_rows4(w.above, INTRA_ANGULAR26);
  const __m128i edge = _mm_cvtepu8_epi16(edge_samples(w.ref, INTRA_ANGULAR26));
  const __m128i rows01 = _mm_setr_epi8(0, 1, -1, -1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, -1, -1);
  const __m128i rows23 = _mm_setr_epi8(4, 5, -1, -1, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1);
  p.first = _mm_blend_epi16(p.first, _mm_shuffle_epi8(edge, rows01), 0x11);
  p.second = _mm_blend_epi16(p.second, _mm_shuffle_epi8(edge, rows23), 0x11);
  return p;
}

// The block's samples as the rows are held.
inline rows4 block_rows4(const uint8_t* block, ptrdiff_t stride) {
  return {_mm_cvtepu8_epi16(_mm_unpacklo_epi32(load4(block), load4(block + stride))),
          _mm_cvtepu8_epi16(_mm_unpacklo_epi32(load4(block + 2 * stride), load4(block + 3 * stride)))};
}

}  // namespace

}  // namespace vorlan::hevc

#endif
