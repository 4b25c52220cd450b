// SSE4.1 sums of transformed differences (slots 110..113): residual, Hadamard
// transform and sum of magnitudes without storing either block. The butterfly
// stages of the transform commute in exact arithmetic and the sum does not
// depend on the order of the coefficients, so the stages run in the order
// that suits the registers: 8x8 tiles of 16-bit values, a register per row,
// every vertical stage between registers, then the tiles transposed so that
// the horizontal ones are between registers too. A residual of 8-bit samples
// doubles at most per stage from 255, so seven stages stay exact in 16 bits;
// the eighth (16x16) saturates as the hadamard slots' output does, and 32x32
// takes its last three in 32 bits.
#include <smmintrin.h>

#include <initializer_list>

#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/hadamard4_sse41.h"
#include "hevc/x86/hadamard8_sse41.h"
#include "hevc/x86/sse41_memory.h"
#include "hevc/x86/sse41_transpose.h"

namespace vorlan::hevc {

namespace {

inline void butterfly32(__m128i& u, __m128i& w) {
  const __m128i sum = _mm_add_epi32(u, w);
  w = _mm_sub_epi32(u, w);
  u = sum;
}

// The same stage of two tiles, between their registers.
inline void butterflies(__m128i* u, __m128i* w) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) butterfly(u[i], w[i]);
}

// The stage of stride S between the registers of a tile in 32 bits.
template <int S>
inline void stage32(__m128i* r) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i)
    if (!(i & S)) butterfly32(r[i], r[i + S]);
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
    } else if constexpr (N == 16) {
      stage<4>(r);
      stage<2>(r);
#pragma GCC unroll 4
      for (int j = 0; j < 8; j += 2)
        sum = _mm_add_epi32(sum, _mm_add_epi32(magnitudes(_mm_adds_epi16(r[j], r[j + 1])),
                                               magnitudes(_mm_subs_epi16(r[j], r[j + 1]))));
    } else {
      __m128i lo[8], hi[8];
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) {
        lo[j] = _mm_cvtepi16_epi32(r[j]);
        hi[j] = _mm_srai_epi32(_mm_unpackhi_epi16(r[j], r[j]), 16);
      }
      for (__m128i* v : {lo, hi}) {
        stage32<4>(v);
        stage32<2>(v);
#pragma GCC unroll 4
        for (int j = 0; j < 8; j += 2)
          sum = _mm_add_epi32(sum, magnitudes(_mm_packs_epi32(_mm_add_epi32(v[j], v[j + 1]),
                                                              _mm_sub_epi32(v[j], v[j + 1]))));
      }
    }
  }
  return horizontal_sum(sum);
}

}  // namespace

void dsp_install_sse41_satd(dsp_function_table* table) {
  table->satd[0] = satd4;
  table->satd[1] = satd<8>;
  table->satd[2] = satd<16>;
  table->satd[3] = satd<32>;
}

}  // namespace vorlan::hevc
