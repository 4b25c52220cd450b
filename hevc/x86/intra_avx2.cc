// AVX2 angular intra prediction for 8, 16 and 32 samples a row (slots 49..51),
// equal to the portable one: the SSE4.1 kernel's arithmetic, ((32 - f) a + f b
// + 16) >> 5 by pmaddubsw and a rounding multiply. An 8 x 8 block keeps the
// part of the reference line it reaches in one register and forms two rows per
// 256-bit shuffle; 16 x 16 and 32 x 32 blocks load their rows from a local
// copy of the line, 16 samples per 256-bit pmaddubsw, and predict the modes
// 2..17 in the order of the output rows too, eight columns from one load. A
// fraction of 0 weighs the next sample by 0, so copies need no branch of their
// own.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "hevc/intra_pred.h"
#include "hevc/x86/avx2_common.h"
#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/intra_projection.h"

namespace vorlan::hevc {

namespace {

// ((32 - f) a + f b + 16) >> 5 from the pairs, the rounding shift as the
// rounding high multiply by `scale` (round_shift5_scale()).
inline __m256i interpolate(__m256i pairs, __m256i w, __m256i scale) {
  return _mm256_mulhrs_epi16(_mm256_maddubs_epi16(pairs, w), scale);
}

// 1 << 10 in every 16-bit element, opaque to the compiler, which otherwise
// builds the constant anew for every multiply.
inline __m256i round_shift5_scale() {
  __m256i scale = _mm256_set1_epi16(1 << 10);
  __asm__("" : "+x"(scale));
  return scale;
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

// Two rows of 16 from their 16-bit values, one a register.
inline void store_rows16(uint8_t* out, ptrdiff_t stride, __m256i v0, __m256i v1) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), _MM_SHUFFLE(3, 1, 2, 0));
  if (stride == 16)
    store32(out, packed);
  else
    store16x2(out, out + stride, packed);
}

// A row of 32 from its 16-bit values, the left and the right half.
inline void store_row32(uint8_t* out, __m256i left, __m256i right) {
  store32(out, _mm256_permute4x64_epi64(_mm256_packus_epi16(left, right), _MM_SHUFFLE(3, 1, 2, 0)));
}

// The compiler may end a kernel with a tail call and no vzeroupper, leaving
// the upper register halves dirty: every SSE kernel run after it would then
// pay for the AVX-to-SSE transition.
inline void leave_avx_state() { _mm256_zeroupper(); }

// The edge filters of modes 10 and 26 over a predicted 16 x 16 luma block:
// clip(p[0][-1] + ((p[-1][y] - p[-1][-1]) >> 1)) down the first column for
// mode 26, the same with the sides exchanged along the first row for mode 10.
void filter_edge16(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode) {
  const bool vertical = mode == INTRA_ANGULAR26;
  const __m256i other = _mm256_cvtepu8_epi16(vertical ? reversed16(ref - 16) : load16(ref + 1));
  const __m256i step = _mm256_srai_epi16(_mm256_sub_epi16(other, _mm256_set1_epi16(ref[0])), 1);
  const __m256i v = _mm256_add_epi16(step, _mm256_set1_epi16(vertical ? ref[1] : ref[-1]));
  const __m128i edge = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  if (!vertical) {
    store16(dst, edge);
    return;
  }
  alignas(16) uint8_t column[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(column), edge);
  for (int y = 0; y < 16; y++) dst[y * stride] = column[y];
}

// Rows j and j + 1 of a vertical 16 x 16 block.
template <bool kPacked>
inline void vertical_rows_pair16(uint8_t* out, ptrdiff_t stride, const uint8_t* line, const vertical_rows16& rows,
                                 int j, __m256i scale) {
  auto row = [&](int r) {
    return interpolate(pairs16(line + rows.offset[r]), _mm256_set1_epi16(int16_t(rows.weights[r])), scale);
  };
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(row(j), row(j + 1)), _MM_SHUFFLE(3, 1, 2, 0));
  if (kPacked)
    store32(out, packed);
  else
    store16x2(out, out + stride, packed);
}

// 8 x 8 blocks from registers alone: per two rows one byte shuffle of the
// line window into (a, b) pairs and one pmaddubsw, in the order of the output
// for every mode.
void angular8(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx) {
  const __m256i window = _mm256_broadcastsi128_si256(line_window8(ref, mode));
  const angular_shuffles<8>& t = kAngular8.mode[mode];
  const __m256i scale = round_shift5_scale();
  __m256i rows[4];  // rows 0 | 2, 1 | 3, 4 | 6 and 5 | 7 as 16-bit values
#pragma GCC unroll 4
  for (int e = 0; e < 4; e++)
    rows[e] = interpolate(_mm256_shuffle_epi8(window, load32(t.pairs[e])), load32(t.weights[e]), scale);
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

  const __m256i scale = round_shift5_scale();
  if (vertical) {
    if constexpr (N == 16) {
      const vertical_rows16& rows = kVerticalRows16.mode[mode - 18];
      // Packed rows (the encoder's predictions) as one store per two rows.
      if (stride == 16) {
#pragma GCC unroll 8
        for (int j = 0; j < N; j += 2) vertical_rows_pair16<true>(dst + j * 16, 16, line, rows, j, scale);
      } else {
#pragma GCC unroll 8
        for (int j = 0; j < N; j += 2) vertical_rows_pair16<false>(dst + j * stride, stride, line, rows, j, scale);
      }
    } else {
      for (int group = 0; group < N; group += 8) {
        const __m256i rows = weights_of_rows(angle, group + 1);
#pragma GCC unroll 8
        for (int r = 0; r < 8; r++) {
          const uint8_t* p = line + (((group + r + 1) * angle) >> 5) + 1;
          const __m256i w = weights_of_row(rows, r);
          store_row32(dst + (group + r) * stride, interpolate(pairs16(p), w, scale),
                      interpolate(pairs16(p + 16), w, scale));
        }
      }
    }
  } else {
    // Row i of every group of eight columns from one load at line[first + 1 + i].
    const column_groups<N>& g = kColumnGroups<N>.mode[mode];
    if constexpr (N == 16) {
      const __m256i pairs = load16x2(g.pairs[0], g.pairs[1]), weights = load16x2(g.weights[0], g.weights[1]);
      const uint8_t* const left = line + g.first[0] + 1;
      const uint8_t* const right = line + g.first[1] + 1;
      auto row = [&](int i) {
        return interpolate(_mm256_shuffle_epi8(load16x2(left + i, right + i), pairs), weights, scale);
      };
#pragma GCC unroll 8
      for (int i = 0; i < N; i += 2) store_rows16(dst + i * stride, stride, row(i), row(i + 1));
    } else {
      const __m256i pairs01 = load16x2(g.pairs[0], g.pairs[1]), weights01 = load16x2(g.weights[0], g.weights[1]);
      const __m256i pairs23 = load16x2(g.pairs[2], g.pairs[3]), weights23 = load16x2(g.weights[2], g.weights[3]);
      const uint8_t* const p0 = line + g.first[0] + 1;
      const uint8_t* const p1 = line + g.first[1] + 1;
      const uint8_t* const p2 = line + g.first[2] + 1;
      const uint8_t* const p3 = line + g.first[3] + 1;
#pragma GCC unroll 4
      for (int i = 0; i < N; i++)
        store_row32(dst + i * stride,
                    interpolate(_mm256_shuffle_epi8(load16x2(p0 + i, p1 + i), pairs01), weights01, scale),
                    interpolate(_mm256_shuffle_epi8(load16x2(p2 + i, p3 + i), pairs23), weights23, scale));
    }
  }
  if (N == 16 && cIdx == 0 && (mode == INTRA_ANGULAR10 || mode == INTRA_ANGULAR26))
    filter_edge16(dst, stride, ref, mode);
  leave_avx_state();
}

}  // namespace

void dsp_install_avx2_intra(dsp_function_table* table) {
  table->intra_angular[1] = angular8;
  table->intra_angular[2] = angular<16>;
  table->intra_angular[3] = angular<32>;
}

}  // namespace vorlan::hevc
