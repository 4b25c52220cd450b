// Loads, stores and tap layouts of the AVX2 kernels. Everything here has
// internal linkage: these translation units are built with -mavx2, and a
// shared inline copy could end up called from baseline or SSE4.1 code.
#ifndef VORLAN_HEVC_X86_AVX2_COMMON_H
#define VORLAN_HEVC_X86_AVX2_COMMON_H

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

inline __m256i load32(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
inline void store32(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// Two 16-byte loads, `lo` into the low lane and `hi` into the high lane.
inline __m256i load16x2(const void* lo, const void* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(lo)), load16(hi), 1);
}
// Two 8-byte loads, one in the low half of each lane.
inline __m256i load8x2(const void* lo, const void* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load8(lo)), load8(hi), 1);
}
// The low and the high lane stored to two places.
inline void store16x2(void* lo, void* hi, __m256i v) {
  store16(lo, _mm256_castsi256_si128(v));
  store16(hi, _mm256_extracti128_si256(v, 1));
}
inline void store8x2(void* lo, void* hi, __m256i v) {
  store8(lo, _mm256_castsi256_si128(v));
  store8(hi, _mm256_extracti128_si256(v, 1));
}

// (a, b) as adjacent signed bytes in every 16-bit lane, for _mm256_maddubs_epi16.
inline __m256i byte_pair(int a, int b) {
  return _mm256_set1_epi16(static_cast<int16_t>((a & 0xff) | (b * 256)));
}
// (a, b) as adjacent 16-bit values in every 32-bit lane, for _mm256_madd_epi16.
inline __m256i word_pair(int a, int b) {
  return _mm256_set1_epi32((a & 0xffff) | static_cast<int32_t>(static_cast<uint32_t>(b) << 16));
}

}  // namespace

}  // namespace vorlan::hevc

#endif
