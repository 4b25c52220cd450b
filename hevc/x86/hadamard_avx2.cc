// AVX2 Hadamard transforms (slots 36..39) in exact 32-bit arithmetic, so any
// order of the butterflies gives the portable values; packssdw does the final
// saturation. 8x8 and larger, eight values a register: along the rows each
// group of eight as a product with the 8x8 matrix (H of 2^m x 8 is H of 2^m
// over those products), then the stages between registers; along the columns
// every stage between whole rows. 4x4 below.
#include <immintrin.h>

#include "hevc/x86/avx2_common.h"
#include "hevc/x86/dsp_avx2.h"

namespace vorlan::hevc {

namespace {

// packssdw works within 128-bit lanes: put its four quarters back in order.
inline __m256i pack_in_order(__m256i lo, __m256i hi) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
}

// 4x4, the whole block in one register: pmaddwd with (1, 1) and (1, -1) forms
// the first stage of every row exactly from the 16-bit input, the second
// stage follows inside each row, then the two column stages between the
// registers of rows (0, 2) and (1, 3) and between their lanes.
void hadamard4(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  const __m256i v = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_unpacklo_epi64(load8(in), load8(in + in_stride))),
      _mm_unpacklo_epi64(load8(in + 2 * in_stride), load8(in + 3 * in_stride)), 1);
  const __m256i sums = _mm256_madd_epi16(v, _mm256_set1_epi16(1));          // a0 + a1, a2 + a3
  const __m256i differences = _mm256_madd_epi16(v, _mm256_set1_epi32(0xffff0001));  // a0 - a1, a2 - a3
  const __m256i half_signs = _mm256_setr_epi32(1, 1, -1, -1, 1, 1, -1, -1);
  // Rows 0 and 2, then 1 and 3, each as (s01, d01, s23, d23), to (s01 + s23, d01 + d23, s01 - s23, d01 - d23).
  __m256i rows[2] = {_mm256_unpacklo_epi32(sums, differences), _mm256_unpackhi_epi32(sums, differences)};
  for (__m256i& r : rows)
    r = _mm256_add_epi32(_mm256_unpacklo_epi64(r, r), _mm256_sign_epi32(_mm256_unpackhi_epi64(r, r), half_signs));
  const __m256i plus = _mm256_add_epi32(rows[0], rows[1]);    // rows 0 + 1 | 2 + 3
  const __m256i minus = _mm256_sub_epi32(rows[0], rows[1]);   // rows 0 - 1 | 2 - 3
  const __m256i first = _mm256_permute2x128_si256(plus, minus, 0x20);
  const __m256i second = _mm256_permute2x128_si256(plus, minus, 0x31);
  // Output rows 0 | 1 and 2 | 3; packssdw leaves rows 0, 2 | 1, 3.
  store32(out, _mm256_permute4x64_epi64(
                   _mm256_packs_epi32(_mm256_add_epi32(first, second), _mm256_sub_epi32(first, second)),
                   _MM_SHUFFLE(3, 1, 2, 0)));
}

// H[k][n] = (-1)^popcount(k & n); the pair (H[k][2p], H[k][2p + 1]) as the
// 32-bit operand of pmaddwd.
constexpr int32_t sign_pair(int k, int p) {
  const int lo = __builtin_popcount(k & (2 * p)) & 1 ? 0xffff : 1;
  const int hi = __builtin_popcount(k & (2 * p + 1)) & 1 ? -1 : 1;
  return static_cast<int32_t>(static_cast<uint32_t>(hi) << 16 | static_cast<uint32_t>(lo));
}

template <int p>
inline __m256i sign_pairs() {
  return _mm256_setr_epi32(sign_pair(0, p), sign_pair(1, p), sign_pair(2, p), sign_pair(3, p), sign_pair(4, p),
                           sign_pair(5, p), sign_pair(6, p), sign_pair(7, p));
}

inline __m256i broadcast_pair(const int16_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm256_set1_epi32(v);
}

// Eight values of a row transformed as a product with H, the frequencies in
// the lanes and each pair of inputs in every lane (pmaddwd, exact from 16
// bits): no shuffles along the rows.
inline __m256i hadamard8_row(const int16_t* row) {
  return _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(broadcast_pair(row), sign_pairs<0>()),
                                           _mm256_madd_epi16(broadcast_pair(row + 2), sign_pairs<1>())),
                          _mm256_add_epi32(_mm256_madd_epi16(broadcast_pair(row + 4), sign_pairs<2>()),
                                           _mm256_madd_epi16(broadcast_pair(row + 6), sign_pairs<3>())));
}

template <int N>
void hadamard(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  constexpr int R = N / 8;  // registers per row
  __m256i t[N][R];
  for (int y = 0; y < N; ++y) {
    __m256i* row = t[y];
    for (int r = 0; r < R; ++r) row[r] = hadamard8_row(in + y * in_stride + 8 * r);
    for (int s = R / 2; s >= 1; s /= 2)
      for (int g = 0; g < R; g += 2 * s)
        for (int i = g; i < g + s; ++i) {
          const __m256i u = row[i], w = row[i + s];
          row[i] = _mm256_add_epi32(u, w);
          row[i + s] = _mm256_sub_epi32(u, w);
        }
  }
  for (int s = N / 2; s >= 1; s /= 2)
    for (int g = 0; g < N; g += 2 * s)
      for (int i = g; i < g + s; ++i)
        for (int r = 0; r < R; ++r) {
          const __m256i u = t[i][r], w = t[i + s][r];
          t[i][r] = _mm256_add_epi32(u, w);
          t[i + s][r] = _mm256_sub_epi32(u, w);
        }
  if constexpr (N == 8) {
    for (int y = 0; y < 8; y += 2) store32(out + 8 * y, pack_in_order(t[y][0], t[y + 1][0]));
  } else {
    for (int y = 0; y < N; ++y)
      for (int r = 0; r < R; r += 2) store32(out + y * N + 8 * r, pack_in_order(t[y][r], t[y][r + 1]));
  }
}

}  // namespace

void dsp_install_avx2_hadamard(dsp_function_table* table) {
  table->hadamard[0] = hadamard4;
  table->hadamard[1] = hadamard<8>;
  table->hadamard[2] = hadamard<16>;
  table->hadamard[3] = hadamard<32>;
}

}  // namespace vorlan::hevc
