// AVX2 angular intra prediction for 8, 16 and 32 samples a row (slots 49..51),
// equal to the portable one: the SSE4.1 kernel's arithmetic, ((32 - f) a + f b
// + 16) >> 5 by pmaddubsw. An 8 x 8 block keeps the part of the reference line
// it reaches in one register and forms two rows per 256-bit shuffle; 16 x 16
// and 32 x 32 blocks load their rows from a local copy of the line, two rows
// of 16 or one of 32 per 256-bit pmaddubsw. A fraction of 0 weighs the next
// sample by 0, so copies need no branch of their own.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "hevc/intra_pred.h"
#include "hevc/x86/avx2_common.h"
#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/intra_projection.h"

namespace vorlan::hevc {

namespace {

inline __m256i interpolate(__m256i pairs, __m256i w) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(pairs, w), _mm256_set1_epi16(16)), 5);
}

// Interleaved (p[i], p[i + 1]) for 16 consecutive i, in value order across the
// lanes: p[0..8] and p[8..16], each lane one byte shuffle.
inline __m256i pairs16(const uint8_t* p) {
  const __m256i pattern = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8,  //
                                           0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8);
  return _mm256_shuffle_epi8(load16x2(p, p + 8), pattern);
}

// The weight pairs (32 - fact, fact) of eight rows, fact = ((first_row + j) angle) & 31
// for row j, as 16-bit values in both lanes.
inline __m256i weights_of_rows(int angle, int first_row) {
  const __m128i rows = _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(int16_t(first_row)));
  const __m128i fact = _mm_and_si128(_mm_mullo_epi16(_mm_set1_epi16(int16_t(angle)), rows), _mm_set1_epi16(31));
  return _mm256_broadcastsi128_si256(_mm_or_si128(_mm_slli_epi16(fact, 8), _mm_sub_epi16(_mm_set1_epi16(32), fact)));
}

// Row j's pair of the eight in every 16-bit element.
inline __m256i weights_of_row(__m256i rows, int j) {
  return _mm256_shuffle_epi8(rows, _mm256_set1_epi16(int16_t(((2 * j + 1) << 8) | (2 * j))));
}

// Rows j and j + 1 of a 16 x 16 block.
inline void two_rows16(uint8_t* out, ptrdiff_t pitch, const uint8_t* p0, __m256i w0, const uint8_t* p1, __m256i w1) {
  const __m256i v0 = interpolate(pairs16(p0), w0);
  const __m256i v1 = interpolate(pairs16(p1), w1);
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), _MM_SHUFFLE(3, 1, 2, 0));
  store16(out, _mm256_castsi256_si128(packed));
  store16(out + pitch, _mm256_extracti128_si256(packed, 1));
}

inline void row32(uint8_t* out, const uint8_t* p, __m256i w) {
  const __m256i v0 = interpolate(pairs16(p), w), v1 = interpolate(pairs16(p + 16), w);
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), _MM_SHUFFLE(3, 1, 2, 0));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
}

// dst[i][j] = block[j][i] for an N x N block of pitch N, in 8 x 8 tiles.
template <int N>
void transpose_into(uint8_t* dst, ptrdiff_t stride, const uint8_t* block) {
  for (int ty = 0; ty < N; ty += 8)
    for (int tx = 0; tx < N; tx += 8) {
      const uint8_t* s = block + ty * N + tx;
      __m128i r[8];
      for (int k = 0; k < 8; ++k) r[k] = load8(s + k * N);
      const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
      const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
      const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
      const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
      const __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                            _mm_unpackhi_epi32(b1, b3)};
      uint8_t* d = dst + tx * stride + ty;
      for (int k = 0; k < 4; ++k) {
        store8(d + (2 * k) * stride, c[k]);
        store8(d + (2 * k + 1) * stride, _mm_unpackhi_epi64(c[k], c[k]));
      }
    }
}

uint8_t clip_pixel(int v) { return uint8_t(std::min(std::max(v, 0), 255)); }

// The compiler may end a kernel with a tail call of the scalar edge filter and
// no vzeroupper, leaving the upper register halves dirty: every SSE kernel run
// after it would then pay for the AVX-to-SSE transition.
inline void leave_avx_state() { _mm256_zeroupper(); }

// The edge filters of modes 10 and 26 (luma, N < 32), over the predicted block.
void filter_edge(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int N, int mode, int cIdx) {
  if (cIdx != 0 || N >= 32) return;
  if (mode == INTRA_ANGULAR26)
    for (int y = 0; y < N; y++) dst[y * stride] = clip_pixel(ref[1] + ((ref[-1 - y] - ref[0]) >> 1));
  else if (mode == INTRA_ANGULAR10)
    for (int x = 0; x < N; x++) dst[x] = clip_pixel(ref[-1] + ((ref[1 + x] - ref[0]) >> 1));
}

// The projected line entries of a 16 x 16 block, line[-16..-1], from 16
// samples of the other side.
constexpr projection_table kProjection16 = make_projection_table(16, -16, 16);

// 8 x 8 blocks from registers alone: per two rows one byte shuffle of the
// line window into (a, b) pairs and one pmaddubsw, in the order of the output
// for every mode.
void angular8(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx) {
  const __m256i window = _mm256_broadcastsi128_si256(line_window8(ref, mode));
  const angular_shuffles<8>& t = kAngular8.mode[mode];
  __m256i rows[4];  // rows 0 | 2, 1 | 3, 4 | 6 and 5 | 7 as 16-bit values
#pragma GCC unroll 4
  for (int e = 0; e < 4; e++)
    rows[e] = _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(window, load32(t.pairs[e])), load32(t.weights[e])),
                                  _mm256_set1_epi16(1 << 10));
  __m256i upper = _mm256_packus_epi16(rows[0], rows[1]);  // rows 0 1 | 2 3
  __m256i lower = _mm256_packus_epi16(rows[2], rows[3]);  // rows 4 5 | 6 7
  if (cIdx == 0 && (mode == INTRA_ANGULAR10 || mode == INTRA_ANGULAR26)) {
    const __m128i edge = edge_samples(ref, mode);
    if (mode == INTRA_ANGULAR10) {
      upper = _mm256_blend_epi32(upper, _mm256_castsi128_si256(edge), 0x03);
    } else {
      const __m256i edges = _mm256_broadcastsi128_si256(edge);
      const __m256i first_bytes = _mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0,  //
                                                   -1, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0);
      // Edge sample y to byte 0 of row y; the blend takes no other byte.
      const __m256i spread_upper = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,  //
                                                    2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0);
      const __m256i spread_lower = _mm256_add_epi8(spread_upper, _mm256_set1_epi8(4));
      upper = _mm256_blendv_epi8(upper, _mm256_shuffle_epi8(edges, spread_upper), first_bytes);
      lower = _mm256_blendv_epi8(lower, _mm256_shuffle_epi8(edges, spread_lower), first_bytes);
    }
  }
  if (stride == 8) {
    store32(dst, upper);
    store32(dst + 32, lower);
  } else {
    const __m128i quarters[4] = {_mm256_castsi256_si128(upper), _mm256_extracti128_si256(upper, 1),
                                 _mm256_castsi256_si128(lower), _mm256_extracti128_si256(lower, 1)};
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
      store8(dst + 2 * k * stride, quarters[k]);
      store8_high(dst + (2 * k + 1) * stride, quarters[k]);
    }
  }
  leave_avx_state();
}

template <int N>
void angular(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx) {
  const bool vertical = mode >= 18;
  const int angle = intra_pred_angle[mode];

  // line[-N..2N] as in 8.4.4.2.6, then zeros for the loads past it.
  alignas(32) uint8_t line_buffer[N + 2 * N + 1 + 48];
  uint8_t* const line = line_buffer + N;
  // All 2N + 1 entries from the first side, whatever the angle reads of them.
  for (int i = 0; i < 2 * N; i += 16) store16(line + i, vertical ? load16(ref + i) : reversed16(ref - i - 15));
  line[2 * N] = ref[vertical ? 2 * N : -2 * N];
  store32(line + 2 * N + 1, _mm256_setzero_si256());
  if constexpr (N == 16) {
    if (angle < 0) {
      const __m128i side = load16(vertical ? ref - 16 : ref + 1);
      store16(line - 16, _mm_shuffle_epi8(side, load16(kProjection16.index[mode - 11])));
    }
  } else if (angle < 0) {
    const int last = (N * angle) >> 5;
    if (last < -1) {
      const int dir = vertical ? 1 : -1;
      const int inv_angle = intra_inv_angle[mode - 11];
      for (int i = last; i <= -1; i++) line[i] = ref[-dir * ((i * inv_angle + 128) >> 8)];
    }
  }

  alignas(32) uint8_t columns[N * N];
  uint8_t* const out = vertical ? dst : columns;
  const ptrdiff_t pitch = vertical ? stride : N;
  if constexpr (N == 16) {
    const __m256i upper_weights = weights_of_rows(angle, 1), lower_weights = weights_of_rows(angle, 9);
    // Unrolled, so the row selections are constants.
#pragma GCC unroll 8
    for (int j = 0; j < N; j += 2) {
      const __m256i rows = j < 8 ? upper_weights : lower_weights;
      two_rows16(out + j * pitch, pitch, line + (((j + 1) * angle) >> 5) + 1, weights_of_row(rows, j & 7),
                 line + (((j + 2) * angle) >> 5) + 1, weights_of_row(rows, (j + 1) & 7));
    }
  } else {
    for (int group = 0; group < N; group += 8) {
      const __m256i rows = weights_of_rows(angle, group + 1);
#pragma GCC unroll 8
      for (int r = 0; r < 8; r++)
        row32(out + (group + r) * pitch, line + (((group + r + 1) * angle) >> 5) + 1, weights_of_row(rows, r));
    }
  }
  if (!vertical) transpose_into<N>(dst, stride, columns);
  leave_avx_state();
  filter_edge(dst, stride, ref, N, mode, cIdx);
}

}  // namespace

void dsp_install_avx2_intra(dsp_function_table* table) {
  table->intra_angular[1] = angular8;
  table->intra_angular[2] = angular<16>;
  table->intra_angular[3] = angular<32>;
}

}  // namespace vorlan::hevc
