// SSE4.1 angular intra prediction (slots 48..51), equal to the portable one:
// every sample is ((32 - f) a + f b + 16) >> 5 over neighbouring reference
// samples, one pmaddubsw per 8 samples, and every mode predicts in the order
// of the output rows, so the destination is written row by row and exactly
// over the block. 16 x 16 and 32 x 32 blocks copy the reference line into a
// padded local buffer first, so the 16-byte loads stay inside memory of this
// function; 4 x 4 and 8 x 8 blocks keep the part of the line they reach in a
// register instead.
#include <smmintrin.h>

#include <algorithm>
#include <cstring>

#include "hevc/intra_pred.h"
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/intra_projection.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

// ((32 - f) a + f b + 16) >> 5 of 16 samples from their (a, b) pairs, the low
// eight pairs and the high eight.
inline __m128i interpolate16(__m128i low_pairs, __m128i high_pairs, __m128i weights_low, __m128i weights_high) {
  return _mm_packus_epi16(round_shift5(_mm_maddubs_epi16(low_pairs, weights_low)),
                          round_shift5(_mm_maddubs_epi16(high_pairs, weights_high)));
}

uint8_t clip_pixel(int v) { return uint8_t(std::min(std::max(v, 0), 255)); }

// 16 x 16 and 32 x 32 blocks from a local copy of the reference line; the
// modes 2..17 in the order of the output rows, eight columns from one load.
template <int N>
void angular(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx) {
  const bool vertical = mode >= 18;
  const int angle = intra_pred_angle[mode];

  // line[-N..2N] as in 8.4.4.2.6, then zeros for the loads past it.
  alignas(16) uint8_t line_buffer[N + 2 * N + 1 + 32];
  uint8_t* const line = line_buffer + N;
  // All 2N + 1 entries from the first side, whatever the angle reads of them.
  for (int i = 0; i < 2 * N; i += 16) store16(line + i, vertical ? load16(ref + i) : reversed16(ref - i - 15));
  line[2 * N] = ref[vertical ? 2 * N : -2 * N];
  store16(line + 2 * N + 1, _mm_setzero_si128());
  store16(line + 2 * N + 17, _mm_setzero_si128());
  if (angle < 0) {
    const int last = (N * angle) >> 5;
    if (last < -1) {
      const int dir = vertical ? 1 : -1;
      const int inv_angle = intra_inv_angle[mode - 11];
      for (int i = last; i <= -1; i++) line[i] = ref[-dir * ((i * inv_angle + 128) >> 8)];
    }
  }

  if (vertical) {
    for (int j = 0; j < N; j++) {
      const int pos = (j + 1) * angle;
      const int fact = pos & 31;
      const uint8_t* p = line + (pos >> 5) + 1;
      const __m128i weights = _mm_set1_epi16(int16_t((fact << 8) | (32 - fact)));
      for (int i = 0; i < N; i += 16) {
        const __m128i a = load16(p + i), b = load16(p + i + 1);
        store16(dst + j * stride + i,
                interpolate16(_mm_unpacklo_epi8(a, b), _mm_unpackhi_epi8(a, b), weights, weights));
      }
    }
  } else {
    const column_groups<N>& g = kColumnGroups<N>.mode[mode];
    for (int i = 0; i < N; i++)
      for (int h = 0; h < N / 16; h++) {
        const __m128i low = _mm_shuffle_epi8(load16(line + g.first[2 * h] + 1 + i), load16(g.pairs[2 * h]));
        const __m128i high = _mm_shuffle_epi8(load16(line + g.first[2 * h + 1] + 1 + i), load16(g.pairs[2 * h + 1]));
        store16(dst + i * stride + 16 * h,
                interpolate16(low, high, load16(g.weights[2 * h]), load16(g.weights[2 * h + 1])));
      }
  }

  if (cIdx != 0 || N >= 32) return;
  if (mode == INTRA_ANGULAR26)
    for (int y = 0; y < N; y++) dst[y * stride] = clip_pixel(ref[1] + ((ref[-1 - y] - ref[0]) >> 1));
  else if (mode == INTRA_ANGULAR10)
    for (int x = 0; x < N; x++) dst[x] = clip_pixel(ref[-1] + ((ref[1 + x] - ref[0]) >> 1));
}

// 4 x 4 and 8 x 8 blocks from registers alone: per pair of rows one byte
// shuffle of the line window into (a, b) pairs and one pmaddubsw, in the
// order of the output for every mode.
void angular4(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx) {
  const __m128i window = line_window4(ref, mode);
  const angular_shuffles<4>& t = kAngular4.mode[mode];
  auto rows = [&](int half) {
    return round_shift5(
        _mm_maddubs_epi16(_mm_shuffle_epi8(window, load16(t.pairs[0] + 16 * half)), load16(t.weights[0] + 16 * half)));
  };
  __m128i block = _mm_packus_epi16(rows(0), rows(1));  // rows 0..3, four bytes each
  if (cIdx == 0 && (mode == INTRA_ANGULAR10 || mode == INTRA_ANGULAR26)) {
    const __m128i edge = edge_samples(ref, mode);
    if (mode == INTRA_ANGULAR10)
      block = _mm_blend_epi16(block, edge, 0x03);
    else
      block = _mm_blendv_epi8(
          block, _mm_shuffle_epi8(edge, _mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1)),
          _mm_setr_epi8(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0));
  }
  store_block4x4(dst, stride, block);
}

void angular8(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx) {
  const __m128i window = line_window8(ref, mode);
  const angular_shuffles<8>& t = kAngular8.mode[mode];
  __m128i rows[8];
  constexpr int kRowsOfLanes[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};
#pragma GCC unroll 8
  for (int e = 0; e < 8; e++)
    rows[kRowsOfLanes[e / 2][e % 2]] = round_shift5(_mm_maddubs_epi16(
        _mm_shuffle_epi8(window, load16(t.pairs[e / 2] + 16 * (e % 2))), load16(t.weights[e / 2] + 16 * (e % 2))));
  __m128i pairs[4];  // rows 0 1, 2 3, 4 5, 6 7
#pragma GCC unroll 4
  for (int k = 0; k < 4; k++) pairs[k] = _mm_packus_epi16(rows[2 * k], rows[2 * k + 1]);
  if (cIdx == 0 && (mode == INTRA_ANGULAR10 || mode == INTRA_ANGULAR26)) {
    const __m128i edge = edge_samples(ref, mode);
    if (mode == INTRA_ANGULAR10) {
      pairs[0] = _mm_blend_epi16(pairs[0], edge, 0x0F);
    } else {
      const __m128i first_bytes = _mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0);
#pragma GCC unroll 4
      for (int k = 0; k < 4; k++) {
        // Edge samples 2k and 2k + 1 to byte 0 of their rows; the blend takes no other byte.
        const __m128i spread =
            _mm_add_epi8(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0), _mm_set1_epi8(char(2 * k)));
        pairs[k] = _mm_blendv_epi8(pairs[k], _mm_shuffle_epi8(edge, spread), first_bytes);
      }
    }
  }
  if (stride == 8) {
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) store16(dst + 16 * k, pairs[k]);
    return;
  }
#pragma GCC unroll 4
  for (int k = 0; k < 4; k++) {
    store8(dst + 2 * k * stride, pairs[k]);
    store8_high(dst + (2 * k + 1) * stride, pairs[k]);
  }
}

}  // namespace

void dsp_install_sse41_intra(dsp_function_table* table) {
  table->intra_angular[0] = angular4;
  table->intra_angular[1] = angular8;
  table->intra_angular[2] = angular<16>;
  table->intra_angular[3] = angular<32>;
}

}  // namespace vorlan::hevc
