// AVX2 luma interpolation (slots 8..23), equal to the portable kernels. As in
// the SSE4.1 kernels every filter starts at its first non-zero tap, a
// horizontal step reads at most 8 bytes past the last sample it needs and
// vertical steps read exact rows. Blocks 8 wide run two rows per register,
// wider ones 16 (or 32) samples of a row. The same filters serve the fused
// bi-prediction (slots 58..73), which averages each result with the list-0
// prediction, and the fused uni-prediction (slots 74..89), which rounds it;
// both write the picture instead of a 16-bit block.
#include "hevc/x86/avx2_common.h"
#include "hevc/x86/avx2_pred_out.h"
#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/luma_taps.h"

namespace vorlan::hevc {

namespace {

// Every helper below is always inlined, so that each slot is one function
// whose rows and taps stay in registers: left to itself, the compiler stops
// inlining once the file has many instances and then spills them.
constexpr int kScratchPitch = 64;

inline __m128i low_lane(__m256i v) { return _mm256_castsi256_si128(v); }
inline __m128i high_lane(__m256i v) { return _mm256_extracti128_si256(v, 1); }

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
  [[gnu::always_inline]] explicit byte_taps(const int8_t* t) {
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
      pair[j] = byte_pair(t[2 * j], t[2 * j + 1]);
      window[j] = load32(kWindows.bytes[j]);
    }
  }
};

// Eight horizontal sums per lane, each lane from its own 16 bytes at a first
// tap. The partial sums stay inside -6120..22440: nothing saturates or wraps.
[[gnu::always_inline]] inline __m256i hsums(__m256i v, const byte_taps& t) {
  return _mm256_add_epi16(
      _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(v, t.window[0]), t.pair[0]),
                       _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, t.window[1]), t.pair[1])),
      _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(v, t.window[2]), t.pair[2]),
                       _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, t.window[3]), t.pair[3])));
}
// The same for one row of eight outputs.
[[gnu::always_inline]] inline __m128i hsums8(const uint8_t* first, const byte_taps& t) {
  return _mm256_castsi256_si128(hsums(_mm256_castsi128_si256(load16(first)), t));
}

// One row y of horizontal sums from the first tap on; puts exactly `width` values.
template <typename Out>
[[gnu::always_inline]] inline void hfilter_row(const Out& out, int y, const uint8_t* first, int width,
                                               const byte_taps& t) {
  int x = 0;
  for (; x + 16 <= width; x += 16) out.put16(y, x, hsums(load16x2(first + x, first + x + 8), t));
  if (x + 8 <= width) {
    out.put8(y, x, hsums8(first + x, t));
    x += 8;
  }
  if (x < width) out.put4(y, x, hsums8(first + x, t));
}

// `rows` rows of horizontal sums; eight-wide blocks two rows per step.
template <typename Out>
[[gnu::always_inline]] inline void hfilter_rows(const Out& out, const uint8_t* first, ptrdiff_t src_stride, int width,
                                                int rows, const byte_taps& t) {
  int r = 0;
  if (width == 8)
    for (; r + 2 <= rows; r += 2, first += 2 * src_stride) {
      const __m256i v = hsums(load16x2(first, first + src_stride), t);
      out.put8(r, 0, low_lane(v));
      out.put8(r + 1, 0, high_lane(v));
    }
  for (; r < rows; ++r, first += src_stride) hfilter_row(out, r, first, width, t);
}

template <int xFrac, typename Out>
[[gnu::always_inline]] inline void interp_h(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int width,
                                            int height) {
  const byte_taps t(kTaps[xFrac]);
  hfilter_rows(out, src - luma_margin_before[xFrac], src_stride, width, height, t);
}

// Rows r[0..7] interleaved bytewise and multiplied by the tap pairs, per lane:
// the low (unpacklo) or high (unpackhi) eight bytes of each lane.
template <bool High>
[[gnu::always_inline]] inline __m256i vsums_bytes(const __m256i* r, const __m256i* pairs) {
  __m256i s[4];
  #pragma GCC unroll 8
  for (int j = 0; j < 4; ++j)
    s[j] = _mm256_maddubs_epi16(High ? _mm256_unpackhi_epi8(r[2 * j], r[2 * j + 1])
                                     : _mm256_unpacklo_epi8(r[2 * j], r[2 * j + 1]),
                                pairs[j]);
  return _mm256_add_epi16(_mm256_add_epi16(s[0], s[1]), _mm256_add_epi16(s[2], s[3]));
}

// Columns 0 .. (a multiple of 32) of 32 samples a row, lanes holding samples
// 0..15 and 16..31: rows[k] holds source row y + k, so each step loads only
// its last row. Returns the first column left.
template <int N, typename Out>
[[gnu::always_inline]] inline int vfilter_bytes_rows32(const Out& out, const uint8_t* s, ptrdiff_t src_stride,
                                                       int width, int height, const __m256i* pairs) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const uint8_t* column = s + x;
    __m256i rows[8];
    rows[7] = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k + 1 < N; ++k) rows[k] = load32(column + k * src_stride);
    for (int y = 0; y < height; ++y) {
      rows[N - 1] = load32(column + (y + N - 1) * src_stride);
      const __m256i lo = vsums_bytes<false>(rows, pairs), hi = vsums_bytes<true>(rows, pairs);
      out.put16(y, x, _mm256_permute2x128_si256(lo, hi, 0x20));
      out.put16(y, x + 16, _mm256_permute2x128_si256(lo, hi, 0x31));
#pragma GCC unroll 8
      for (int k = 0; k + 1 < N; ++k) rows[k] = rows[k + 1];
    }
  }
  return x;
}

template <int N, typename Out>
[[gnu::always_inline]] inline void vfilter_bytes_block(const Out& out, const uint8_t* s, ptrdiff_t src_stride,
                                                       int width, int height, const __m256i* pairs) {
  __m256i r[8];
  r[7] = _mm256_setzero_si256();
  int x = 0;
  x = vfilter_bytes_rows32<N>(out, s, src_stride, width, height, pairs);
  // 16 samples of rows y (low lane) and y + 1 (high lane).
  if (x + 16 <= width) {
    int y = 0;
    for (; y + 2 <= height; y += 2) {
      const uint8_t* p = s + y * src_stride + x;
#pragma GCC unroll 8
      for (int k = 0; k < N; ++k) r[k] = load16x2(p + k * src_stride, p + (k + 1) * src_stride);
      const __m256i lo = vsums_bytes<false>(r, pairs), hi = vsums_bytes<true>(r, pairs);
      out.put16(y, x, _mm256_permute2x128_si256(lo, hi, 0x20));
      out.put16(y + 1, x, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    for (; y < height; ++y) {
      const uint8_t* p = s + y * src_stride + x;
#pragma GCC unroll 8
      for (int k = 0; k < N; ++k) r[k] = _mm256_castsi128_si256(load16(p + k * src_stride));
      const __m256i lo = vsums_bytes<false>(r, pairs), hi = vsums_bytes<true>(r, pairs);
      out.put8(y, x, low_lane(lo));
      out.put8(y, x + 8, low_lane(hi));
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
      if (four) {
        out.put4(y, x, low_lane(lo));
        out.put4(y + 1, x, high_lane(lo));
      } else {
        out.put8(y, x, low_lane(lo));
        out.put8(y + 1, x, high_lane(lo));
      }
    }
    for (; y < height; ++y) {
      const uint8_t* p = s + y * src_stride + x;
#pragma GCC unroll 8
      for (int k = 0; k < N; ++k)
        r[k] = _mm256_castsi128_si256(four ? load4(p + k * src_stride) : load8(p + k * src_stride));
      const __m128i lo = low_lane(vsums_bytes<false>(r, pairs));
      if (four)
        out.put4(y, x, lo);
      else
        out.put8(y, x, lo);
    }
  }
}

template <int yFrac, typename Out>
[[gnu::always_inline]] inline void interp_v(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int width,
                                            int height) {
  const int8_t* t = kTaps[yFrac];
  const __m256i pairs[4] = {byte_pair(t[0], t[1]), byte_pair(t[2], t[3]), byte_pair(t[4], t[5]),
                            byte_pair(t[6], t[7])};
  vfilter_bytes_block<tap_count(yFrac)>(out, src - luma_margin_before[yFrac] * src_stride, src_stride,
                                        width, height, pairs);
}

// Eight 16-bit rows r[0..7] of the scratch: 32-bit products and sums, >> 6,
// and a saturating pack per lane, so the (2, 2) values above 32767 that
// extreme patterns produce stay white as in the portable kernel.
[[gnu::always_inline]] inline __m256i vsums_words(const __m256i* r, const __m256i* pairs) {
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

// Columns 0 .. width16 - 1 (a multiple of 16), 16 at a time without scratch:
// the last N horizontal rows stay in registers, one new row per output row,
// so each row of the footprint (first tap row on) is filtered and read once.
template <int N, typename Out>
[[gnu::always_inline]] inline void hv_rows_16(const Out& out, const uint8_t* first, ptrdiff_t src_stride, int width16,
                                              int height, const byte_taps& taps, const __m256i* pairs) {
  for (int x = 0; x < width16; x += 16) {
    const uint8_t* s = first + x;
    __m256i r[8];
    r[7] = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k + 1 < N; ++k, s += src_stride) r[k] = hsums(load16x2(s, s + 8), taps);
    for (int y = 0; y < height; ++y, s += src_stride) {
      r[N - 1] = hsums(load16x2(s, s + 8), taps);
      out.put16(y, x, vsums_words(r, pairs));
#pragma GCC unroll 8
      for (int k = 0; k + 1 < N; ++k) r[k] = r[k + 1];
    }
  }
}

// Columns x0 .. x0 + 7 without scratch, two rows per register: p[j] holds
// horizontal rows y + 2j and y + 2j + 1 and the odd-offset rows of the taps
// are formed across two of them. With eight taps the newest pair of the last
// step has only its first row, so no row beyond the footprint is read.
template <int N, typename Out>
[[gnu::always_inline]] inline void hv_rows_8(const Out& out, const uint8_t* first, ptrdiff_t src_stride, int x0,
                                             int height, const byte_taps& taps, const __m256i* pairs) {
  constexpr int kPairs = N / 2 + 1;
  const uint8_t* s = first + x0;
  __m256i p[kPairs];
#pragma GCC unroll 8
  for (int j = 0; j + 1 < kPairs; ++j, s += 2 * src_stride)
    p[j] = hsums(load16x2(s, s + src_stride), taps);
  for (int y = 0; y < height; y += 2, s += 2 * src_stride) {
    p[kPairs - 1] = N == 8 && y + 2 >= height ? hsums(_mm256_castsi128_si256(load16(s)), taps)
                                              : hsums(load16x2(s, s + src_stride), taps);
    __m256i r[8];
    r[7] = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
      r[k] = k % 2 ? _mm256_permute2x128_si256(p[k / 2], p[k / 2 + 1], 0x21) : p[k / 2];
    const __m256i v = vsums_words(r, pairs);
    out.put8(y, x0, low_lane(v));
    out.put8(y + 1, x0, high_lane(v));
#pragma GCC unroll 8
    for (int j = 0; j + 1 < kPairs; ++j) p[j] = p[j + 1];
  }
}

// Horizontal pass over the rows -B .. height + A - 1, then the vertical pass;
// both write exactly the block width. Widths that are multiples of 8 keep the
// horizontal rows in registers; 4 and 12 pass them through the scratch (pitch
// 64).
template <int xFrac, int yFrac, typename Out>
[[gnu::always_inline]] inline void interp_hv(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int width,
                                             int height, int16_t* scratch) {
  constexpr int N = tap_count(yFrac);
  const byte_taps taps(kTaps[xFrac]);
  const uint8_t* first = src - luma_margin_before[yFrac] * src_stride - luma_margin_before[xFrac];
  const int8_t* t = kTaps[yFrac];
  const __m256i pairs[4] = {word_pair(t[0], t[1]), word_pair(t[2], t[3]), word_pair(t[4], t[5]),
                            word_pair(t[6], t[7])};
  if (width % 8 == 0) {
    const int width16 = width & ~15;
    hv_rows_16<N>(out, first, src_stride, width16, height, taps, pairs);
    if (width16 < width) hv_rows_8<N>(out, first, src_stride, width16, height, taps, pairs);
    return;
  }
  const int rows = height + luma_margin_before[yFrac] + luma_margin_after[yFrac];
  hfilter_rows(words_out{scratch, kScratchPitch}, first, src_stride, width, rows, taps);
  __m256i r[8];
  r[7] = _mm256_setzero_si256();
  int x = 0;
  // 16 values of a row: the lanes' packs put outputs 0..7 low and 8..15 high.
  for (; x + 16 <= width; x += 16)
    for (int y = 0; y < height; ++y) {
      const int16_t* p = scratch + y * kScratchPitch + x;
#pragma GCC unroll 8
      for (int k = 0; k < N; ++k) r[k] = load32(p + k * kScratchPitch);
      out.put16(y, x, vsums_words(r, pairs));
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
      const __m256i v = vsums_words(r, pairs);
      if (four) {
        out.put4(y, x, low_lane(v));
        out.put4(y + 1, x, high_lane(v));
      } else {
        out.put8(y, x, low_lane(v));
        out.put8(y + 1, x, high_lane(v));
      }
    }
    for (; y < height; ++y) {
      const int16_t* p = scratch + y * kScratchPitch + x;
#pragma GCC unroll 8
      for (int k = 0; k < N; ++k)
        r[k] = _mm256_castsi128_si256(four ? load8(p + k * kScratchPitch) : load16(p + k * kScratchPitch));
      const __m128i v = low_lane(vsums_words(r, pairs));
      if (four)
        out.put4(y, x, v);
      else
        out.put8(y, x, v);
    }
  }
}

// Fraction pair (xFrac, yFrac) into `out`.
template <int xFrac, int yFrac, typename Out>
[[gnu::always_inline]] inline void interp(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int width,
                                          int height, int16_t* scratch) {
  if constexpr (xFrac == 0 && yFrac == 0)
    copy_block(out, src, src_stride, width, height);
  else if constexpr (yFrac == 0)
    interp_h<xFrac>(out, src, src_stride, width, height);
  else if constexpr (xFrac == 0)
    interp_v<yFrac>(out, src, src_stride, width, height);
  else
    interp_hv<xFrac, yFrac>(out, src, src_stride, width, height, scratch);
}

template <int xFrac, int yFrac>
void luma_interp(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                 int width, int height, int16_t* scratch) {
  interp<xFrac, yFrac>(words_out{dst, dst_stride}, src, src_stride, width, height, scratch);
}

template <int xFrac, int yFrac>
void luma_interp_bi(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* pred0, ptrdiff_t pred0_stride,
                    const uint8_t* src, ptrdiff_t src_stride, int width, int height, int16_t* scratch) {
  interp<xFrac, yFrac>(bi_out{dst, dst_stride, pred0, pred0_stride}, src, src_stride, width, height,
                       scratch);
}

template <int xFrac, int yFrac>
void luma_interp_uni(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                     int width, int height, int16_t* scratch) {
  interp<xFrac, yFrac>(uni_out{dst, dst_stride}, src, src_stride, width, height, scratch);
}

template <int xFrac>
void install_row(dsp_function_table* table) {
  table->luma_interp[xFrac][0] = luma_interp<xFrac, 0>;
  table->luma_interp[xFrac][1] = luma_interp<xFrac, 1>;
  table->luma_interp[xFrac][2] = luma_interp<xFrac, 2>;
  table->luma_interp[xFrac][3] = luma_interp<xFrac, 3>;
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

void dsp_install_avx2_luma(dsp_function_table* table) {
  install_row<0>(table);
  install_row<1>(table);
  install_row<2>(table);
  install_row<3>(table);
}

}  // namespace vorlan::hevc
