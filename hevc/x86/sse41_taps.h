// Filter taps laid out for the multiply-add instructions.
#ifndef VORLAN_HEVC_X86_SSE41_TAPS_H
#define VORLAN_HEVC_X86_SSE41_TAPS_H

#include <smmintrin.h>

#include <cstdint>

namespace vorlan::hevc {

// (a, b) as adjacent signed bytes in every 16-bit lane, for _mm_maddubs_epi16
// on bytewise interleaved samples.
inline __m128i byte_pair(int a, int b) {
  return _mm_set1_epi16(static_cast<int16_t>((a & 0xff) | (b * 256)));
}

// (a, b) as adjacent 16-bit values in every 32-bit lane, for _mm_madd_epi16 on
// interleaved 16-bit values.
inline __m128i word_pair(int a, int b) {
  return _mm_set1_epi32((a & 0xffff) | static_cast<int32_t>(static_cast<uint32_t>(b) << 16));
}

}  // namespace vorlan::hevc

#endif
