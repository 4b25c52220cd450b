// Portable fractional sample interpolation (slots 4..23; 58..73 and 90..93
// with the bi-prediction average, 74..89 and 94..97 with the uni-prediction
// rounding), H.265 8.5.3.3.3 for
// 8-bit samples: shift1 = 0, shift2 = 6, shift3 = 6. Both filters run a
// horizontal pass into a column-major temporary (so the vertical pass reads
// consecutive values), then a vertical pass.
#include "hevc/dsp_clip.h"
#include "hevc/dsp_portable.h"

namespace vorlan::hevc {

namespace {

// Chroma blocks are at most 32 wide for 4:2:0; the temporary takes any width up
// to the 64 that the scratch pitch allows.
constexpr int kMaxChromaWidth = 64;
constexpr int kMaxChromaRows = 64 + 3;

void chroma_copy(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                 int width, int height, int, int, int16_t*) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dst[x] = static_cast<int16_t>(src[x] << 6);
    dst += dst_stride;
    src += src_stride;
  }
}

// Slots 5..7; never called with both fractions zero.
void chroma_interp_generic(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                           ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                           int16_t*) {
  int16_t tmp[kMaxChromaWidth * kMaxChromaRows];
  // Without a vertical fraction only the block's own rows are needed.
  const int above = yFrac ? 1 : 0;
  const int rows = yFrac ? height + 3 : height;
  const int8_t* fx = chroma_filter[xFrac];
  const uint8_t* row = src - above * src_stride;
  for (int r = 0; r < rows; ++r, row += src_stride) {
    for (int x = 0; x < width; ++x)
      tmp[x * rows + r] = static_cast<int16_t>(xFrac ? fx[0] * row[x - 1] + fx[1] * row[x] +
                                                           fx[2] * row[x + 1] + fx[3] * row[x + 2]
                                                     : row[x]);
  }
  const int8_t* fy = chroma_filter[yFrac];
  const int shift = xFrac ? 6 : 0;
  for (int x = 0; x < width; ++x) {
    const int16_t* col = tmp + x * rows;
    for (int y = 0; y < height; ++y) {
      const int16_t* t = col + y;
      dst[y * dst_stride + x] = static_cast<int16_t>(
          yFrac ? (fy[0] * t[0] + fy[1] * t[1] + fy[2] * t[2] + fy[3] * t[3]) >> shift : t[0]);
    }
  }
}

// Slots 90..93: the list-1 block at 14 bits, then put_pred_bi's average.
void chroma_interp_bi(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* pred0,
                      ptrdiff_t pred0_stride, const uint8_t* src, ptrdiff_t src_stride, int width,
                      int height, int xFrac, int yFrac, int16_t* scratch) {
  constexpr int kPitch = kMaxChromaWidth;
  int16_t pred1[kPitch * 64];
  if (xFrac || yFrac)
    chroma_interp_generic(pred1, kPitch, src, src_stride, width, height, xFrac, yFrac, scratch);
  else
    chroma_copy(pred1, kPitch, src, src_stride, width, height, 0, 0, scratch);
  for (int y = 0; y < height; ++y, dst += dst_stride, pred0 += pred0_stride)
    for (int x = 0; x < width; ++x) dst[x] = clip1((pred0[x] + pred1[y * kPitch + x] + 64) >> 7);
}

// Slots 94..97: the block at 14 bits, then put_pred_uni's rounding.
void chroma_interp_uni(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                       ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                       int16_t* scratch) {
  constexpr int kPitch = kMaxChromaWidth;
  int16_t pred[kPitch * 64];
  if (xFrac || yFrac)
    chroma_interp_generic(pred, kPitch, src, src_stride, width, height, xFrac, yFrac, scratch);
  else
    chroma_copy(pred, kPitch, src, src_stride, width, height, 0, 0, scratch);
  for (int y = 0; y < height; ++y, dst += dst_stride)
    for (int x = 0; x < width; ++x) dst[x] = clip1((pred[y * kPitch + x] + 32) >> 6);
}

// Slot 8. Luma widths are multiples of 4.
void luma_copy(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
               int width, int height, int16_t*) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 4) {
      dst[x] = static_cast<int16_t>(src[x] << 6);
      dst[x + 1] = static_cast<int16_t>(src[x + 1] << 6);
      dst[x + 2] = static_cast<int16_t>(src[x + 2] << 6);
      dst[x + 3] = static_cast<int16_t>(src[x + 3] << 6);
    }
    dst += dst_stride;
    src += src_stride;
  }
}

// Taps first_tap..last_tap of fL[frac] are the non-zero ones; tap t sits at position t - 3.
constexpr int first_tap(int frac) { return frac == 3 ? 1 : 0; }
constexpr int last_tap(int frac) { return frac == 1 ? 6 : 7; }

// The sum of fL[frac] over the consecutive values p[t - 3] (a row of samples or
// a column of the column-major temporary), written out at compile time for the
// non-zero taps only, so that no value outside the footprint is read.
template <int frac, int t = first_tap(frac), typename T>
inline int luma_taps(const T* p) {
  const int v = luma_filter[frac][t] * p[t - 3];
  if constexpr (t < last_tap(frac))
    return v + luma_taps<frac, t + 1>(p);
  else
    return v;
}

// Slots 9..23 with their fixed fraction pair. The scratch holds width x
// (height + 7) values. At (2, 2) extreme patterns reach 33150, which the 16-bit
// prediction sample cannot hold: the result saturates (white stays white).
template <int xFrac, int yFrac>
void luma_interp_generic(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                         ptrdiff_t src_stride, int width, int height, int16_t* scratch) {
  constexpr int B = luma_margin_before[yFrac];
  const int rows = height + B + luma_margin_after[yFrac];
  const uint8_t* row = src - B * src_stride;
  for (int r = 0; r < rows; ++r, row += src_stride) {
    for (int x = 0; x < width; ++x) {
      if constexpr (xFrac != 0)
        scratch[x * rows + r] = static_cast<int16_t>(luma_taps<xFrac>(row + x));
      else
        scratch[x * rows + r] = row[x];
    }
  }
  for (int x = 0; x < width; ++x) {
    const int16_t* col = scratch + x * rows + B;
    for (int y = 0; y < height; ++y) {
      if constexpr (yFrac != 0)
        dst[y * dst_stride + x] = clip16(luma_taps<yFrac>(col + y) >> (xFrac ? 6 : 0));
      else
        dst[y * dst_stride + x] = col[y];
    }
  }
}

// Slots 58..73: the list-1 block at 14 bits, then put_pred_bi's average.
template <int xFrac, int yFrac>
void luma_interp_bi_generic(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* pred0,
                            ptrdiff_t pred0_stride, const uint8_t* src, ptrdiff_t src_stride,
                            int width, int height, int16_t* scratch) {
  constexpr int kPitch = 64;
  int16_t pred1[kPitch * 64];
  if constexpr (xFrac == 0 && yFrac == 0)
    luma_copy(pred1, kPitch, src, src_stride, width, height, scratch);
  else
    luma_interp_generic<xFrac, yFrac>(pred1, kPitch, src, src_stride, width, height, scratch);
  for (int y = 0; y < height; ++y, dst += dst_stride, pred0 += pred0_stride)
    for (int x = 0; x < width; ++x) dst[x] = clip1((pred0[x] + pred1[y * kPitch + x] + 64) >> 7);
}

// Slots 74..89: the block at 14 bits, then put_pred_uni's rounding.
template <int xFrac, int yFrac>
void luma_interp_uni_generic(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                             ptrdiff_t src_stride, int width, int height, int16_t* scratch) {
  constexpr int kPitch = 64;
  int16_t pred[kPitch * 64];
  if constexpr (xFrac == 0 && yFrac == 0)
    luma_copy(pred, kPitch, src, src_stride, width, height, scratch);
  else
    luma_interp_generic<xFrac, yFrac>(pred, kPitch, src, src_stride, width, height, scratch);
  for (int y = 0; y < height; ++y, dst += dst_stride)
    for (int x = 0; x < width; ++x) dst[x] = clip1((pred[y * kPitch + x] + 32) >> 6);
}

template <int xFrac, int yFrac>
void install_luma(dsp_function_table* table) {
  table->luma_interp[xFrac][yFrac] = luma_interp_generic<xFrac, yFrac>;
  table->luma_interp_bi[xFrac][yFrac] = luma_interp_bi_generic<xFrac, yFrac>;
  table->luma_interp_uni[xFrac][yFrac] = luma_interp_uni_generic<xFrac, yFrac>;
  if constexpr (yFrac < 3)
    install_luma<xFrac, yFrac + 1>(table);
  else if constexpr (xFrac < 3)
    install_luma<xFrac + 1, 0>(table);
}

}  // namespace

void dsp_install_portable_interpolation(dsp_function_table* table) {
  table->chroma_interp[0] = chroma_copy;
  for (int i = 1; i < 4; ++i) table->chroma_interp[i] = chroma_interp_generic;
  for (int i = 0; i < 4; ++i) {
    table->chroma_interp_bi[i] = chroma_interp_bi;
    table->chroma_interp_uni[i] = chroma_interp_uni;
  }
  install_luma<0, 0>(table);
  table->luma_interp[0][0] = luma_copy;
}

}  // namespace vorlan::hevc
