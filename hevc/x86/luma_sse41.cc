// SSE4.1 luma interpolation (slots 8..23, and the fused 58..89), equal to the portable kernels. Every
// filter starts at its first non-zero tap (position -3, or -2 for fraction 3),
// so no byte before the footprint is read; a horizontal step reads at most 8
// bytes past the last sample it needs, vertical steps read exact rows.
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/luma_taps.h"
#include "hevc/x86/sse41_memory.h"
#include "hevc/x86/sse41_taps.h"

namespace vorlan::hevc {

namespace {

constexpr int kScratchPitch = 64;

// Tap pairs (t[2j], t[2j + 1]) of fL[frac] as bytes, for the byte multiply-adds.
struct byte_taps {
  __m128i pair[4];
  explicit byte_taps(int frac) {
    const int8_t* t = kTaps[frac];
    for (int j = 0; j < 4; ++j) pair[j] = byte_pair(t[2 * j], t[2 * j + 1]);
  }
};

// For eight adjacent outputs i, the bytes i + 2j and i + 2j + 1 of a load that
// starts at the first tap: the samples under tap pair j.
inline __m128i pair_window(int j) {
  const int b = 2 * j;
  return _mm_setr_epi8(b, b + 1, b + 1, b + 2, b + 2, b + 3, b + 3, b + 4, b + 4, b + 5, b + 5,
                       b + 6, b + 6, b + 7, b + 7, b + 8);
}

// Eight horizontal sums, one 16-byte load at the first tap. Pair sums of 8-bit
// samples stay inside -2550..20400, and every partial sum inside -6120..22440
// (the sums of the negative and of the positive taps times 255): nothing
// saturates or wraps.
inline __m128i hfilter8(const uint8_t* first_tap, const byte_taps& taps) {
  const __m128i v = load16(first_tap);
  return _mm_add_epi16(
      _mm_add_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(v, pair_window(0)), taps.pair[0]),
                    _mm_maddubs_epi16(_mm_shuffle_epi8(v, pair_window(1)), taps.pair[1])),
      _mm_add_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(v, pair_window(2)), taps.pair[2]),
                    _mm_maddubs_epi16(_mm_shuffle_epi8(v, pair_window(3)), taps.pair[3])));
}

template <int xFrac>
inline void hfilter_row(int16_t* dst, const uint8_t* src, int width, const byte_taps& taps) {
  const uint8_t* first = src - luma_margin_before[xFrac];
  int x = 0;
  for (; x + 8 <= width; x += 8) store16(dst + x, hfilter8(first + x, taps));
  if (x < width) store8(dst + x, hfilter8(first + x, taps));
}

void luma_copy(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
               int width, int height, int16_t*) {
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
    if (x < width) store8(dst + x, _mm_slli_epi16(_mm_cvtepu8_epi16(load4(src + x)), 6));
  }
}

template <int xFrac>
void luma_interp_h(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                   int width, int height, int16_t*) {
  const byte_taps taps(xFrac);
  for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride)
    hfilter_row<xFrac>(dst, src, width, taps);
}

struct load16_op {
  __m128i operator()(const void* p) const { return load16(p); }
};
struct load8_op {
  __m128i operator()(const void* p) const { return load8(p); }
};
struct load4_op {
  __m128i operator()(const void* p) const { return load4(p); }
};

// Rows interleaved bytewise and multiplied by tap pairs: the low (and high)
// eight outputs of a group. The partial sums stay inside -6120..22440, so
// 16-bit adds are exact. Row 7 of a 7-tap filter is zero.
template <int N, typename Load>
inline void vfilter_bytes(const uint8_t* s, ptrdiff_t stride, const __m128i* pairs, Load load,
                          __m128i* lo, __m128i* hi) {
  const __m128i r0 = load(s), r1 = load(s + stride), r2 = load(s + 2 * stride),
                r3 = load(s + 3 * stride), r4 = load(s + 4 * stride), r5 = load(s + 5 * stride),
                r6 = load(s + 6 * stride);
  const __m128i r7 = N == 8 ? load(s + 7 * stride) : _mm_setzero_si128();
  *lo = _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(r0, r1), pairs[0]),
                                    _mm_maddubs_epi16(_mm_unpacklo_epi8(r2, r3), pairs[1])),
                      _mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(r4, r5), pairs[2]),
                                    _mm_maddubs_epi16(_mm_unpacklo_epi8(r6, r7), pairs[3])));
  if (hi)
    *hi = _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(r0, r1), pairs[0]),
                                      _mm_maddubs_epi16(_mm_unpackhi_epi8(r2, r3), pairs[1])),
                        _mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(r4, r5), pairs[2]),
                                      _mm_maddubs_epi16(_mm_unpackhi_epi8(r6, r7), pairs[3])));
}

template <int yFrac>
void luma_interp_v(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                   int width, int height, int16_t*) {
  constexpr int N = tap_count(yFrac);
  const int8_t* t = kTaps[yFrac];
  const __m128i pairs[4] = {byte_pair(t[0], t[1]), byte_pair(t[2], t[3]), byte_pair(t[4], t[5]),
                            byte_pair(t[6], t[7])};
  const uint8_t* s = src - luma_margin_before[yFrac] * src_stride;
  for (int y = 0; y < height; ++y, dst += dst_stride, s += src_stride) {
    int x = 0;
    __m128i lo, hi;
    for (; x + 16 <= width; x += 16) {
      vfilter_bytes<N>(s + x, src_stride, pairs, load16_op(), &lo, &hi);
      store16(dst + x, lo);
      store16(dst + x + 8, hi);
    }
    if (x + 8 <= width) {
      vfilter_bytes<N>(s + x, src_stride, pairs, load8_op(), &lo, nullptr);
      store16(dst + x, lo);
      x += 8;
    }
    if (x < width) {
      vfilter_bytes<N>(s + x, src_stride, pairs, load4_op(), &lo, nullptr);
      store8(dst + x, lo);
    }
  }
}

// Eight (or four) outputs of the vertical pass over the scratch: 32-bit products
// and sums, >> 6, and a saturating pack, so the (2, 2) values above 32767 that
// extreme patterns produce stay white as in the portable kernel.
template <int N, typename Load>
inline __m128i vfilter_words(const int16_t* s, const __m128i* pairs, Load load) {
  const __m128i r0 = load(s), r1 = load(s + kScratchPitch), r2 = load(s + 2 * kScratchPitch),
                r3 = load(s + 3 * kScratchPitch), r4 = load(s + 4 * kScratchPitch),
                r5 = load(s + 5 * kScratchPitch), r6 = load(s + 6 * kScratchPitch);
  const __m128i r7 = N == 8 ? load(s + 7 * kScratchPitch) : _mm_setzero_si128();
  const __m128i lo =
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r0, r1), pairs[0]),
                                  _mm_madd_epi16(_mm_unpacklo_epi16(r2, r3), pairs[1])),
                    _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r4, r5), pairs[2]),
                                  _mm_madd_epi16(_mm_unpacklo_epi16(r6, r7), pairs[3])));
  const __m128i hi =
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r0, r1), pairs[0]),
                                  _mm_madd_epi16(_mm_unpackhi_epi16(r2, r3), pairs[1])),
                    _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r4, r5), pairs[2]),
                                  _mm_madd_epi16(_mm_unpackhi_epi16(r6, r7), pairs[3])));
  return _mm_packs_epi32(_mm_srai_epi32(lo, 6), _mm_srai_epi32(hi, 6));
}

// Horizontal pass over the rows -B .. height + A - 1 into the scratch (pitch 64),
// then the vertical pass; both write exactly the block width.
template <int xFrac, int yFrac>
void luma_interp_hv(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                    int width, int height, int16_t* scratch) {
  constexpr int N = tap_count(yFrac);
  const byte_taps taps(xFrac);
  const int rows = height + luma_margin_before[yFrac] + luma_margin_after[yFrac];
  const uint8_t* s = src - luma_margin_before[yFrac] * src_stride;
  for (int r = 0; r < rows; ++r, s += src_stride)
    hfilter_row<xFrac>(scratch + r * kScratchPitch, s, width, taps);
  const int8_t* t = kTaps[yFrac];
  const __m128i pairs[4] = {word_pair(t[0], t[1]), word_pair(t[2], t[3]), word_pair(t[4], t[5]),
                            word_pair(t[6], t[7])};
  for (int y = 0; y < height; ++y, dst += dst_stride) {
    const int16_t* first = scratch + y * kScratchPitch;
    int x = 0;
    for (; x + 8 <= width; x += 8)
      store16(dst + x, vfilter_words<N>(first + x, pairs, load16_op()));
    if (x < width) store8(dst + x, vfilter_words<N>(first + x, pairs, load8_op()));
  }
}

template <int xFrac, int yFrac>
constexpr luma_interp_fn luma_kernel() {
  if constexpr (xFrac == 0 && yFrac == 0)
    return luma_copy;
  else if constexpr (yFrac == 0)
    return luma_interp_h<xFrac>;
  else if constexpr (xFrac == 0)
    return luma_interp_v<yFrac>;
  else
    return luma_interp_hv<xFrac, yFrac>;
}

// Slots 58..73: the list-1 block into a 16-bit buffer, then the average.
template <int xFrac, int yFrac>
void luma_interp_bi(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* pred0, ptrdiff_t pred0_stride,
                    const uint8_t* src, ptrdiff_t src_stride, int width, int height, int16_t* scratch) {
  alignas(16) int16_t pred1[kScratchPitch * 64];
  luma_kernel<xFrac, yFrac>()(pred1, kScratchPitch, src, src_stride, width, height, scratch);
  sse41_put_pred_bi_strides(dst, dst_stride, pred0, pred0_stride, pred1, kScratchPitch, width, height);
}

// Slots 74..89: the block into a 16-bit buffer, then the rounding.
template <int xFrac, int yFrac>
void luma_interp_uni(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                     int width, int height, int16_t* scratch) {
  alignas(16) int16_t pred[kScratchPitch * 64];
  luma_kernel<xFrac, yFrac>()(pred, kScratchPitch, src, src_stride, width, height, scratch);
  sse41_put_pred_uni(dst, dst_stride, pred, kScratchPitch, width, height);
}

template <int xFrac>
void install_row(dsp_function_table* table) {
  table->luma_interp[xFrac][0] = luma_kernel<xFrac, 0>();
  table->luma_interp[xFrac][1] = luma_kernel<xFrac, 1>();
  table->luma_interp[xFrac][2] = luma_kernel<xFrac, 2>();
  table->luma_interp[xFrac][3] = luma_kernel<xFrac, 3>();
  table->luma_interp_bi[xFrac][0] = luma_interp_bi<xFrac, 0>;
  table->luma_interp_bi[xFrac][1] = luma_interp_bi<xFrac, 1>;
  table->luma_interp_bi[xFrac][2] = luma_interp_bi<xFrac, 2>;
  table->luma_interp_bi[xFrac][3] = luma_interp_bi<xFrac, 3>;
  table->luma_interp_uni[xFrac][0] = luma_interp_uni<xFrac, 0>;
  table->luma_interp_uni[xFrac][1] = luma_interp_uni<xFrac, 1>;
  table->luma_interp_uni[xFrac][2] = luma_interp_uni<xFrac, 2>;
  table->luma_interp_uni[xFrac][3] = luma_interp_uni<xFrac, 3>;
}

}  // namespace

void dsp_install_sse41_luma(dsp_function_table* table) {
  install_row<0>(table);
  install_row<1>(table);
  install_row<2>(table);
  install_row<3>(table);
}

}  // namespace vorlan::hevc
