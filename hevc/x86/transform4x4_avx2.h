// Both passes of a 4x4 transform with the whole block in one register, for
// the AVX2 forward and inverse kernels. Internal linkage: only AVX2
// translation units (built with -mavx2) include this.
#ifndef VORLAN_HEVC_X86_TRANSFORM4X4_AVX2_H
#define VORLAN_HEVC_X86_TRANSFORM4X4_AVX2_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorlan::hevc {

namespace {

// Four rows of four bytes gathered into one register and spread back, rows
// inserted or extracted in place (one instruction each, where unpacks or
// shifts take two). The gather inserts into two registers, so that no row
// waits for more than one other. Rows 2 and 3 from their own pointer, which
// spares the compiler's detour over row 3.
inline int32_t read4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline __m128i load_rows4x4(const uint8_t* p, ptrdiff_t stride) {
  const uint8_t* lower = p + 2 * stride;
  const __m128i rows01 = _mm_insert_epi32(_mm_cvtsi32_si128(read4(p)), read4(p + stride), 1);
  const __m128i rows23 = _mm_insert_epi32(_mm_cvtsi32_si128(read4(lower)), read4(lower + stride), 1);
  return _mm_unpacklo_epi64(rows01, rows23);
}
inline void store_rows4x4(uint8_t* p, ptrdiff_t stride, __m128i rows) {
  uint8_t* lower = p + 2 * stride;
  const int32_t r[4] = {_mm_cvtsi128_si32(rows), _mm_extract_epi32(rows, 1), _mm_extract_epi32(rows, 2),
                        _mm_extract_epi32(rows, 3)};
  std::memcpy(p, &r[0], 4);
  std::memcpy(p + stride, &r[1], 4);
  std::memcpy(lower, &r[2], 4);
  std::memcpy(lower + stride, &r[3], 4);
}

// out = sat16((A x (sat16((A x in + R1) >> S1)) x A^T + R2) >> S2) with
// a[k][p] the pair (A[k][2p], A[k][2p + 1]) as the 32-bit operand of pmaddwd,
// rows01 the rows 0 and 1 of `in` interleaved (punpcklwd), rows23 rows 2 and 3;
// the result is the 4 x 4 block row after row. All sums are exact 32-bit.
// First pass: the pairs of rows in both lanes, two output rows a register,
// which packssdw leaves as rows 0, 2 | 1, 3. Second pass: the same pairs of
// row 0 | 1 and of row 2 | 3 spread over each lane, the four outputs in every lane.
// pairs01 and pairs23 are rows01 and rows23 in both lanes.
template <int S1, int S2>
inline __m256i transform4x4_pairs(const int32_t (&a)[4][2], __m256i pairs01, __m256i pairs23) {
  const __m256i round1 = _mm256_set1_epi32(1 << (S1 - 1));
  __m256i t[2];
  for (int k = 0; k < 4; k += 2) {
    const __m256i c01 =
        _mm256_setr_epi32(a[k][0], a[k][0], a[k][0], a[k][0], a[k + 1][0], a[k + 1][0], a[k + 1][0], a[k + 1][0]);
    const __m256i c23 =
        _mm256_setr_epi32(a[k][1], a[k][1], a[k][1], a[k][1], a[k + 1][1], a[k + 1][1], a[k + 1][1], a[k + 1][1]);
    t[k / 2] = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs01, c01), _mm256_madd_epi16(pairs23, c23)), round1),
        S1);
  }
  const __m256i packed = _mm256_packs_epi32(t[0], t[1]);
  const __m256i c01 = _mm256_setr_epi32(a[0][0], a[1][0], a[2][0], a[3][0], a[0][0], a[1][0], a[2][0], a[3][0]);
  const __m256i c23 = _mm256_setr_epi32(a[0][1], a[1][1], a[2][1], a[3][1], a[0][1], a[1][1], a[2][1], a[3][1]);
  const __m256i round2 = _mm256_set1_epi32(1 << (S2 - 1));
  const __m256i rows_01 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(packed, 0x00), c01),
                                           _mm256_madd_epi16(_mm256_shuffle_epi32(packed, 0x55), c23));
  const __m256i rows_23 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(packed, 0xaa), c01),
                                           _mm256_madd_epi16(_mm256_shuffle_epi32(packed, 0xff), c23));
  // packssdw leaves rows 0, 2 | 1, 3.
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(rows_01, round2), S2),
                                                     _mm256_srai_epi32(_mm256_add_epi32(rows_23, round2), S2)),
                                  _MM_SHUFFLE(3, 1, 2, 0));
}

template <int S1, int S2>
inline __m256i transform4x4(const int32_t (&a)[4][2], __m128i rows01, __m128i rows23) {
  return transform4x4_pairs<S1, S2>(a, _mm256_inserti128_si256(_mm256_castsi128_si256(rows01), rows01, 1),
                                    _mm256_inserti128_si256(_mm256_castsi128_si256(rows23), rows23, 1));
}

// The same from the block in one register, row after row: a byte shuffle
// interleaves rows 0, 1 in the low lane and 2, 3 in the high one, and two
// lane copies give the pairs.
template <int S1, int S2>
inline __m256i transform4x4(const int32_t (&a)[4][2], __m256i rows) {
  const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                              0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i pairs = _mm256_shuffle_epi8(rows, interleave);
  return transform4x4_pairs<S1, S2>(a, _mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(1, 0, 1, 0)),
                                    _mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(3, 2, 3, 2)));
}

}  // namespace

}  // namespace vorlan::hevc

#endif
