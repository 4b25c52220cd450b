// AVX2 chroma interpolation (slots 4..7) and its fused bi- and uni-prediction
// forms (slots 90..97), equal to the portable kernels. Widths that are
// multiples of 8 run here (eight-wide blocks two rows per register), and the
// four-wide copies and two-dimensional filters; the other narrow blocks keep
// the SSE4.1 kernels. The two-dimensional filters keep their horizontal rows
// in registers. The 4-tap filter reads positions -1..+2; a
// row reads at most 8 bytes beyond the last sample it needs, and the vertical
// passes read exact rows.
#include "hevc/x86/avx2_common.h"
#include "hevc/x86/avx2_pred_out.h"
#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/dsp_sse41.h"

namespace vorlan::hevc {

namespace {

// fC[frac] as signed bytes, the 4-tap set repeated over the register.
inline __m256i chroma_bytes(int frac) {
  const int8_t* f = chroma_filter[frac];
  return _mm256_set1_epi32(static_cast<int32_t>((f[0] & 0xff) | (f[1] & 0xff) << 8 |
                                                (f[2] & 0xff) << 16 |
                                                static_cast<uint32_t>(f[3] & 0xff) << 24));
}

// Per lane: bytes x - 1 .. x + 2 of outputs 0..3 and 4..7 of a load at x - 1.
inline __m256i gather_lo() {
  return _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6));
}
inline __m256i gather_hi() {
  return _mm256_broadcastsi128_si256(
      _mm_setr_epi8(4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10));
}

// Eight horizontal sums per lane, each lane from its own 16 bytes at x - 1.
inline __m256i hsums(__m256i v, __m256i taps) {
  return _mm256_hadd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(v, gather_lo()), taps),
                           _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, gather_hi()), taps));
}

// Rows interleaved bytewise per lane, times (fC0, fC1) and (fC2, fC3); the
// partial sums of 8-bit samples lie within -2550..18870.
template <bool High>
inline __m256i vsums_bytes(__m256i r0, __m256i r1, __m256i r2, __m256i r3, __m256i t01,
                           __m256i t23) {
  return High ? _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(r0, r1), t01),
                                 _mm256_maddubs_epi16(_mm256_unpackhi_epi8(r2, r3), t23))
              : _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(r0, r1), t01),
                                 _mm256_maddubs_epi16(_mm256_unpacklo_epi8(r2, r3), t23));
}

// Four 16-bit rows, 32-bit products and sums, >> 6, saturating pack per lane
// (values of 8-bit samples stay inside -5897..22216, so it never saturates).
inline __m256i vsums_words(__m256i r0, __m256i r1, __m256i r2, __m256i r3, __m256i t01,
                           __m256i t23) {
  const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r0, r1), t01),
                                      _mm256_madd_epi16(_mm256_unpacklo_epi16(r2, r3), t23));
  const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r0, r1), t01),
                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(r2, r3), t23));
  return _mm256_packs_epi32(_mm256_srai_epi32(lo, 6), _mm256_srai_epi32(hi, 6));
}

inline __m128i low_lane(__m256i v) { return _mm256_castsi256_si128(v); }
inline __m128i high_lane(__m256i v) { return _mm256_extracti128_si256(v, 1); }

// Blocks the AVX2 loops leave to the SSE4.1 kernels: straight into the 16-bit
// predictions, or through a buffer and the SSE4.1 output into the picture.
constexpr int kPredPitch = 64;

inline void narrow(const words_out& out, chroma_interp_fn kernel, const uint8_t* src,
                   ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                   int16_t* scratch) {
  kernel(out.dst, out.stride, src, src_stride, width, height, xFrac, yFrac, scratch);
}
inline void narrow(const bi_out& out, chroma_interp_fn kernel, const uint8_t* src,
                   ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                   int16_t* scratch) {
  alignas(16) int16_t pred1[kPredPitch * 64];
  kernel(pred1, kPredPitch, src, src_stride, width, height, xFrac, yFrac, scratch);
  sse41_put_pred_bi_strides(out.dst, out.stride, out.pred0, out.pred0_stride, pred1, kPredPitch,
                            width, height);
}
inline void narrow(const uni_out& out, chroma_interp_fn kernel, const uint8_t* src,
                   ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                   int16_t* scratch) {
  alignas(16) int16_t pred[kPredPitch * 64];
  kernel(pred, kPredPitch, src, src_stride, width, height, xFrac, yFrac, scratch);
  sse41_put_pred_uni(out.dst, out.stride, pred, kPredPitch, width, height);
}

// Widths that are multiples of 4; 2 and 6 go to SSE4.1.
template <typename Out>
void copy(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int width, int height,
          int16_t* scratch) {
  if (width % 4) {
    narrow(out, sse41_chroma_copy, src, src_stride, width, height, 0, 0, scratch);
    return;
  }
  copy_block(out, src, src_stride, width, height);
}

// One row y of horizontal sums, 16 per step (width a multiple of 8).
template <typename Out>
inline void hfilter_row(const Out& out, int y, const uint8_t* src, int width, __m256i taps) {
  int x = 0;
  for (; x + 16 <= width; x += 16) out.put16(y, x, hsums(load16x2(src + x - 1, src + x + 7), taps));
  if (x < width) out.put8(y, x, low_lane(hsums(_mm256_castsi128_si256(load16(src + x - 1)), taps)));
}

template <typename Out>
void interp_h(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int width, int height,
              int xFrac, int yFrac, int16_t* scratch) {
  if (width % 8) {
    narrow(out, sse41_chroma_interp_h, src, src_stride, width, height, xFrac, yFrac, scratch);
    return;
  }
  const __m256i taps = chroma_bytes(xFrac);
  int y = 0;
  if (width == 8)
    for (; y + 2 <= height; y += 2, src += 2 * src_stride) {
      const __m256i v = hsums(load16x2(src - 1, src + src_stride - 1), taps);
      out.put8(y, 0, low_lane(v));
      out.put8(y + 1, 0, high_lane(v));
    }
  for (; y < height; ++y, src += src_stride) hfilter_row(out, y, src, width, taps);
}

template <typename Out>
void interp_v(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int width, int height,
              int xFrac, int yFrac, int16_t* scratch) {
  if (width % 8 || height % 2) {
    narrow(out, sse41_chroma_interp_v, src, src_stride, width, height, xFrac, yFrac, scratch);
    return;
  }
  const int8_t* f = chroma_filter[yFrac];
  const __m256i t01 = byte_pair(f[0], f[1]), t23 = byte_pair(f[2], f[3]);
  const uint8_t* s = src - src_stride;
  int x = 0;
  // 32 samples of a row: lanes hold samples 0..15 and 16..31.
  for (; x + 32 <= width; x += 32)
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = s + y * src_stride + x;
      const __m256i r0 = load32(p), r1 = load32(p + src_stride), r2 = load32(p + 2 * src_stride),
                    r3 = load32(p + 3 * src_stride);
      const __m256i lo = vsums_bytes<false>(r0, r1, r2, r3, t01, t23);
      const __m256i hi = vsums_bytes<true>(r0, r1, r2, r3, t01, t23);
      out.put16(y, x, _mm256_permute2x128_si256(lo, hi, 0x20));
      out.put16(y, x + 16, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
  // 16 or 8 samples of rows y (low lane) and y + 1 (high lane); heights are even.
  for (; x < width; x += 16) {
    const bool eight = x + 16 > width;
    for (int y = 0; y < height; y += 2) {
      const uint8_t* p = s + y * src_stride + x;
      __m256i r[5];
      #pragma GCC unroll 8
      for (int k = 0; k < 5; ++k)
        r[k] = eight ? _mm256_castsi128_si256(load8(p + k * src_stride))
                     : _mm256_castsi128_si256(load16(p + k * src_stride));
      __m256i w[4];
      #pragma GCC unroll 8
      for (int k = 0; k < 4; ++k)
        w[k] = _mm256_inserti128_si256(r[k], _mm256_castsi256_si128(r[k + 1]), 1);
      const __m256i lo = vsums_bytes<false>(w[0], w[1], w[2], w[3], t01, t23);
      if (eight) {
        out.put8(y, x, low_lane(lo));
        out.put8(y + 1, x, high_lane(lo));
      } else {
        const __m256i hi = vsums_bytes<true>(w[0], w[1], w[2], w[3], t01, t23);
        out.put16(y, x, _mm256_permute2x128_si256(lo, hi, 0x20));
        out.put16(y + 1, x, _mm256_permute2x128_si256(lo, hi, 0x31));
      }
    }
  }
}

// Columns x0 .. x0 + 7 without scratch: h[i] holds horizontal rows (2i, 2i + 1)
// of the footprint, rows -1 .. height + 1, in its lanes; the last pair has only
// row height + 1, so no row beyond the footprint is read.
template <typename Out>
void interp_hv_8(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int x0, int height,
                 __m256i taps, __m256i t01, __m256i t23) {
  const uint8_t* s = src - src_stride - 1 + x0;
  __m256i a = hsums(load16x2(s, s + src_stride), taps);
  __m256i b = hsums(load16x2(s + 2 * src_stride, s + 3 * src_stride), taps);
  s += 4 * src_stride;
  for (int y = 0; y < height; y += 2, s += 2 * src_stride) {
    const __m256i c = y + 2 < height ? hsums(load16x2(s, s + src_stride), taps)
                                     : hsums(_mm256_castsi128_si256(load16(s)), taps);
    const __m256i ab = _mm256_permute2x128_si256(a, b, 0x21);
    const __m256i bc = _mm256_permute2x128_si256(b, c, 0x21);
    const __m256i v = vsums_words(a, ab, b, bc, t01, t23);
    out.put8(y, x0, low_lane(v));
    out.put8(y + 1, x0, high_lane(v));
    a = b;
    b = c;
  }
}

// Four horizontal sums of up to four rows (x - 1 .. x + 6 of each), rows 0 and
// 1 in the low lane, 2 and 3 in the high lane; rows past `count` are not read.
inline __m256i hsums4x4(const uint8_t* p, ptrdiff_t stride, int count, __m256i taps) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi64(load8(p - 1), load8(p + stride - 1));
  const __m128i hi = _mm_unpacklo_epi64(load8(p + 2 * stride - 1),
                                        count > 3 ? load8(p + 3 * stride - 1) : zero);
  const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  const __m256i gather_upper = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(8, 9, 10, 11, 9, 10, 11, 12, 10, 11, 12, 13, 11, 12, 13, 14));
  return _mm256_hadd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(v, gather_lo()), taps),
                           _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, gather_upper), taps));
}

// Four-wide blocks, heights a multiple of 4, four rows per register: a holds
// horizontal rows y - 1 .. y + 2 of the footprint, b rows y + 3 .. y + 6 (only
// three of them at the end, so no row beyond the footprint is read).
template <typename Out>
void interp_hv_4(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int height, __m256i taps,
                 __m256i t01, __m256i t23) {
  const uint8_t* s = src - src_stride;
  __m256i a = hsums4x4(s, src_stride, 4, taps);
  s += 4 * src_stride;
  for (int y = 0; y < height; y += 4, s += 4 * src_stride) {
    const __m256i b = hsums4x4(s, src_stride, y + 4 < height ? 4 : 3, taps);
    const __m256i r2 = _mm256_permute2x128_si256(a, b, 0x21);
    const __m256i r1 = _mm256_alignr_epi8(r2, a, 8);
    const __m256i r3 = _mm256_alignr_epi8(b, r2, 8);
    const __m256i v = vsums_words(a, r1, r2, r3, t01, t23);
    const __m128i lo = low_lane(v), hi = high_lane(v);
    out.put4(y, 0, lo);
    out.put4(y + 1, 0, _mm_srli_si128(lo, 8));
    out.put4(y + 2, 0, hi);
    out.put4(y + 3, 0, _mm_srli_si128(hi, 8));
    a = b;
  }
}

// Columns 0 .. width16 - 1 (a multiple of 16), 16 at a time without scratch:
// the last four horizontal rows stay in registers, one new row per output row,
// so the footprint's rows -1 .. height + 1 are each filtered and read once.
template <typename Out>
void interp_hv_16(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int width16, int height,
                  __m256i taps, __m256i t01, __m256i t23) {
  for (int x = 0; x < width16; x += 16) {
    const uint8_t* s = src - src_stride + x - 1;
    __m256i h0 = hsums(load16x2(s, s + 8), taps);
    __m256i h1 = hsums(load16x2(s + src_stride, s + src_stride + 8), taps);
    __m256i h2 = hsums(load16x2(s + 2 * src_stride, s + 2 * src_stride + 8), taps);
    s += 3 * src_stride;
    for (int y = 0; y < height; ++y, s += src_stride) {
      const __m256i h3 = hsums(load16x2(s, s + 8), taps);
      out.put16(y, x, vsums_words(h0, h1, h2, h3, t01, t23));
      h0 = h1;
      h1 = h2;
      h2 = h3;
    }
  }
}

template <typename Out>
void interp_hv(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int width, int height,
               int xFrac, int yFrac, int16_t* scratch) {
  const bool four_rows = width == 4 && height % 4 == 0;
  if (!four_rows && (width % 8 || height % 2)) {
    narrow(out, sse41_chroma_interp_hv, src, src_stride, width, height, xFrac, yFrac, scratch);
    return;
  }
  const __m256i taps = chroma_bytes(xFrac);
  const int8_t* f = chroma_filter[yFrac];
  const __m256i t01 = word_pair(f[0], f[1]), t23 = word_pair(f[2], f[3]);
  if (four_rows) {
    interp_hv_4(out, src, src_stride, height, taps, t01, t23);
    return;
  }
  const int width16 = width & ~15;
  interp_hv_16(out, src, src_stride, width16, height, taps, t01, t23);
  if (width16 < width) interp_hv_8(out, src, src_stride, width16, height, taps, t01, t23);
}

// Slot 4 + kind, kind = (xFrac != 0) + 2 (yFrac != 0), into `out`.
template <int Kind, typename Out>
void interp(const Out& out, const uint8_t* src, ptrdiff_t src_stride, int width, int height,
            int xFrac, int yFrac, int16_t* scratch) {
  if constexpr (Kind == 0)
    copy(out, src, src_stride, width, height, scratch);
  else if constexpr (Kind == 1)
    interp_h(out, src, src_stride, width, height, xFrac, yFrac, scratch);
  else if constexpr (Kind == 2)
    interp_v(out, src, src_stride, width, height, xFrac, yFrac, scratch);
  else
    interp_hv(out, src, src_stride, width, height, xFrac, yFrac, scratch);
}

template <int Kind>
void chroma_interp(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                   int width, int height, int xFrac, int yFrac, int16_t* scratch) {
  interp<Kind>(words_out{dst, dst_stride}, src, src_stride, width, height, xFrac, yFrac, scratch);
}

template <int Kind>
void chroma_interp_bi(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* pred0,
                      ptrdiff_t pred0_stride, const uint8_t* src, ptrdiff_t src_stride, int width,
                      int height, int xFrac, int yFrac, int16_t* scratch) {
  interp<Kind>(bi_out{dst, dst_stride, pred0, pred0_stride}, src, src_stride, width, height, xFrac,
               yFrac, scratch);
}

template <int Kind>
void chroma_interp_uni(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                       ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                       int16_t* scratch) {
  interp<Kind>(uni_out{dst, dst_stride}, src, src_stride, width, height, xFrac, yFrac, scratch);
}

template <int Kind>
void install(dsp_function_table* table) {
  table->chroma_interp[Kind] = chroma_interp<Kind>;
  table->chroma_interp_bi[Kind] = chroma_interp_bi<Kind>;
  table->chroma_interp_uni[Kind] = chroma_interp_uni<Kind>;
}

}  // namespace

void dsp_install_avx2_chroma(dsp_function_table* table) {
  install<0>(table);
  install<1>(table);
  install<2>(table);
  install<3>(table);
}

}  // namespace vorlan::hevc
