// Loads and stores of 2, 4, 8 and 16 bytes at any address: picture planes that
// come through allocation hooks carry no alignment promise, and narrow accesses
// keep every kernel inside the bytes it is allowed to touch. Internal linkage:
// the SSE4.1 and the AVX2 translation units (built with -mavx2) both include
// this, and a shared inline copy could end up VEX-encoded in SSE4.1 code.
#ifndef VORLAN_HEVC_X86_SSE41_MEMORY_H
#define VORLAN_HEVC_X86_SSE41_MEMORY_H

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorlan::hevc {

namespace {

inline __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void store8(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }

inline __m128i load4(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void store4(void* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}

inline __m128i load2(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return _mm_cvtsi32_si128(v);
}
inline void store2(void* p, __m128i v) {
  const uint16_t x = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
  std::memcpy(p, &x, 2);
}

// A 4x4 block of bytes held row after row in one register; packed rows
// (stride 4) take one store.
inline void store_block4x4(uint8_t* dst, ptrdiff_t stride, __m128i block) {
  if (stride == 4) {
    store16(dst, block);
    return;
  }
  store4(dst, block);
  store4(dst + stride, _mm_srli_si128(block, 4));
  store4(dst + 2 * stride, _mm_srli_si128(block, 8));
  store4(dst + 3 * stride, _mm_srli_si128(block, 12));
}

}  // namespace

}  // namespace vorlan::hevc

#endif
