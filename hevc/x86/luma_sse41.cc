// SSE4.1 luma interpolation (slots 8..23), equal to the portable kernels. Every
// filter starts at its first non-zero tap (position -3, or -2 for fraction 3),
// so no byte before the footprint is read; a horizontal step reads at most 8
// bytes past the last sample it needs, vertical steps read exact rows.
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/sse41_memory.h"

namespace {

// fL[frac] from its first non-zero tap on, zero-padded to 8 taps.
constexpr int8_t kTaps[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {-1, 4, -10, 58, 17, -5, 1, 0},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {1, -5, 17, 58, -10, 4, -1, 0},
};
constexpr int tap_count(int frac) { return frac == 2 ? 8 : 7; }

constexpr int kScratchPitch = 64;

// The 8 taps as bytes, twice over the register, for two windows per multiply-add.
inline __m128i taps_bytes(int frac) {
  const int8_t* t = kTaps[frac];
  return _mm_setr_epi8(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[0], t[1], t[2], t[3],
                       t[4], t[5], t[6], t[7]);
}
inline __m128i byte_pair(int a, int b) {
  return _mm_set1_epi16(static_cast<int16_t>((a & 0xff) | (b * 256)));
}
inline __m128i word_pair(int a, int b) {
  return _mm_set1_epi32((a & 0xffff) | static_cast<int32_t>(static_cast<uint32_t>(b) << 16));
}

// The 8-byte windows of outputs k and k + 1 from a load at the first tap.
inline __m128i window(int k) {
  return _mm_setr_epi8(k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6, k + 7, k + 1, k + 2, k + 3,
                       k + 4, k + 5, k + 6, k + 7, k + 8);
}

// Pair sums of 8-bit samples stay inside -2550..20400 and every partial sum of
// the horizontal adds inside -6120..22440: nothing saturates or wraps.
inline __m128i hfilter8(const uint8_t* first_tap, __m128i taps) {
  const __m128i v = load16(first_tap);
  const __m128i m0 = _mm_maddubs_epi16(_mm_shuffle_epi8(v, window(0)), taps);
  const __m128i m1 = _mm_maddubs_epi16(_mm_shuffle_epi8(v, window(2)), taps);
  const __m128i m2 = _mm_maddubs_epi16(_mm_shuffle_epi8(v, window(4)), taps);
  const __m128i m3 = _mm_maddubs_epi16(_mm_shuffle_epi8(v, window(6)), taps);
  return _mm_hadd_epi16(_mm_hadd_epi16(m0, m1), _mm_hadd_epi16(m2, m3));
}
inline __m128i hfilter4(const uint8_t* first_tap, __m128i taps) {
  const __m128i v = load16(first_tap);
  const __m128i m0 = _mm_maddubs_epi16(_mm_shuffle_epi8(v, window(0)), taps);
  const __m128i m1 = _mm_maddubs_epi16(_mm_shuffle_epi8(v, window(2)), taps);
  const __m128i h = _mm_hadd_epi16(m0, m1);
  return _mm_hadd_epi16(h, h);
}

template <int xFrac>
inline void hfilter_row(int16_t* dst, const uint8_t* src, int width, __m128i taps) {
  const uint8_t* first = src - luma_margin_before[xFrac];
  int x = 0;
  for (; x + 8 <= width; x += 8) store16(dst + x, hfilter8(first + x, taps));
  if (x < width) store8(dst + x, hfilter4(first + x, taps));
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
  const __m128i taps = taps_bytes(xFrac);
  for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride)
    hfilter_row<xFrac>(dst, src, width, taps);
}

// Rows interleaved bytewise and multiplied by tap pairs; the partial sums stay
// inside -6120..22440, so 16-bit adds are exact. Row 7 of a 7-tap filter is zero.
template <int N, typename Load>
inline __m128i vfilter_bytes(const uint8_t* const* rows, const __m128i* pairs, Load load,
                             bool high) {
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < 8; i += 2) {
    const __m128i a = load(rows[i]);
    const __m128i b = i + 1 < N ? load(rows[i + 1]) : _mm_setzero_si128();
    const __m128i ab = high ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b);
    sum = _mm_add_epi16(sum, _mm_maddubs_epi16(ab, pairs[i / 2]));
  }
  return sum;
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
    const uint8_t* rows[8];
    auto at = [&](int col) {
      for (int i = 0; i < N; ++i) rows[i] = s + i * src_stride + col;
    };
    for (; x + 16 <= width; x += 16) {
      at(x);
      store16(dst + x, vfilter_bytes<N>(rows, pairs, load16, false));
      store16(dst + x + 8, vfilter_bytes<N>(rows, pairs, load16, true));
    }
    if (x + 8 <= width) {
      at(x);
      store16(dst + x, vfilter_bytes<N>(rows, pairs, load8, false));
      x += 8;
    }
    if (x < width) {
      at(x);
      store8(dst + x, vfilter_bytes<N>(rows, pairs, load4, false));
    }
  }
}

// Eight (or four) outputs of the vertical pass over the scratch: 32-bit products
// and sums, >> 6, and a saturating pack, so the (2, 2) values above 32767 that
// extreme patterns produce stay white as in the portable kernel.
template <int N, typename Load>
inline __m128i vfilter_words(const int16_t* rows, const __m128i* pairs, Load load) {
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
  for (int i = 0; i < 8; i += 2) {
    const __m128i a = load(rows + i * kScratchPitch);
    const __m128i b = i + 1 < N ? load(rows + (i + 1) * kScratchPitch) : _mm_setzero_si128();
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs[i / 2]));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs[i / 2]));
  }
  return _mm_packs_epi32(_mm_srai_epi32(lo, 6), _mm_srai_epi32(hi, 6));
}

// Horizontal pass over the rows -B .. height + A - 1 into the scratch (pitch 64),
// then the vertical pass; both write exactly the block width.
template <int xFrac, int yFrac>
void luma_interp_hv(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                    int width, int height, int16_t* scratch) {
  constexpr int N = tap_count(yFrac);
  const __m128i taps = taps_bytes(xFrac);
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
    for (; x + 8 <= width; x += 8) store16(dst + x, vfilter_words<N>(first + x, pairs, load16));
    if (x < width) store8(dst + x, vfilter_words<N>(first + x, pairs, load8));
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

template <int xFrac>
void install_row(dsp_function_table* table) {
  table->luma_interp[xFrac][0] = luma_kernel<xFrac, 0>();
  table->luma_interp[xFrac][1] = luma_kernel<xFrac, 1>();
  table->luma_interp[xFrac][2] = luma_kernel<xFrac, 2>();
  table->luma_interp[xFrac][3] = luma_kernel<xFrac, 3>();
}

}  // namespace

void dsp_install_sse41_luma(dsp_function_table* table) {
  install_row<0>(table);
  install_row<1>(table);
  install_row<2>(table);
  install_row<3>(table);
}
