// SSE4.1 chroma interpolation (slots 4..7, and the fused 90..97), equal to the
// portable kernel. The 4-tap filter reads positions -1..+2; a row of n outputs
// reads at most 8 bytes beyond the last sample it needs, and the vertical
// passes read exact rows.
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/sse41_memory.h"
#include "hevc/x86/sse41_taps.h"

namespace vorlan::hevc {

namespace {

// fC[frac] as signed bytes, the 4-tap set repeated over the register.
inline __m128i chroma_bytes(int frac) {
  const int8_t* f = chroma_filter[frac];
  return _mm_set1_epi32(static_cast<int32_t>((f[0] & 0xff) | (f[1] & 0xff) << 8 |
                                             (f[2] & 0xff) << 16 |
                                             static_cast<uint32_t>(f[3] & 0xff) << 24));
}

void chroma_copy(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                 int width, int height, int, int, int16_t*) {
  for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const __m128i v = load16(src + x);
      store16(dst + x, _mm_slli_epi16(_mm_cvtepu8_epi16(v), 6));
      store16(dst + x + 8, _mm_slli_epi16(_mm_cvtepu8_epi16(_mm_srli_si128(v, 8)), 6));
    }
    if (x + 8 <= width) {
      store16(dst + x, _mm_slli_epi16(_mm_cvtepu8_epi16(load8(src + x)), 6));
      x += 8;
    }
    if (x + 4 <= width) {
      store8(dst + x, _mm_slli_epi16(_mm_cvtepu8_epi16(load4(src + x)), 6));
      x += 4;
    }
    if (x < width) store4(dst + x, _mm_slli_epi16(_mm_cvtepu8_epi16(load2(src + x)), 6));
  }
}

// Gathers the bytes x - 1 .. x + 2 of outputs 0..3 (first) and 4..7 (second)
// from a load that starts at x - 1.
inline __m128i gather_lo() { return _mm_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6); }
inline __m128i gather_hi() {
  return _mm_setr_epi8(4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10);
}

// Eight horizontal sums from 16 bytes at p - 1. Pair sums of 8-bit samples stay
// far below the saturation of the byte multiply-add.
inline __m128i hfilter8(const uint8_t* p, __m128i taps) {
  const __m128i v = load16(p - 1);
  return _mm_hadd_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(v, gather_lo()), taps),
                        _mm_maddubs_epi16(_mm_shuffle_epi8(v, gather_hi()), taps));
}
// Four sums (low half) from 8 bytes at p - 1.
inline __m128i hfilter4(const uint8_t* p, __m128i taps) {
  const __m128i m = _mm_maddubs_epi16(_mm_shuffle_epi8(load8(p - 1), gather_lo()), taps);
  return _mm_hadd_epi16(m, m);
}

// One row of horizontal sums, 8, 4 and 2 per step; writes exactly width values.
inline void hfilter_row(int16_t* dst, const uint8_t* src, int width, __m128i taps) {
  int x = 0;
  for (; x + 8 <= width; x += 8) store16(dst + x, hfilter8(src + x, taps));
  if (x + 4 <= width) {
    store8(dst + x, hfilter4(src + x, taps));
    x += 4;
  }
  if (x < width) store4(dst + x, hfilter4(src + x, taps));
}

void chroma_interp_h(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                     int width, int height, int xFrac, int, int16_t*) {
  const __m128i taps = chroma_bytes(xFrac);
  for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride)
    hfilter_row(dst, src, width, taps);
}

// Rows r0..r3 interleaved bytewise, multiplied pairwise by (fC0, fC1) and (fC2, fC3).
// The partial sums of 8-bit samples lie within -2550..18870: no saturation.
inline __m128i vfilter_bytes(__m128i r0, __m128i r1, __m128i r2, __m128i r3, __m128i t01,
                             __m128i t23) {
  return _mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(r0, r1), t01),
                       _mm_maddubs_epi16(_mm_unpacklo_epi8(r2, r3), t23));
}

void chroma_interp_v(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                     int width, int height, int, int yFrac, int16_t*) {
  const int8_t* f = chroma_filter[yFrac];
  const __m128i t01 = byte_pair(f[0], f[1]), t23 = byte_pair(f[2], f[3]);
  const uint8_t* s = src - src_stride;
  for (int y = 0; y < height; ++y, dst += dst_stride, s += src_stride) {
    const uint8_t* s1 = s + src_stride;
    const uint8_t* s2 = s1 + src_stride;
    const uint8_t* s3 = s2 + src_stride;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const __m128i r0 = load16(s + x), r1 = load16(s1 + x), r2 = load16(s2 + x),
                    r3 = load16(s3 + x);
      store16(dst + x, vfilter_bytes(r0, r1, r2, r3, t01, t23));
      store16(dst + x + 8, vfilter_bytes(_mm_srli_si128(r0, 8), _mm_srli_si128(r1, 8),
                                         _mm_srli_si128(r2, 8), _mm_srli_si128(r3, 8), t01, t23));
    }
    if (x + 8 <= width) {
      store16(dst + x,
              vfilter_bytes(load8(s + x), load8(s1 + x), load8(s2 + x), load8(s3 + x), t01, t23));
      x += 8;
    }
    if (x + 4 <= width) {
      store8(dst + x,
             vfilter_bytes(load4(s + x), load4(s1 + x), load4(s2 + x), load4(s3 + x), t01, t23));
      x += 4;
    }
    if (x < width)
      store4(dst + x,
             vfilter_bytes(load2(s + x), load2(s1 + x), load2(s2 + x), load2(s3 + x), t01, t23));
  }
}

constexpr int kScratchPitch = 64;

// Four 16-bit rows, 32-bit products and sums, >> 6, saturating pack (the values
// of 8-bit samples stay inside -5897..22216, so it never saturates).
inline __m128i vfilter_words(__m128i r0, __m128i r1, __m128i r2, __m128i r3, __m128i t01,
                             __m128i t23) {
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r0, r1), t01),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(r2, r3), t23));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r0, r1), t01),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(r2, r3), t23));
  return _mm_packs_epi32(_mm_srai_epi32(lo, 6), _mm_srai_epi32(hi, 6));
}

// Four horizontal sums of row p0 (low half) and four of row p1 (high half),
// each from 8 bytes at p - 1.
inline __m128i hfilter4x2(const uint8_t* p0, const uint8_t* p1, __m128i taps) {
  const __m128i v = _mm_unpacklo_epi64(load8(p0 - 1), load8(p1 - 1));
  const __m128i gather_upper =
      _mm_setr_epi8(8, 9, 10, 11, 9, 10, 11, 12, 10, 11, 12, 13, 11, 12, 13, 14);
  return _mm_hadd_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(v, gather_lo()), taps),
                        _mm_maddubs_epi16(_mm_shuffle_epi8(v, gather_upper), taps));
}

// Width 4 (the chroma of 8x8 prediction blocks) with two rows per register in
// both passes and no scratch. With rows f = 0 .. height + 2 of the footprint,
// a and b hold rows (y, y + 1) and (y + 2, y + 3) of the horizontal pass and c
// the next pair, or only row height + 2 at the end (heights are even, so the
// footprint has an odd number of rows and no row beyond it is read).
void chroma_interp_hv_4(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                        ptrdiff_t src_stride, int height, __m128i taps, __m128i t01, __m128i t23) {
  const uint8_t* s = src - src_stride;
  __m128i a = hfilter4x2(s, s + src_stride, taps);
  __m128i b = hfilter4x2(s + 2 * src_stride, s + 3 * src_stride, taps);
  s += 4 * src_stride;
  for (int y = 0; y < height; y += 2, s += 2 * src_stride, dst += 2 * dst_stride) {
    const __m128i c = y + 2 < height ? hfilter4x2(s, s + src_stride, taps) : hfilter4(s, taps);
    const __m128i out = vfilter_words(a, _mm_alignr_epi8(b, a, 8), b, _mm_alignr_epi8(c, b, 8),
                                      t01, t23);
    store8(dst, out);
    store8(dst + dst_stride, _mm_srli_si128(out, 8));
    a = b;
    b = c;
  }
}

// Horizontal pass over rows -1 .. height + 1 into the scratch (pitch 64), then
// the vertical pass.
void chroma_interp_hv(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                      int width, int height, int xFrac, int yFrac, int16_t* scratch) {
  const __m128i taps = chroma_bytes(xFrac);
  const int8_t* f = chroma_filter[yFrac];
  const __m128i t01 = word_pair(f[0], f[1]), t23 = word_pair(f[2], f[3]);
  if (width == 4 && height % 2 == 0) {
    chroma_interp_hv_4(dst, dst_stride, src, src_stride, height, taps, t01, t23);
    return;
  }
  const uint8_t* s = src - src_stride;
  for (int r = 0; r < height + 3; ++r, s += src_stride)
    hfilter_row(scratch + r * kScratchPitch, s, width, taps);
  for (int y = 0; y < height; ++y, dst += dst_stride) {
    const int16_t* t0 = scratch + y * kScratchPitch;
    const int16_t* t1 = t0 + kScratchPitch;
    const int16_t* t2 = t1 + kScratchPitch;
    const int16_t* t3 = t2 + kScratchPitch;
    int x = 0;
    for (; x + 8 <= width; x += 8)
      store16(dst + x, vfilter_words(load16(t0 + x), load16(t1 + x), load16(t2 + x), load16(t3 + x),
                                     t01, t23));
    if (x + 4 <= width) {
      store8(dst + x,
             vfilter_words(load8(t0 + x), load8(t1 + x), load8(t2 + x), load8(t3 + x), t01, t23));
      x += 4;
    }
    if (x < width)
      store4(dst + x,
             vfilter_words(load4(t0 + x), load4(t1 + x), load4(t2 + x), load4(t3 + x), t01, t23));
  }
}

// Slots 90..97: the block into a 16-bit buffer, then the bi-prediction
// average with pred0 or the uni-prediction rounding.
constexpr int kPredPitch = 64;

template <chroma_interp_fn Kernel>
void chroma_interp_bi(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* pred0,
                      ptrdiff_t pred0_stride, const uint8_t* src, ptrdiff_t src_stride, int width,
                      int height, int xFrac, int yFrac, int16_t* scratch) {
  alignas(16) int16_t pred1[kPredPitch * 64];
  Kernel(pred1, kPredPitch, src, src_stride, width, height, xFrac, yFrac, scratch);
  sse41_put_pred_bi_strides(dst, dst_stride, pred0, pred0_stride, pred1, kPredPitch, width, height);
}

template <chroma_interp_fn Kernel>
void chroma_interp_uni(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                       ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                       int16_t* scratch) {
  alignas(16) int16_t pred[kPredPitch * 64];
  Kernel(pred, kPredPitch, src, src_stride, width, height, xFrac, yFrac, scratch);
  sse41_put_pred_uni(dst, dst_stride, pred, kPredPitch, width, height);
}

template <int Slot, chroma_interp_fn Kernel>
void install_fused(dsp_function_table* table) {
  table->chroma_interp_bi[Slot] = chroma_interp_bi<Kernel>;
  table->chroma_interp_uni[Slot] = chroma_interp_uni<Kernel>;
}

}  // namespace

void sse41_chroma_copy(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                       ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                       int16_t* scratch) {
  chroma_copy(dst, dst_stride, src, src_stride, width, height, xFrac, yFrac, scratch);
}
void sse41_chroma_interp_h(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                           ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                           int16_t* scratch) {
  chroma_interp_h(dst, dst_stride, src, src_stride, width, height, xFrac, yFrac, scratch);
}
void sse41_chroma_interp_v(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                           ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                           int16_t* scratch) {
  chroma_interp_v(dst, dst_stride, src, src_stride, width, height, xFrac, yFrac, scratch);
}
void sse41_chroma_interp_hv(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                            ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                            int16_t* scratch) {
  chroma_interp_hv(dst, dst_stride, src, src_stride, width, height, xFrac, yFrac, scratch);
}

void dsp_install_sse41_chroma(dsp_function_table* table) {
  table->chroma_interp[0] = chroma_copy;
  table->chroma_interp[1] = chroma_interp_h;
  table->chroma_interp[2] = chroma_interp_v;
  table->chroma_interp[3] = chroma_interp_hv;
  install_fused<0, chroma_copy>(table);
  install_fused<1, chroma_interp_h>(table);
  install_fused<2, chroma_interp_v>(table);
  install_fused<3, chroma_interp_hv>(table);
}

}  // namespace vorlan::hevc
