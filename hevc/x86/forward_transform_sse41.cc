// SSE4.1 forward DST and DCT (slots 31..35): the portable matrix products with
// 32-bit sums from pmaddwd over pairs of positions, the same rounding shifts
// and the same saturation (packssdw) after each pass, so every output equals
// the portable one. The first pass runs along columns with the lanes over x;
// the second along rows with the lanes over the frequency k, so no transpose
// is needed. Rows of 4 values are loaded with their exact width. The fused
// residual, transform and quantisation (slots 117..120) runs the same steps
// on a residual it makes itself.
#include <smmintrin.h>

#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/forward_transform_pairs.h"
#include "hevc/x86/quantize_sse41.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

template <int N>
__m128i load_row(const int16_t* p) {
  if constexpr (N == 4)
    return load8(p);
  else
    return load16(p);
}

template <int N, int L, bool DST>
void forward_transform(int16_t* out, const int16_t* in, ptrdiff_t in_stride) {
  const coefficient_pairs<N, DST>& pairs = kPairs<N, DST>;
  constexpr int kLanes = N == 4 ? 4 : 8;
  alignas(16) int16_t t[N * N];

  // t[k][x] = sat16((sum_n M[k][n] in[n][x] + 2^(L-2)) >> (L - 1)).
  const __m128i round1 = _mm_set1_epi32(1 << (L - 2));
  for (int x = 0; x < N; x += kLanes) {
    __m128i lo[N / 2], hi[N / 2];
    for (int p = 0; p < N / 2; ++p) {
      const __m128i a = load_row<N>(in + (2 * p) * in_stride + x);
      const __m128i b = load_row<N>(in + (2 * p + 1) * in_stride + x);
      lo[p] = _mm_unpacklo_epi16(a, b);
      hi[p] = _mm_unpackhi_epi16(a, b);
    }
    for (int k = 0; k < N; ++k) {
      __m128i sum_lo = round1, sum_hi = round1;
      for (int p = 0; p < N / 2; ++p) {
        const __m128i c = _mm_set1_epi32(pairs.by_frequency[k][p]);
        sum_lo = _mm_add_epi32(sum_lo, _mm_madd_epi16(lo[p], c));
        if (N > 4) sum_hi = _mm_add_epi32(sum_hi, _mm_madd_epi16(hi[p], c));
      }
      const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(sum_lo, L - 1), _mm_srai_epi32(sum_hi, L - 1));
      if (N == 4)
        store8(t + k * N + x, packed);
      else
        _mm_store_si128(reinterpret_cast<__m128i*>(t + k * N + x), packed);
    }
  }

  // out[y][k] = sat16((sum_n M[k][n] t[y][n] + 2^(L+5)) >> (L + 6)).
  const __m128i round2 = _mm_set1_epi32(1 << (L + 5));
  for (int y = 0; y < N; ++y) {
    // Each (t[y][2p], t[y][2p + 1]) pair in all four lanes.
    __m128i pair[N / 2];
    for (int q = 0; q < N / 8 || (N == 4 && q == 0); ++q) {
      const __m128i row =
          N == 4 ? load8(t + y * N) : _mm_load_si128(reinterpret_cast<const __m128i*>(t + y * N + 8 * q));
      pair[4 * q] = _mm_shuffle_epi32(row, 0x00);
      pair[4 * q + 1] = _mm_shuffle_epi32(row, 0x55);
      if (N > 4) {
        pair[4 * q + 2] = _mm_shuffle_epi32(row, 0xaa);
        pair[4 * q + 3] = _mm_shuffle_epi32(row, 0xff);
      }
    }
    for (int k = 0; k < N; k += kLanes) {
      __m128i sum_lo = round2, sum_hi = round2;
      for (int p = 0; p < N / 2; ++p) {
        sum_lo = _mm_add_epi32(sum_lo, _mm_madd_epi16(pair[p], load16(&pairs.by_pair[p][k])));
        if (N > 4) sum_hi = _mm_add_epi32(sum_hi, _mm_madd_epi16(pair[p], load16(&pairs.by_pair[p][k + 4])));
      }
      const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(sum_lo, L + 6), _mm_srai_epi32(sum_hi, L + 6));
      if (N == 4)
        store8(out + y * N + k, packed);
      else
        store16(out + y * N + k, packed);
    }
  }
}

template <int N, int L, bool DST>
bool transform_quantize(int16_t* levels, const uint8_t* in, ptrdiff_t in_stride, const uint8_t* pred,
                        ptrdiff_t pred_stride, int scale, int offset, int shift) {
  alignas(16) int16_t residual[N * N];
  for (int y = 0; y < N; ++y, in += in_stride, pred += pred_stride)
    for (int x = 0; x < N; x += 8) {
      const __m128i r = _mm_sub_epi16(_mm_cvtepu8_epi16(N == 4 ? load4(in) : load8(in + x)),
                                      _mm_cvtepu8_epi16(N == 4 ? load4(pred) : load8(pred + x)));
      if (N == 4)
        store8(residual + y * N, r);
      else
        store16(residual + y * N + x, r);
    }
  forward_transform<N, L, DST>(levels, residual, N);
  return quantize_levels(levels, levels, N * N, scale, offset, shift);
}

// Both blocks of a chroma pair; flattened, so that a call per block costs no
// more than the single slot's.
[[gnu::flatten]] int transform_quantize_pair4(const chroma_pair_blocks& b, int scale, int offset, int shift) {
  int coded = 0;
  for (int c = 0; c < 2; ++c)
    if (transform_quantize<4, 2, false>(b.levels[c], b.in[c], b.in_stride, b.pred[c], b.pred_stride, scale, offset,
                                        shift))
      coded |= 1 << c;
  return coded;
}

}  // namespace

void dsp_install_sse41_forward(dsp_function_table* table) {
  table->forward_dst_4x4 = forward_transform<4, 2, true>;
  table->forward_dct[0] = forward_transform<4, 2, false>;
  table->forward_dct[1] = forward_transform<8, 3, false>;
  table->forward_dct[2] = forward_transform<16, 4, false>;
  table->forward_dct[3] = forward_transform<32, 5, false>;
  table->transform_quantize[0] = transform_quantize<4, 2, true>;
  table->transform_quantize[1] = transform_quantize<4, 2, false>;
  table->transform_quantize[2] = transform_quantize<8, 3, false>;
  table->transform_quantize[3] = transform_quantize<16, 4, false>;
  table->transform_quantize32 = transform_quantize<32, 5, false>;
  table->transform_quantize_pair4 = transform_quantize_pair4;
}

}  // namespace vorlan::hevc
