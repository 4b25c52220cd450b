// SSE4.1 Hadamard transforms (slots 36..39): the Sylvester-ordered transform of
// the portable kernels in exact 32-bit arithmetic, so any order of the
// butterflies gives the same values; packssdw does the final saturation.
// 8x8 and larger, rows: stages between registers, then the last two inside
// each register; columns: every stage between whole rows. 4x4 below.
#include <smmintrin.h>

#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

// [a0 a1 a2 a3] -> [a0 + a2, a1 + a3, a0 - a2, a1 - a3], then pairs the same way.
inline __m128i butterflies_in_register(__m128i v) {
  const __m128i half_signs = _mm_setr_epi32(1, 1, -1, -1);
  v = _mm_add_epi32(_mm_unpacklo_epi64(v, v), _mm_sign_epi32(_mm_unpackhi_epi64(v, v), half_signs));
  const __m128i pair_signs = _mm_setr_epi32(1, -1, 1, -1);
  return _mm_add_epi32(_mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 0, 0)),
                       _mm_sign_epi32(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 1, 1)), pair_signs));
}

// 4x4: pmaddwd with (1, 1) and (1, -1) forms the first stage of every row
// exactly from the 16-bit input, leaving each row as (s01, d01, s23, d23);
// the second stage follows inside each row, then the columns between rows.
void hadamard4(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  const __m128i rows01 = _mm_unpacklo_epi64(load8(in), load8(in + in_stride));
  const __m128i rows23 = _mm_unpacklo_epi64(load8(in + 2 * in_stride), load8(in + 3 * in_stride));
  const __m128i ones = _mm_set1_epi16(1), alternating = _mm_set1_epi32(static_cast<int32_t>(0xffff0001u));
  const __m128i s01 = _mm_madd_epi16(rows01, ones), d01 = _mm_madd_epi16(rows01, alternating);
  const __m128i s23 = _mm_madd_epi16(rows23, ones), d23 = _mm_madd_epi16(rows23, alternating);
  __m128i r[4] = {_mm_unpacklo_epi32(s01, d01), _mm_unpackhi_epi32(s01, d01), _mm_unpacklo_epi32(s23, d23),
                  _mm_unpackhi_epi32(s23, d23)};
  const __m128i half_signs = _mm_setr_epi32(1, 1, -1, -1);
  for (__m128i& v : r) v = _mm_add_epi32(_mm_unpacklo_epi64(v, v), _mm_sign_epi32(_mm_unpackhi_epi64(v, v), half_signs));
  const __m128i a0 = _mm_add_epi32(r[0], r[2]), a2 = _mm_sub_epi32(r[0], r[2]);
  const __m128i a1 = _mm_add_epi32(r[1], r[3]), a3 = _mm_sub_epi32(r[1], r[3]);
  store16(out, _mm_packs_epi32(_mm_add_epi32(a0, a1), _mm_sub_epi32(a0, a1)));
  store16(out + 8, _mm_packs_epi32(_mm_add_epi32(a2, a3), _mm_sub_epi32(a2, a3)));
}

template <int N>
void hadamard(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  constexpr int R = N / 4;  // registers per row
  __m128i t[N][R];
  for (int y = 0; y < N; ++y) {
    __m128i* row = t[y];
    for (int r = 0; r < R; ++r) row[r] = _mm_cvtepi16_epi32(load8(in + y * in_stride + 4 * r));
    for (int s = R / 2; s >= 1; s /= 2)
      for (int g = 0; g < R; g += 2 * s)
        for (int i = g; i < g + s; ++i) {
          const __m128i u = row[i], w = row[i + s];
          row[i] = _mm_add_epi32(u, w);
          row[i + s] = _mm_sub_epi32(u, w);
        }
    for (int r = 0; r < R; ++r) row[r] = butterflies_in_register(row[r]);
  }
  for (int s = N / 2; s >= 1; s /= 2)
    for (int g = 0; g < N; g += 2 * s)
      for (int i = g; i < g + s; ++i)
        for (int r = 0; r < R; ++r) {
          const __m128i u = t[i][r], w = t[i + s][r];
          t[i][r] = _mm_add_epi32(u, w);
          t[i + s][r] = _mm_sub_epi32(u, w);
        }
  for (int y = 0; y < N; ++y) {
    for (int r = 0; r < R; r += 2) store16(out + y * N + 4 * r, _mm_packs_epi32(t[y][r], t[y][r + 1]));
  }
}

}  // namespace

void dsp_install_sse41_hadamard(dsp_function_table* table) {
  table->hadamard[0] = hadamard4;
  table->hadamard[1] = hadamard<8>;
  table->hadamard[2] = hadamard<16>;
  table->hadamard[3] = hadamard<32>;
}

}  // namespace vorlan::hevc
