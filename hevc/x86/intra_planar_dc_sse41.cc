// SSE4.1 planar and DC intra prediction (slots 98..105), equal to the portable
// ones. Planar keeps, per group of eight columns, the part of each weighted sum
// that does not depend on the left sample in a register and advances it row by
// row; every sum stays below 2^15 (at most 64 x 255 + 32). DC sums the edges
// with psadbw and writes whole rows, then the filtered top row and the
// filtered left column over them. The 4x4 chroma pair (slot 131) predicts the
// Cb and Cr blocks of one mode together: one dispatch, the angular tables
// loaded once, and both DC sums from one psadbw.
#include <smmintrin.h>

#include "hevc/intra_pred.h"
#include "hevc/x86/angular_rows4.h"
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

template <int N>
constexpr int kLog2 = N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5;

// 4 x 4 planar: two rows per register, each 16-bit lane one sample.
void planar4(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref) {
  const __m128i top_right = _mm_set1_epi16(int16_t(ref[5])), bottom_left = _mm_set1_epi16(int16_t(ref[-5]));
  const __m128i x_plus_1 = _mm_setr_epi16(1, 2, 3, 4, 1, 2, 3, 4);
  const __m128i left_weight = _mm_sub_epi16(_mm_set1_epi16(4), x_plus_1);
  const __m128i top = _mm_cvtepu8_epi16(_mm_shuffle_epi32(load4(ref + 1), 0));
  const __m128i step = _mm_sub_epi16(bottom_left, top);
  // Rows 0 and 1: (x + 1) top_right + (3 - y) top + (y + 1) bottom_left + 4.
  const __m128i row0 =
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x_plus_1, top_right), _mm_mullo_epi16(top, _mm_set1_epi16(3))),
                    _mm_add_epi16(bottom_left, _mm_set1_epi16(4)));
  const __m128i upper = _mm_add_epi16(row0, _mm_unpackhi_epi64(_mm_setzero_si128(), step));
  const __m128i lower = _mm_add_epi16(upper, _mm_add_epi16(step, step));
  // The left samples ref[-1 - y], each across its row's four lanes.
  const __m128i left = _mm_cvtepu8_epi16(load4(ref - 4));  // ref[-4..-1]
  const __m128i left_upper = _mm_shuffle_epi8(left, _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 4, 5, 4, 5, 4, 5, 4, 5));
  const __m128i left_lower = _mm_shuffle_epi8(left, _mm_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 0, 1, 0, 1, 0, 1, 0, 1));
  const __m128i block =
      _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left_weight, left_upper), upper), 3),
                       _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left_weight, left_lower), lower), 3));
  store_block4x4(dst, stride, block);
}

// Columns x0 .. x0 + 8 kGroups - 1 of every row; dst points at column x0.
template <int N, int kGroups>
void planar_columns(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int x0) {
  const __m128i top_right = _mm_set1_epi16(int16_t(ref[1 + N])), bottom_left = _mm_set1_epi16(int16_t(ref[-1 - N]));
  __m128i left_weight[kGroups], partial[kGroups], step[kGroups];
  for (int g = 0; g < kGroups; g++) {
    const int x = x0 + 8 * g;
    const __m128i x_plus_1 = _mm_add_epi16(_mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8), _mm_set1_epi16(int16_t(x)));
    const __m128i top = _mm_cvtepu8_epi16(load8(ref + 1 + x));
    left_weight[g] = _mm_sub_epi16(_mm_set1_epi16(N), x_plus_1);
    // Row 0 but the left sample: (x + 1) top_right + (N - 1) top + bottom_left + N.
    partial[g] =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x_plus_1, top_right), _mm_mullo_epi16(top, _mm_set1_epi16(N - 1))),
                      _mm_add_epi16(bottom_left, _mm_set1_epi16(N)));
    step[g] = _mm_sub_epi16(bottom_left, top);
  }
  for (int y = 0; y < N; y++, dst += stride) {
    const __m128i left = _mm_set1_epi16(int16_t(ref[-1 - y]));
    __m128i sums[kGroups];
    for (int g = 0; g < kGroups; g++) {
      sums[g] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left_weight[g], left), partial[g]), kLog2<N> + 1);
      partial[g] = _mm_add_epi16(partial[g], step[g]);
    }
    if constexpr (kGroups == 1)
      store8(dst, _mm_packus_epi16(sums[0], sums[0]));
    else
      store16(dst, _mm_packus_epi16(sums[0], sums[1]));
  }
}

// 8, 16 or 32 columns: at most 16 at a time, so that the sums of a row stay in registers.
template <int N>
void planar(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref) {
  if constexpr (N == 8) {
    planar_columns<8, 1>(dst, stride, ref, 0);
  } else {
    for (int x0 = 0; x0 < N; x0 += 16) planar_columns<N, 2>(dst + x0, stride, ref, x0);
  }
}

// The N samples above plus the N on the left.
template <int N>
int edge_sum(const uint8_t* ref) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum;
  if constexpr (N == 4) {
    sum = _mm_sad_epu8(_mm_unpacklo_epi32(load4(ref + 1), load4(ref - 4)), zero);
  } else if constexpr (N == 8) {
    sum = _mm_sad_epu8(_mm_unpacklo_epi64(load8(ref + 1), load8(ref - 8)), zero);
  } else {
    sum = zero;
    for (int i = 0; i < N; i += 16)
      sum = _mm_add_epi64(
          sum, _mm_add_epi64(_mm_sad_epu8(load16(ref + 1 + i), zero), _mm_sad_epu8(load16(ref - N + i), zero)));
  }
  return _mm_cvtsi128_si32(_mm_add_epi64(sum, _mm_srli_si128(sum, 8)));
}

// (v + 3 dc + 2) >> 2 of eight samples, as 16-bit values.
inline __m128i filtered8(__m128i samples, __m128i bias) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_cvtepu8_epi16(samples), bias), 2);
}

// The filtered corner: (p[-1][0] + 2 dc + p[0][-1] + 2) >> 2.
inline int filtered_corner(const uint8_t* ref, int dc) { return (ref[-1] + 2 * dc + ref[1] + 2) >> 2; }

// 4 x 4 DC: the whole block in one register, the luma edge filter blended in.
void dc4(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int cIdx) {
  const int dc = (edge_sum<4>(ref) + 4) >> 3;
  __m128i block = _mm_set1_epi8(char(dc));
  if (cIdx == 0) {
    // Bytes 0..3 the filtered ref[1..4], 4..7 the filtered ref[-4..-1].
    const __m128i f = _mm_packus_epi16(
        filtered8(_mm_unpacklo_epi32(load4(ref + 1), load4(ref - 4)), _mm_set1_epi16(int16_t(3 * dc + 2))),
        _mm_setzero_si128());
    const __m128i placed = _mm_shuffle_epi8(f, _mm_setr_epi8(0, 1, 2, 3, 6, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0));
    block = _mm_blendv_epi8(block, placed, _mm_setr_epi8(0, -1, -1, -1, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0));
    block = _mm_insert_epi8(block, filtered_corner(ref, dc), 0);
  }
  store_block4x4(dst, stride, block);
}

void chroma_pair4(uint8_t* dst_cb, uint8_t* dst_cr, ptrdiff_t stride, const uint8_t* ref_cb, const uint8_t* ref_cr,
                  int mode) {
  if (mode == INTRA_PLANAR) {
    planar4(dst_cb, stride, ref_cb);
    planar4(dst_cr, stride, ref_cr);
    return;
  }
  if (mode == INTRA_DC) {
    // The four samples above and the four on the left of Cb in the low half,
    // of Cr in the high one: each half's sum is at most 8 x 255, so its low
    // byte after the shift is the whole DC value.
    const __m128i edges = _mm_unpacklo_epi64(_mm_unpacklo_epi32(load4(ref_cb + 1), load4(ref_cb - 4)),
                                             _mm_unpacklo_epi32(load4(ref_cr + 1), load4(ref_cr - 4)));
    const __m128i dc = _mm_srli_epi64(_mm_add_epi64(_mm_sad_epu8(edges, _mm_setzero_si128()), _mm_set1_epi64x(4)), 3);
    store_block4x4(dst_cb, stride, _mm_shuffle_epi8(dc, _mm_setzero_si128()));
    store_block4x4(dst_cr, stride, _mm_shuffle_epi8(dc, _mm_set1_epi8(8)));
    return;
  }
  const rows4 cb = predict_rows4(line_window4(ref_cb, mode), mode);
  const rows4 cr = predict_rows4(line_window4(ref_cr, mode), mode);
  store_block4x4(dst_cb, stride, _mm_packus_epi16(cb.first, cb.second));
  store_block4x4(dst_cr, stride, _mm_packus_epi16(cr.first, cr.second));
}

template <int N>
void store_row(uint8_t* out, __m128i v) {
  if constexpr (N == 8) {
    store8(out, v);
  } else {
    for (int i = 0; i < N; i += 16) store16(out + i, v);
  }
}

template <int N>
void dc(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int cIdx) {
  const int dc = (edge_sum<N>(ref) + N) >> (kLog2<N> + 1);
  const __m128i value = _mm_set1_epi8(char(dc));
  const bool filtered = cIdx == 0 && N < 32;
  for (int y = filtered ? 1 : 0; y < N; y++) store_row<N>(dst + y * stride, value);
  if (!filtered) return;
  const __m128i bias = _mm_set1_epi16(int16_t(3 * dc + 2));
  // The top row, then the left column below the corner: column[y] is the
  // filtered ref[-1 - y].
  alignas(16) uint8_t column[16];
  if constexpr (N == 8) {
    store8(dst, _mm_insert_epi8(_mm_packus_epi16(filtered8(load8(ref + 1), bias), bias), filtered_corner(ref, dc), 0));
    const __m128i left = _mm_packus_epi16(filtered8(load8(ref - 8), bias), bias);
    _mm_store_si128(reinterpret_cast<__m128i*>(column),
                    _mm_shuffle_epi8(left, _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 8, 8, 8, 8, 8, 8, 8, 8)));
  } else {
    const __m128i top = load16(ref + 1);
    const __m128i top_row = _mm_packus_epi16(filtered8(top, bias), filtered8(_mm_unpackhi_epi64(top, top), bias));
    store16(dst, _mm_insert_epi8(top_row, filtered_corner(ref, dc), 0));
    const __m128i side = load16(ref - 16);
    const __m128i left = _mm_packus_epi16(filtered8(side, bias), filtered8(_mm_unpackhi_epi64(side, side), bias));
    _mm_store_si128(reinterpret_cast<__m128i*>(column),
                    _mm_shuffle_epi8(left, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)));
  }
  for (int y = 1; y < N; y++) dst[y * stride] = column[y];
}

}  // namespace

void dsp_install_sse41_intra_planar_dc(dsp_function_table* table) {
  table->intra_planar[0] = planar4;
  table->intra_planar[1] = planar<8>;
  table->intra_planar[2] = planar<16>;
  table->intra_planar[3] = planar<32>;
  table->intra_dc[0] = dc4;
  table->intra_dc[1] = dc<8>;
  table->intra_dc[2] = dc<16>;
  table->intra_dc[3] = dc<32>;
  table->intra_chroma_pair4 = chroma_pair4;
}

}  // namespace vorlan::hevc
