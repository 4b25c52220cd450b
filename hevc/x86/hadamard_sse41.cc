// SSE4.1 Hadamard transforms (slots 36..39): the Sylvester-ordered transform of
// the portable kernels in exact 32-bit arithmetic, so any order of the
// butterflies gives the same values; packssdw does the final saturation.
// Rows: stages between registers, then the last two inside each register;
// columns: every stage between whole rows.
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
    if constexpr (N == 4) {
      store8(out + 4 * y, _mm_packs_epi32(t[y][0], t[y][0]));
    } else {
      for (int r = 0; r < R; r += 2) store16(out + y * N + 4 * r, _mm_packs_epi32(t[y][r], t[y][r + 1]));
    }
  }
}

}  // namespace

void dsp_install_sse41_hadamard(dsp_function_table* table) {
  table->hadamard[0] = hadamard<4>;
  table->hadamard[1] = hadamard<8>;
  table->hadamard[2] = hadamard<16>;
  table->hadamard[3] = hadamard<32>;
}

}  // namespace vorlan::hevc
