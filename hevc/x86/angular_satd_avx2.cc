// AVX2 angular predictions of 4 x 4 and 8 x 8 blocks fused into their
// Hadamard sums (slots 117, 118): the steps of the SSE4.1 kernels, every one
// of them inside a 128-bit lane, for two modes at once, one in each lane. Of
// a 4 x 4 block, modes 10 and 26 (the edge filters) and 25 (left over from the
// pairs of the projected windows) go alone, as the SSE4.1 kernel does them;
// of an 8 x 8 block, 10 and 26 make a pair of their own.
#include <immintrin.h>

#include "hevc/x86/angular_rows4.h"
#include "hevc/x86/avx2_common.h"
#include "hevc/x86/avx2_transpose.h"
#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/hadamard4_sse41.h"

namespace vorlan::hevc {

namespace {

// For modes m (low lane) and m + 1 (high lane), the shuffles and weights of
// kAngular4 of rows 0 and 1, then of rows 2 and 3: one load each.
struct angular_pair4 {
  int8_t pairs[2][32];
  int8_t weights[2][32];
};

struct angular_pair_table4 {
  angular_pair4 first[34];
};

constexpr angular_pair_table4 make_angular_pair_table4() {
  angular_pair_table4 t{};
  for (int m = 2; m < 34; m++)
    for (int half = 0; half < 2; half++)
      for (int lane = 0; lane < 2; lane++)
        for (int i = 0; i < 16; i++) {
          t.first[m].pairs[half][16 * lane + i] = kAngular4.mode[m + lane].pairs[0][16 * half + i];
          t.first[m].weights[half][16 * lane + i] = kAngular4.mode[m + lane].weights[0][16 * half + i];
        }
  return t;
}

constexpr angular_pair_table4 kAngularPairs4 = make_angular_pair_table4();

inline __m256i lanes(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// hadamard4_maxima in each lane.
inline __m256i hadamard4_maxima2(__m256i r01, __m256i r23) {
  const __m256i p = _mm256_add_epi16(r01, r23), q = _mm256_sub_epi16(r01, r23);
  const __m256i c = _mm256_unpacklo_epi64(p, q), d = _mm256_unpackhi_epi64(p, q);
  const __m256i half_signs = _mm256_setr_epi16(1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1);
  const __m256i swap_pairs = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6,
                                              7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  __m256i maxima = _mm256_setzero_si256();
  for (__m256i v : {_mm256_add_epi16(c, d), _mm256_sub_epi16(c, d)}) {
    v = _mm256_add_epi16(_mm256_sign_epi16(v, half_signs), _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m256i m = _mm256_abs_epi16(v);
    maxima = _mm256_add_epi16(maxima, _mm256_max_epi16(m, _mm256_shuffle_epi8(m, swap_pairs)));
  }
  return maxima;
}

// The totals of the lanes of modes m .. m + 7 from the pairs (m, m + 1),
// (m + 2, m + 3), ... (each below 2^15), widened into sums[0..7].
inline void store_totals8(uint32_t* sums, const __m256i* maxima) {
  const __m256i q0 = _mm256_hadd_epi16(maxima[0], maxima[1]), q1 = _mm256_hadd_epi16(maxima[2], maxima[3]);
  // Per lane the totals of modes m, m + 2, m + 4, m + 6 (low) or of the odd ones (high), twice.
  const __m256i totals = _mm256_hadd_epi16(_mm256_hadd_epi16(q0, q1), _mm256_setzero_si256());
  const __m128i in_order = _mm_unpacklo_epi16(_mm256_castsi256_si128(totals), _mm256_extracti128_si256(totals, 1));
  store32(sums, _mm256_cvtepu16_epi32(in_order));
}

void angular_satd4(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref, const uint8_t*) {
  const rows4 in = block_rows4(block, stride);
  const __m256i in01 = _mm256_broadcastsi128_si256(in.first), in23 = _mm256_broadcastsi128_si256(in.second);
  const __m256i scale = _mm256_set1_epi16(1 << 10);
  // Modes m and m + 1 from their windows.
  auto estimate_pair = [&](int m, __m256i window) {
    const angular_pair4& t = kAngularPairs4.first[m];
    auto rows = [&](int half) {
      return _mm256_mulhrs_epi16(
          _mm256_maddubs_epi16(_mm256_shuffle_epi8(window, load32(t.pairs[half])), load32(t.weights[half])), scale);
    };
    return hadamard4_maxima2(_mm256_sub_epi16(in01, rows(0)), _mm256_sub_epi16(in23, rows(1)));
  };
  auto estimate = [&](rows4 p) {
    return hadamard4_total(hadamard4_maxima(_mm_sub_epi16(in.first, p.first), _mm_sub_epi16(in.second, p.second)));
  };
  const line_windows4 w(ref);
  const __m256i left = _mm256_broadcastsi128_si256(w.left), above = _mm256_broadcastsi128_si256(w.above);
  __m256i maxima[4];

  for (int i = 0; i < 4; i++) maxima[i] = estimate_pair(2 + 2 * i, left);
  store_totals8(sums, maxima);
  sums[INTRA_ANGULAR10 - 2] = estimate(predict_rows4_mode10(w));
  // Modes 11..24 in pairs, the window of each in its lane; the totals of 19..24
  // are followed by two that the estimates of 25 and 26 replace.
  auto estimate_projected_pair = [&](int m) { return estimate_pair(m, lanes(w.projected(m), w.projected(m + 1))); };
  for (int i = 0; i < 4; i++) maxima[i] = estimate_projected_pair(11 + 2 * i);
  store_totals8(sums + 9, maxima);
  for (int i = 0; i < 3; i++) maxima[i] = estimate_projected_pair(19 + 2 * i);
  maxima[3] = _mm256_setzero_si256();
  store_totals8(sums + 17, maxima);
  sums[25 - 2] = estimate(predict_rows4(w.projected(25), 25));
  sums[INTRA_ANGULAR26 - 2] = estimate(predict_rows4_mode26(w));
  for (int i = 0; i < 4; i++) maxima[i] = estimate_pair(27 + 2 * i, above);
  store_totals8(sums + 25, maxima);
}

// ---- 8 x 8: a row of each of the two modes per register ----

inline void butterfly2(__m256i& u, __m256i& w) {
  const __m256i sum = _mm256_add_epi16(u, w);
  w = _mm256_sub_epi16(u, w);
  u = sum;
}

template <int S>
inline void stage2(__m256i* r) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i)
    if (!(i & S)) butterfly2(r[i], r[i + S]);
}

// hadamard8_sums in each lane, then the total of each lane in its element 0.
inline __m256i hadamard8_totals2(__m256i* r) {
  stage2<4>(r);
  stage2<2>(r);
  stage2<1>(r);
  transpose_8x8_lanes(r);
  stage2<4>(r);
  stage2<2>(r);
  __m256i maxima = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int j = 0; j < 8; j += 2)
    maxima = _mm256_add_epi16(maxima, _mm256_max_epi16(_mm256_abs_epi16(r[j]), _mm256_abs_epi16(r[j + 1])));
  __m256i v = _mm256_slli_epi32(_mm256_madd_epi16(maxima, _mm256_set1_epi16(1)), 1);
  v = _mm256_add_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm256_add_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The rows of the 8 x 8 angular kernel before packing for modes a (low lane)
// and b (high lane) from their line windows, row i in rows[i], edge filters aside.
inline void predict_rows8x2(__m256i* rows, __m256i window, int a, int b, __m256i scale) {
  const angular_shuffles<8>& ta = kAngular8.mode[a];
  const angular_shuffles<8>& tb = kAngular8.mode[b];
  constexpr int kRowsOfLanes[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};
#pragma GCC unroll 8
  for (int e = 0; e < 8; e++) {
    const int k = e / 2, half = 16 * (e % 2);
    const __m256i pairs = load16x2(ta.pairs[k] + half, tb.pairs[k] + half);
    const __m256i weights = load16x2(ta.weights[k] + half, tb.weights[k] + half);
    rows[kRowsOfLanes[k][e % 2]] =
        _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(window, pairs), weights), scale);
  }
}

void angular_satd8(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref,
                   const uint8_t* filtered) {
  __m256i in[8];
  for (int y = 0; y < 8; y++) in[y] = _mm256_broadcastsi128_si256(_mm_cvtepu8_epi16(load8(block + y * stride)));
  const __m256i scale = _mm256_set1_epi16(1 << 10);
  // The modes that filter the references of an 8 x 8 block (intra_reference_filtered).
  auto window = [&](int mode) {
    return line_window8(mode == 2 || mode == 18 || mode == 34 ? filtered : ref, mode);
  };
  auto store_pair = [&](__m256i* r, int a, int b) {
#pragma GCC unroll 8
    for (int y = 0; y < 8; y++) r[y] = _mm256_sub_epi16(in[y], r[y]);
    const __m256i totals = hadamard8_totals2(r);
    sums[a - 2] = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(totals)));
    sums[b - 2] = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(totals, 1)));
  };
  auto estimate_pair = [&](int a, int b) {
    __m256i r[8];
    predict_rows8x2(r, lanes(window(a), window(b)), a, b, scale);
    store_pair(r, a, b);
  };
  for (int m = 2; m < 10; m += 2) estimate_pair(m, m + 1);
  {
    // Mode 10 takes the edge-filtered first row, mode 26 the first column.
    __m256i r[8];
    predict_rows8x2(r, lanes(window(INTRA_ANGULAR10), window(INTRA_ANGULAR26)), INTRA_ANGULAR10, INTRA_ANGULAR26,
                    scale);
    r[0] = _mm256_blend_epi32(r[0], _mm256_castsi128_si256(_mm_cvtepu8_epi16(edge_samples(ref, INTRA_ANGULAR10))),
                              0x0F);
    const __m256i column = _mm256_broadcastsi128_si256(_mm_cvtepu8_epi16(edge_samples(ref, INTRA_ANGULAR26)));
    const __m256i first_of_high_lane = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0);
#pragma GCC unroll 8
    for (int y = 0; y < 8; y++)
      r[y] = _mm256_blendv_epi8(r[y], _mm256_shuffle_epi8(column, _mm256_set1_epi16(int16_t(0x0100 + 0x0202 * y))),
                                first_of_high_lane);
    store_pair(r, INTRA_ANGULAR10, INTRA_ANGULAR26);
  }
  for (int m = 11; m < 25; m += 2) estimate_pair(m, m + 1);
  estimate_pair(25, 25);
  for (int m = 27; m < 34; m += 2) estimate_pair(m, m + 1);
}

}  // namespace

void dsp_install_avx2_angular_satd(dsp_function_table* table) {
  table->angular_satd[0] = angular_satd4;
  table->angular_satd[1] = angular_satd8;
}

}  // namespace vorlan::hevc
