// AVX2 prediction output (slots 0 and 1), equal to the portable kernels for
// every input: the same saturating arithmetic as the SSE4.1 kernels, 32 or 16
// samples per step; rows narrower than 16 keep the SSE4.1 kernels.
#include "hevc/x86/avx2_common.h"
#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/dsp_sse41.h"

namespace vorlan::hevc {

namespace {

// The saturating add of the rounding offset only clips inputs above 32735,
// which give 255 either way.
inline __m256i uni8(__m256i a) {
  return _mm256_srai_epi16(_mm256_adds_epi16(a, _mm256_set1_epi16(32)), 6);
}

// (a + b + 64) >> 7 with two saturating adds, exact once packed to 0..255 (see
// the SSE4.1 kernel).
inline __m256i bi8(__m256i a, __m256i b) {
  return _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(a, b), _mm256_set1_epi16(64)), 7);
}

// 32 results, packed across the lanes back into sample order.
inline void store_packed32(uint8_t* dst, __m256i a, __m256i b) {
  store32(dst, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8));
}
inline void store_packed16(uint8_t* dst, __m256i a) {
  store16(dst, _mm_packus_epi16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)));
}

void put_pred_uni(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src, ptrdiff_t src_stride,
                  int width, int height) {
  if (width % 16) {
    sse41_put_pred_uni(dst, dst_stride, src, src_stride, width, height);
    return;
  }
  for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride) {
    int x = 0;
    for (; x + 32 <= width; x += 32)
      store_packed32(dst + x, uni8(load32(src + x)), uni8(load32(src + x + 16)));
    if (x < width) store_packed16(dst + x, uni8(load32(src + x)));
  }
}

void put_pred_bi(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src0, const int16_t* src1,
                 ptrdiff_t src_stride, int width, int height) {
  if (width % 16) {
    sse41_put_pred_bi(dst, dst_stride, src0, src1, src_stride, width, height);
    return;
  }
  for (int y = 0; y < height; ++y, dst += dst_stride, src0 += src_stride, src1 += src_stride) {
    int x = 0;
    for (; x + 32 <= width; x += 32)
      store_packed32(dst + x, bi8(load32(src0 + x), load32(src1 + x)),
                     bi8(load32(src0 + x + 16), load32(src1 + x + 16)));
    if (x < width) store_packed16(dst + x, bi8(load32(src0 + x), load32(src1 + x)));
  }
}

}  // namespace

void dsp_install_avx2_prediction(dsp_function_table* table) {
  table->put_pred_bi = put_pred_bi;
  table->put_pred_uni = put_pred_uni;
}

}  // namespace vorlan::hevc
