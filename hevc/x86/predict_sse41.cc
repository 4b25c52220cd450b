// SSE4.1 prediction output (slots 0 and 1), equal to the portable kernels for
// every input. Each row runs 16, 8, 4 and 2 samples per step as far as the
// width allows, and writes exactly the block.
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

// The saturating add of the rounding offset only clips inputs above 32735,
// which give 255 either way.
inline __m128i uni8(__m128i a) { return _mm_srai_epi16(_mm_adds_epi16(a, _mm_set1_epi16(32)), 6); }

void put_pred_uni(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src, ptrdiff_t src_stride,
                  int width, int height) {
  for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride) {
    int x = 0;
    for (; x + 16 <= width; x += 16)
      store16(dst + x, _mm_packus_epi16(uni8(load16(src + x)), uni8(load16(src + x + 8))));
    if (x + 8 <= width) {
      const __m128i v = uni8(load16(src + x));
      store8(dst + x, _mm_packus_epi16(v, v));
      x += 8;
    }
    if (x + 4 <= width) {
      const __m128i v = uni8(load8(src + x));
      store4(dst + x, _mm_packus_epi16(v, v));
      x += 4;
    }
    if (x < width) {
      const __m128i v = uni8(load4(src + x));
      store2(dst + x, _mm_packus_epi16(v, v));
    }
  }
}

// (a + b + 64) >> 7 with two saturating adds, exact once packed to 0..255:
// a + b saturates only beyond the 16-bit range, where the result is below 0 or
// above 255 either way, and adding 64 saturates only from 32704 on, which
// gives 255 as the exact sum would. (Adding the offset to one list first
// would lose part of it for list-0 values above 32703.)
inline __m128i bi8(__m128i a, __m128i b) {
  return _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(a, b), _mm_set1_epi16(64)), 7);
}

void put_pred_bi_strides(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src0, ptrdiff_t src0_stride,
                         const int16_t* src1, ptrdiff_t src1_stride, int width, int height) {
  for (int y = 0; y < height; ++y, dst += dst_stride, src0 += src0_stride, src1 += src1_stride) {
    int x = 0;
    for (; x + 16 <= width; x += 16)
      store16(dst + x, _mm_packus_epi16(bi8(load16(src0 + x), load16(src1 + x)),
                                        bi8(load16(src0 + x + 8), load16(src1 + x + 8))));
    if (x + 8 <= width) {
      const __m128i v = bi8(load16(src0 + x), load16(src1 + x));
      store8(dst + x, _mm_packus_epi16(v, v));
      x += 8;
    }
    if (x + 4 <= width) {
      const __m128i v = bi8(load8(src0 + x), load8(src1 + x));
      store4(dst + x, _mm_packus_epi16(v, v));
      x += 4;
    }
    if (x < width) {
      const __m128i v = bi8(load4(src0 + x), load4(src1 + x));
      store2(dst + x, _mm_packus_epi16(v, v));
    }
  }
}

void put_pred_bi(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src0, const int16_t* src1,
                 ptrdiff_t src_stride, int width, int height) {
  put_pred_bi_strides(dst, dst_stride, src0, src_stride, src1, src_stride, width, height);
}

}  // namespace

void sse41_put_pred_bi_strides(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src0,
                               ptrdiff_t src0_stride, const int16_t* src1, ptrdiff_t src1_stride,
                               int width, int height) {
  put_pred_bi_strides(dst, dst_stride, src0, src0_stride, src1, src1_stride, width, height);
}

void sse41_put_pred_uni(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src,
                        ptrdiff_t src_stride, int width, int height) {
  put_pred_uni(dst, dst_stride, src, src_stride, width, height);
}
void sse41_put_pred_bi(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src0,
                       const int16_t* src1, ptrdiff_t src_stride, int width, int height) {
  put_pred_bi(dst, dst_stride, src0, src1, src_stride, width, height);
}

void dsp_install_sse41_prediction(dsp_function_table* table) {
  table->put_pred_bi = put_pred_bi;
  table->put_pred_uni = put_pred_uni;
}

}  // namespace vorlan::hevc
