// SSE4.1 sums of transformed differences (slots 110..113): residual, Hadamard
// transform and sum of magnitudes without storing either block. The butterfly
// stages of the transform commute in exact arithmetic and the sum does not
// depend on the order of the coefficients, so the stages run in the order
// that suits the registers: up to 16x16, 8x8 tiles of 16-bit values, a
// register per row, every vertical stage between registers, then the tiles
// transposed so that the horizontal ones are between registers too (32x32:
// see satd32). A residual of 8-bit samples doubles at most per stage from
// 255, so seven stages stay exact in 16 bits; the eighth (16x16) saturates as
// the hadamard slots' output does, and 32x32 takes its last three in 32 bits.
#include <smmintrin.h>

#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/hadamard4_sse41.h"
#include "hevc/x86/hadamard8_sse41.h"
#include "hevc/x86/sse41_memory.h"
#include "hevc/x86/sse41_transpose.h"

namespace vorlan::hevc {

namespace {

// The same stage of two tiles, between their registers.
inline void butterflies(__m128i* u, __m128i* w) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) butterfly(u[i], w[i]);
}

// The magnitudes of eight 16-bit values, added in pairs into 32 bits: each
// value times its sign (-1 or 1), so -32768 counts as 32768.
inline __m128i magnitudes(__m128i v) {
  return _mm_madd_epi16(v, _mm_or_si128(_mm_srai_epi16(v, 15), _mm_set1_epi16(1)));
}

inline uint32_t horizontal_sum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

inline __m128i residual_row(const uint8_t* a, const uint8_t* b) {
  return _mm_sub_epi16(_mm_cvtepu8_epi16(load8(a)), _mm_cvtepu8_epi16(load8(b)));
}

// Rows y and y + 1 of a 4-wide residual in one register.
inline __m128i residual_rows4(const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
  const __m128i pa = _mm_cvtepu8_epi16(_mm_unpacklo_epi32(load4(a), load4(a + stride_a)));
  const __m128i pb = _mm_cvtepu8_epi16(_mm_unpacklo_epi32(load4(b), load4(b + stride_b)));
  return _mm_sub_epi16(pa, pb);
}

uint32_t satd4(const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
  return hadamard4_total(hadamard4_maxima(residual_rows4(a, stride_a, b, stride_b),
                                          residual_rows4(a + 2 * stride_a, stride_a, b + 2 * stride_b, stride_b)));
}

template <int N>
uint32_t satd(const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
  static_assert(N == 8 || N == 16);
  constexpr int T = N / 8;  // tiles along a side
  // tile[ty * T + tx][i]: row 8 ty + i, columns 8 tx .. 8 tx + 7.
  __m128i tile[T * T][8];
  for (int ty = 0; ty < T; ++ty)
    for (int tx = 0; tx < T; ++tx) {
      __m128i* const r = tile[ty * T + tx];
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        const int y = 8 * ty + i;
        r[i] = residual_row(a + y * stride_a + 8 * tx, b + y * stride_b + 8 * tx);
      }
      stage<4>(r);
      stage<2>(r);
      stage<1>(r);
    }
  // Vertical stages between tiles, then horizontal ones between transposed tiles.
  for (int s = T / 2; s >= 1; s /= 2)
    for (int ty = 0; ty < T; ++ty)
      if (!(ty & s))
        for (int tx = 0; tx < T; ++tx) butterflies(tile[ty * T + tx], tile[(ty + s) * T + tx]);
  for (auto& t : tile) transpose_8x8_registers(t);
  for (int s = T / 2; s >= 1; s /= 2)
    for (int tx = 0; tx < T; ++tx)
      if (!(tx & s))
        for (int ty = 0; ty < T; ++ty) butterflies(tile[ty * T + tx], tile[ty * T + tx + s]);
  __m128i sum = _mm_setzero_si128();
  for (__m128i* r : tile) {
    if constexpr (N == 8) {
      sum = _mm_add_epi32(sum, hadamard8_last_sums(r));
    } else {
      stage<4>(r);
      stage<2>(r);
#pragma GCC unroll 4
      for (int j = 0; j < 8; j += 2)
        sum = _mm_add_epi32(sum, _mm_add_epi32(magnitudes(_mm_adds_epi16(r[j], r[j + 1])),
                                               magnitudes(_mm_subs_epi16(r[j], r[j + 1]))));
    }
  }
  return horizontal_sum(sum);
}

// The 1024 coefficients of 32x32 do not fit in the registers, so the block
// goes through a stack copy, a register per row of eight columns. The stages
// inside those eight columns are the last three: the pair sums and
// differences of madd and then of pairs of elements take them in 32 bits
// with no transposition, and the five vertical stages and the horizontal
// ones of strides 16 and 8, between registers, the seven in 16 bits.

// (u0 + u1, u2 + u3, w0 + w1, w2 + w3) and (u0 - u1, u2 - u3, w0 - w1, w2 - w3)
// of 32-bit elements: what horizontal adds and subtractions give, from two
// single-operation shuffles instead of their slower sequences.
inline void pair_stage(__m128i& u, __m128i& w) {
  const __m128 fu = _mm_castsi128_ps(u), fw = _mm_castsi128_ps(w);
  const __m128i evens = _mm_castps_si128(_mm_shuffle_ps(fu, fw, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odds = _mm_castps_si128(_mm_shuffle_ps(fu, fw, _MM_SHUFFLE(3, 1, 3, 1)));
  u = _mm_add_epi32(evens, odds);
  w = _mm_sub_epi32(evens, odds);
}

// The three stages inside the eight columns of a row register whose other
// stages are done, saturated to 16 bits: their magnitudes, in pairs.
inline __m128i row_magnitudes(__m128i v) {
  __m128i sums = _mm_madd_epi16(v, _mm_set1_epi16(1));
  __m128i differences = _mm_madd_epi16(v, _mm_set1_epi32(static_cast<int>(0xffff0001u)));  // (1, -1)
  pair_stage(sums, differences);
  pair_stage(sums, differences);
  return magnitudes(_mm_packs_epi32(sums, differences));
}

uint32_t satd32(const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
  // t[y][q]: row y, columns 8 q .. 8 q + 7, after the vertical stages.
  __m128i t[32][4];
  for (int q = 0; q < 4; ++q) {
    // Strides 16 and 8 on rows y, y + 8, y + 16 and y + 24.
    for (int y = 0; y < 8; ++y) {
      __m128i r[4];
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        const int row = y + 8 * k;
        r[k] = residual_row(a + row * stride_a + 8 * q, b + row * stride_b + 8 * q);
      }
      butterfly(r[0], r[2]);
      butterfly(r[1], r[3]);
      butterfly(r[0], r[1]);
      butterfly(r[2], r[3]);
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) t[y + 8 * k][q] = r[k];
    }
    // Strides 4, 2 and 1 inside each group of eight rows.
    for (int group = 0; group < 32; group += 8) {
      __m128i r[8];
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) r[i] = t[group + i][q];
      stage<4>(r);
      stage<2>(r);
      stage<1>(r);
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) t[group + i][q] = r[i];
    }
  }
  __m128i sum = _mm_setzero_si128();
  for (__m128i* c : t) {
    butterfly(c[0], c[2]);
    butterfly(c[1], c[3]);
    butterfly(c[0], c[1]);
    butterfly(c[2], c[3]);
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) sum = _mm_add_epi32(sum, row_magnitudes(c[q]));
  }
  return horizontal_sum(sum);
}

}  // namespace

void dsp_install_sse41_satd(dsp_function_table* table) {
  table->satd[0] = satd4;
  table->satd[1] = satd<8>;
  table->satd[2] = satd<16>;
  table->satd[3] = satd32;
}

}  // namespace vorlan::hevc
