// AVX2 sums of transformed differences for 16x16 and 32x32 (slots 112, 113);
// the smaller sizes keep their SSE4.1 kernels. 16x16: the scheme of
// satd_sse41.cc with two horizontally adjacent 8x8 tiles in the lanes of each
// register: the in-lane unpacks transpose both at once, and the horizontal
// stage between the two tiles of a register runs across its lanes. 32x32: the
// block does not fit in the registers, so it goes through a stack copy row
// group by row group instead, and no transposition is needed (below).
#include <immintrin.h>

#include <initializer_list>

#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/avx2_transpose.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

inline void butterfly(__m256i& u, __m256i& w) {
  const __m256i sum = _mm256_add_epi16(u, w);
  w = _mm256_sub_epi16(u, w);
  u = sum;
}

// The same stage of two tile pairs, between their registers.
inline void butterflies(__m256i* u, __m256i* w) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) butterfly(u[i], w[i]);
}

// The stage of stride S between the registers of a tile pair.
template <int S>
inline void stage(__m256i* r) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i)
    if (!(i & S)) butterfly(r[i], r[i + S]);
}

// (u | w) to (u + w | u - w), u and w the two lanes.
inline __m256i lane_butterfly(__m256i v) {
  const __m256i lane_signs = _mm256_setr_epi16(1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm256_add_epi16(_mm256_sign_epi16(v, lane_signs), _mm256_permute2x128_si256(v, v, 0x01));
}

// The magnitudes of sixteen 16-bit values, added in pairs into 32 bits: each
// value times its sign (-1 or 1), so -32768 counts as 32768.
inline __m256i magnitudes(__m256i v) {
  return _mm256_madd_epi16(v, _mm256_or_si256(_mm256_srai_epi16(v, 15), _mm256_set1_epi16(1)));
}

inline uint32_t horizontal_sum(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

inline __m256i residual_row(const uint8_t* a, const uint8_t* b) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(load16(a)), _mm256_cvtepu8_epi16(load16(b)));
}

uint32_t satd16(const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
  constexpr int N = 16;
  constexpr int T = N / 8;   // tiles along a side
  constexpr int P = N / 16;  // tile pairs along a row
  // pair[ty * P + px][i]: row 8 ty + i, columns 16 px .. 16 px + 15.
  __m256i pair[T * P][8];
  for (int ty = 0; ty < T; ++ty)
    for (int px = 0; px < P; ++px) {
      __m256i* const r = pair[ty * P + px];
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        const int y = 8 * ty + i;
        r[i] = residual_row(a + y * stride_a + 16 * px, b + y * stride_b + 16 * px);
      }
      stage<4>(r);
      stage<2>(r);
      stage<1>(r);
    }
  // Vertical stages between tile pairs; horizontal ones between transposed
  // tile pairs, then between the tiles of each pair.
  for (int s = T / 2; s >= 1; s /= 2)
    for (int ty = 0; ty < T; ++ty)
      if (!(ty & s))
        for (int px = 0; px < P; ++px) butterflies(pair[ty * P + px], pair[(ty + s) * P + px]);
  for (auto& t : pair) transpose_8x8_lanes(t);
  for (int s = P / 2; s >= 1; s /= 2)
    for (int px = 0; px < P; ++px)
      if (!(px & s))
        for (int ty = 0; ty < T; ++ty) butterflies(pair[ty * P + px], pair[ty * P + px + s]);
  __m256i sum = _mm256_setzero_si256();
  for (__m256i* r : pair) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) r[i] = lane_butterfly(r[i]);
    stage<4>(r);
    stage<2>(r);
#pragma GCC unroll 4
    for (int j = 0; j < 8; j += 2)
      sum = _mm256_add_epi32(sum, _mm256_add_epi32(magnitudes(_mm256_adds_epi16(r[j], r[j + 1])),
                                                   magnitudes(_mm256_subs_epi16(r[j], r[j + 1]))));
  }
  return horizontal_sum(sum);
}

// The ten stages of the 32x32 transform commute, and after any seven of them
// the coefficients of 8-bit residuals are within 128 x 255, so the five
// vertical stages and the horizontal ones of strides 16 and 8 run in 16 bits;
// those of strides 4, 2 and 1, inside each group of eight columns, run in 32
// bits on the pair sums and differences of madd and then on pairs of elements.

// (u0 + u1, u2 + u3, w0 + w1, w2 + w3) and (u0 - u1, u2 - u3, w0 - w1, w2 - w3)
// in each lane, of 32-bit elements: what horizontal adds and subtractions
// give, from two single-operation shuffles instead of their slower sequences.
inline void pair_stage(__m256i& u, __m256i& w) {
  const __m256 fu = _mm256_castsi256_ps(u), fw = _mm256_castsi256_ps(w);
  const __m256i evens = _mm256_castps_si256(_mm256_shuffle_ps(fu, fw, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i odds = _mm256_castps_si256(_mm256_shuffle_ps(fu, fw, _MM_SHUFFLE(3, 1, 3, 1)));
  u = _mm256_add_epi32(evens, odds);
  w = _mm256_sub_epi32(evens, odds);
}

// The three stages inside each group of eight columns of a row whose other
// stages are done, saturated to 16 bits: their magnitudes, in pairs.
inline __m256i row_group_magnitudes(__m256i v) {
  __m256i sums = _mm256_madd_epi16(v, _mm256_set1_epi16(1));
  __m256i differences = _mm256_madd_epi16(v, _mm256_set1_epi32(static_cast<int>(0xffff0001u)));  // (1, -1)
  pair_stage(sums, differences);
  pair_stage(sums, differences);
  return magnitudes(_mm256_packs_epi32(sums, differences));
}

// Rows y, y + 8, y + 16 and y + 24 of a 16-column strip through the vertical
// stages of strides 16 and 8.
inline void vertical_stages_16_8(__m256i* r) {
  butterfly(r[0], r[2]);
  butterfly(r[1], r[3]);
  butterfly(r[0], r[1]);
  butterfly(r[2], r[3]);
}

uint32_t satd32(const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
  // t[y][h]: row y, columns 16 h .. 16 h + 15, after the vertical stages of strides 16 and 8.
  __m256i t[32][2];
  for (int h = 0; h < 2; ++h)
    for (int y = 0; y < 8; ++y) {
      __m256i r[4];
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        const int row = y + 8 * k;
        r[k] = residual_row(a + row * stride_a + 16 * h, b + row * stride_b + 16 * h);
      }
      vertical_stages_16_8(r);
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) t[y + 8 * k][h] = r[k];
    }
  __m256i sum = _mm256_setzero_si256();
  for (int group = 0; group < 32; group += 8) {
    __m256i left[8], right[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      left[i] = t[group + i][0];
      right[i] = t[group + i][1];
    }
    for (__m256i* r : {left, right}) {
      stage<4>(r);
      stage<2>(r);
      stage<1>(r);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      butterfly(left[i], right[i]);
      sum = _mm256_add_epi32(sum, row_group_magnitudes(lane_butterfly(left[i])));
      sum = _mm256_add_epi32(sum, row_group_magnitudes(lane_butterfly(right[i])));
    }
  }
  return horizontal_sum(sum);
}

}  // namespace

void dsp_install_avx2_satd(dsp_function_table* table) {
  table->satd[2] = satd16;
  table->satd[3] = satd32;
}

}  // namespace vorlan::hevc
