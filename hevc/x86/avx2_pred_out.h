// Where the AVX2 interpolation kernels put their filtered values: as 16-bit
// predictions, averaged with the list-0 prediction into the picture, or rounded
// into it; and the integer-position copy into any of them. Internal linkage, as
// in avx2_common.h: only AVX2 translation units include this.
#ifndef VORLAN_HEVC_X86_AVX2_PRED_OUT_H
#define VORLAN_HEVC_X86_AVX2_PRED_OUT_H

#include <cstddef>

#include "hevc/x86/avx2_common.h"

namespace vorlan::hevc {

namespace {

// Each puts 16, 8 or 4 values of row y from column x on; always inlined, so
// that the kernels' rows stay in registers however large their file grows.
struct words_out {
  int16_t* dst;
  ptrdiff_t stride;
  [[gnu::always_inline]] void put16(int y, int x, __m256i v) const {
    store32(dst + y * stride + x, v);
  }
  [[gnu::always_inline]] void put8(int y, int x, __m128i v) const {
    store16(dst + y * stride + x, v);
  }
  [[gnu::always_inline]] void put4(int y, int x, __m128i v) const {
    store8(dst + y * stride + x, v);
  }
};

// (a + b + 64) >> 7 with two saturating adds, exact once packed to 0..255 (see
// the SSE4.1 bi-prediction kernel).
inline __m128i bi8(__m128i a, __m128i b) {
  return _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(a, b), _mm_set1_epi16(64)), 7);
}
inline __m256i bi8(__m256i a, __m256i b) {
  return _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(a, b), _mm256_set1_epi16(64)), 7);
}

struct bi_out {
  uint8_t* dst;
  ptrdiff_t stride;
  const int16_t* pred0;
  ptrdiff_t pred0_stride;
  [[gnu::always_inline]] void put16(int y, int x, __m256i v) const {
    const __m256i r = bi8(load32(pred0 + y * pred0_stride + x), v);
    store16(dst + y * stride + x,
            _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
  }
  [[gnu::always_inline]] void put8(int y, int x, __m128i v) const {
    const __m128i r = bi8(load16(pred0 + y * pred0_stride + x), v);
    store8(dst + y * stride + x, _mm_packus_epi16(r, r));
  }
  [[gnu::always_inline]] void put4(int y, int x, __m128i v) const {
    const __m128i r = bi8(load8(pred0 + y * pred0_stride + x), v);
    store4(dst + y * stride + x, _mm_packus_epi16(r, r));
  }
};

// (v + 32) >> 6 with a saturating add, exact once packed to 0..255 (see the
// SSE4.1 uni-prediction kernel).
inline __m128i uni8(__m128i v) { return _mm_srai_epi16(_mm_adds_epi16(v, _mm_set1_epi16(32)), 6); }
inline __m256i uni8(__m256i v) {
  return _mm256_srai_epi16(_mm256_adds_epi16(v, _mm256_set1_epi16(32)), 6);
}

struct uni_out {
  uint8_t* dst;
  ptrdiff_t stride;
  [[gnu::always_inline]] void put16(int y, int x, __m256i v) const {
    const __m256i r = uni8(v);
    store16(dst + y * stride + x,
            _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
  }
  [[gnu::always_inline]] void put8(int y, int x, __m128i v) const {
    const __m128i r = uni8(v);
    store8(dst + y * stride + x, _mm_packus_epi16(r, r));
  }
  [[gnu::always_inline]] void put4(int y, int x, __m128i v) const {
    const __m128i r = uni8(v);
    store4(dst + y * stride + x, _mm_packus_epi16(r, r));
  }
};

// An integer-position block as the filters' 16-bit values (samples << 6),
// width a multiple of 4.
template <typename Out>
void copy_block(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int width, int height) {
  for (int y = 0; y < height; ++y, src += src_stride) {
    int x = 0;
    for (; x + 16 <= width; x += 16)
      out.put16(y, x, _mm256_slli_epi16(_mm256_cvtepu8_epi16(load16(src + x)), 6));
    if (x + 8 <= width) {
      out.put8(y, x, _mm_slli_epi16(_mm_cvtepu8_epi16(load8(src + x)), 6));
      x += 8;
    }
    if (x < width) out.put4(y, x, _mm_slli_epi16(_mm_cvtepu8_epi16(load4(src + x)), 6));
  }
}

}  // namespace

}  // namespace vorlan::hevc

#endif
