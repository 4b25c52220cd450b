// AVX2 luma interpolation (slots 8..23), equal to the portable kernels. As in
// the SSE4.1 kernels every filter starts at its first non-zero tap, a
// horizontal step reads at most 8 bytes past the last sample it needs and
// vertical steps read exact rows. Blocks 8 wide run two rows per register,
// wider ones 16 (or 32) samples of a row.
#include "hevc/x86/avx2_common.h"
#include "hevc/x86/dsp_avx2.h"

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

// For eight adjacent outputs i, the bytes i + 2j and i + 2j + 1 of a 16-byte
// load that starts at the first tap, in both lanes: window j of tap pair j.
struct window_table {
  alignas(32) int8_t bytes[4][32];
};
constexpr window_table make_windows() {
  window_table t{};
  for (int j = 0; j < 4; ++j)
    for (int b = 0; b < 32; ++b) t.bytes[j][b] = static_cast<int8_t>(2 * j + (b % 16 + 1) / 2);
  return t;
}
constexpr window_table kWindows = make_windows();

// Tap pairs of fL[frac] for the byte multiply-adds, and the windows they apply to.
struct byte_taps {
  __m256i pair[4];
  __m256i window[4];
  explicit byte_taps(const int8_t* t) {
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
      pair[j] = byte_pair(t[2 * j], t[2 * j + 1]);
      window[j] = load32(kWindows.bytes[j]);
    }
  }
};

// Eight horizontal sums per lane, each lane from its own 16 bytes at a first
// tap. The partial sums stay inside -6120..22440: nothing saturates or wraps.
inline __m256i hsums(__m256i v, const byte_taps& t) {
  return _mm256_add_epi16(
      _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(v, t.window[0]), t.pair[0]),
                       _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, t.window[1]), t.pair[1])),
      _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(v, t.window[2]), t.pair[2]),
                       _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, t.window[3]), t.pair[3])));
}
// The same for one row of eight outputs.
inline __m128i hsums8(const uint8_t* first, const byte_taps& t) {
  return _mm256_castsi256_si128(hsums(_mm256_castsi128_si256(load16(first)), t));
}

// One row of horizontal sums from the first tap on; writes exactly `width` values.
inline void hfilter_row(int16_t* dst, const uint8_t* first, int width, const byte_taps& t) {
  int x = 0;
  for (; x + 16 <= width; x += 16) store32(dst + x, hsums(load16x2(first + x, first + x + 8), t));
  if (x + 8 <= width) {
    store16(dst + x, hsums8(first + x, t));
    x += 8;
  }
  if (x < width) store8(dst + x, hsums8(first + x, t));
}

// `rows` rows of horizontal sums; eight-wide blocks two rows per step.
inline void hfilter_rows(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* first,
                         ptrdiff_t src_stride, int width, int rows, const byte_taps& t) {
  int r = 0;
  if (width == 8)
    for (; r + 2 <= rows; r += 2, dst += 2 * dst_stride, first += 2 * src_stride)
      store16x2(dst, dst + dst_stride, hsums(load16x2(first, first + src_stride), t));
  for (; r < rows; ++r, dst += dst_stride, first += src_stride) hfilter_row(dst, first, width, t);
}

void luma_copy(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
               int width, int height, int16_t*) {
  for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride) {
    int x = 0;
    for (; x + 16 <= width; x += 16)
      store32(dst + x, _mm256_slli_epi16(_mm256_cvtepu8_epi16(load16(src + x)), 6));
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
  const byte_taps t(kTaps[xFrac]);
  hfilter_rows(dst, dst_stride, src - luma_margin_before[xFrac], src_stride, width, height, t);
}

// Rows r[0..7] interleaved bytewise and multiplied by the tap pairs, per lane:
// the low (unpacklo) or high (unpackhi) eight bytes of each lane.
template <bool High>
inline __m256i vsums_bytes(const __m256i* r, const __m256i* pairs) {
  __m256i s[4];
  #pragma GCC unroll 8
  for (int j = 0; j < 4; ++j)
    s[j] = _mm256_maddubs_epi16(High ? _mm256_unpackhi_epi8(r[2 * j], r[2 * j + 1])
                                     : _mm256_unpacklo_epi8(r[2 * j], r[2 * j + 1]),
                                pairs[j]);
  return _mm256_add_epi16(_mm256_add_epi16(s[0], s[1]), _mm256_add_epi16(s[2], s[3]));
}

template <int N>
void vfilter_bytes_block(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* s,
                         ptrdiff_t src_stride, int width, int height, const __m256i* pairs) {
  __m256i r[8];
  r[7] = _mm256_setzero_si256();
  int x = 0;
  // 32 samples of a row: lanes hold samples 0..15 and 16..31.
  for (; x + 32 <= width; x += 32)
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = s + y * src_stride + x;
      #pragma GCC unroll 8
      for (int k = 0; k < N; ++k) r[k] = load32(p + k * src_stride);
      const __m256i lo = vsums_bytes<false>(r, pairs), hi = vsums_bytes<true>(r, pairs);
      int16_t* d = dst + y * dst_stride + x;
      store32(d, _mm256_permute2x128_si256(lo, hi, 0x20));
      store32(d + 16, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
  // 16 samples of rows y (low lane) and y + 1 (high lane).
  if (x + 16 <= width) {
    int y = 0;
    for (; y + 2 <= height; y += 2) {
      const uint8_t* p = s + y * src_stride + x;
      #pragma GCC unroll 8
      for (int k = 0; k < N; ++k) r[k] = load16x2(p + k * src_stride, p + (k + 1) * src_stride);
      const __m256i lo = vsums_bytes<false>(r, pairs), hi = vsums_bytes<true>(r, pairs);
      int16_t* d = dst + y * dst_stride + x;
      store32(d, _mm256_permute2x128_si256(lo, hi, 0x20));
      store32(d + dst_stride, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    for (; y < height; ++y) {
      const uint8_t* p = s + y * src_stride + x;
      #pragma GCC unroll 8
      for (int k = 0; k < N; ++k) r[k] = _mm256_castsi128_si256(load16(p + k * src_stride));
      const __m256i lo = vsums_bytes<false>(r, pairs), hi = vsums_bytes<true>(r, pairs);
      int16_t* d = dst + y * dst_stride + x;
      store16(d, _mm256_castsi256_si128(lo));
      store16(d + 8, _mm256_castsi256_si128(hi));
    }
    x += 16;
  }
  // 8 (or 4) samples of rows y and y + 1.
  for (; x < width; x += 8) {
    const bool four = x + 8 > width;
    int y = 0;
    for (; y + 2 <= height; y += 2) {
      const uint8_t* p = s + y * src_stride + x;
      #pragma GCC unroll 8
      for (int k = 0; k < N; ++k)
        r[k] = four ? _mm256_inserti128_si256(_mm256_castsi128_si256(load4(p + k * src_stride)),
                                              load4(p + (k + 1) * src_stride), 1)
                    : load8x2(p + k * src_stride, p + (k + 1) * src_stride);
      const __m256i lo = vsums_bytes<false>(r, pairs);
      int16_t* d = dst + y * dst_stride + x;
      if (four)
        store8x2(d, d + dst_stride, lo);
      else
        store16x2(d, d + dst_stride, lo);
    }
    for (; y < height; ++y) {
      const uint8_t* p = s + y * src_stride + x;
      #pragma GCC unroll 8
      for (int k = 0; k < N; ++k)
        r[k] = _mm256_castsi128_si256(four ? load4(p + k * src_stride) : load8(p + k * src_stride));
      const __m128i lo = _mm256_castsi256_si128(vsums_bytes<false>(r, pairs));
      int16_t* d = dst + y * dst_stride + x;
      if (four)
        store8(d, lo);
      else
        store16(d, lo);
    }
  }
}

template <int yFrac>
void luma_interp_v(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                   int width, int height, int16_t*) {
  const int8_t* t = kTaps[yFrac];
  const __m256i pairs[4] = {byte_pair(t[0], t[1]), byte_pair(t[2], t[3]), byte_pair(t[4], t[5]),
                            byte_pair(t[6], t[7])};
  vfilter_bytes_block<tap_count(yFrac)>(dst, dst_stride, src - luma_margin_before[yFrac] * src_stride,
                                        src_stride, width, height, pairs);
}

// Eight 16-bit rows r[0..7] of the scratch: 32-bit products and sums, >> 6,
// and a saturating pack per lane, so the (2, 2) values above 32767 that
// extreme patterns produce stay white as in the portable kernel.
inline __m256i vsums_words(const __m256i* r, const __m256i* pairs) {
  __m256i lo[4], hi[4];
  #pragma GCC unroll 8
  for (int j = 0; j < 4; ++j) {
    lo[j] = _mm256_madd_epi16(_mm256_unpacklo_epi16(r[2 * j], r[2 * j + 1]), pairs[j]);
    hi[j] = _mm256_madd_epi16(_mm256_unpackhi_epi16(r[2 * j], r[2 * j + 1]), pairs[j]);
  }
  const __m256i l = _mm256_add_epi32(_mm256_add_epi32(lo[0], lo[1]), _mm256_add_epi32(lo[2], lo[3]));
  const __m256i h = _mm256_add_epi32(_mm256_add_epi32(hi[0], hi[1]), _mm256_add_epi32(hi[2], hi[3]));
  return _mm256_packs_epi32(_mm256_srai_epi32(l, 6), _mm256_srai_epi32(h, 6));
}

// Horizontal pass over the rows -B .. height + A - 1 into the scratch (pitch
// 64), then the vertical pass; both write exactly the block width.
template <int xFrac, int yFrac>
void luma_interp_hv(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                    int width, int height, int16_t* scratch) {
  constexpr int N = tap_count(yFrac);
  const byte_taps taps(kTaps[xFrac]);
  const int rows = height + luma_margin_before[yFrac] + luma_margin_after[yFrac];
  hfilter_rows(scratch, kScratchPitch,
               src - luma_margin_before[yFrac] * src_stride - luma_margin_before[xFrac],
               src_stride, width, rows, taps);
  const int8_t* t = kTaps[yFrac];
  const __m256i pairs[4] = {word_pair(t[0], t[1]), word_pair(t[2], t[3]), word_pair(t[4], t[5]),
                            word_pair(t[6], t[7])};
  __m256i r[8];
  r[7] = _mm256_setzero_si256();
  int x = 0;
  // 16 values of a row: the lanes' packs put outputs 0..7 low and 8..15 high.
  for (; x + 16 <= width; x += 16)
    for (int y = 0; y < height; ++y) {
      const int16_t* p = scratch + y * kScratchPitch + x;
      #pragma GCC unroll 8
      for (int k = 0; k < N; ++k) r[k] = load32(p + k * kScratchPitch);
      store32(dst + y * dst_stride + x, vsums_words(r, pairs));
    }
  // 8 (or 4) values of rows y (low lane) and y + 1 (high lane).
  for (; x < width; x += 8) {
    const bool four = x + 8 > width;
    int y = 0;
    for (; y + 2 <= height; y += 2) {
      const int16_t* p = scratch + y * kScratchPitch + x;
      #pragma GCC unroll 8
      for (int k = 0; k < N; ++k)
        r[k] = four ? load8x2(p + k * kScratchPitch, p + (k + 1) * kScratchPitch)
                    : load16x2(p + k * kScratchPitch, p + (k + 1) * kScratchPitch);
      const __m256i out = vsums_words(r, pairs);
      int16_t* d = dst + y * dst_stride + x;
      if (four)
        store8x2(d, d + dst_stride, out);
      else
        store16x2(d, d + dst_stride, out);
    }
    for (; y < height; ++y) {
      const int16_t* p = scratch + y * kScratchPitch + x;
      #pragma GCC unroll 8
      for (int k = 0; k < N; ++k)
        r[k] = _mm256_castsi128_si256(four ? load8(p + k * kScratchPitch)
                                           : load16(p + k * kScratchPitch));
      const __m128i out = _mm256_castsi256_si128(vsums_words(r, pairs));
      int16_t* d = dst + y * dst_stride + x;
      if (four)
        store8(d, out);
      else
        store16(d, out);
    }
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

void dsp_install_avx2_luma(dsp_function_table* table) {
  install_row<0>(table);
  install_row<1>(table);
  install_row<2>(table);
  install_row<3>(table);
}
