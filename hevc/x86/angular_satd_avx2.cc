// AVX2 angular predictions of a 4 x 4 block fused into their Hadamard sums
// (slot 117): the steps of the SSE4.1 kernel, every one of them inside a
// 128-bit lane, for two modes at once, one in each lane. Modes 10 and 26
// (the edge filters) and 25 (left over from the pairs of the projected
// windows) go alone, as the SSE4.1 kernel does them.
#include <immintrin.h>

#include "hevc/x86/angular_rows4.h"
#include "hevc/x86/avx2_common.h"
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

}  // namespace

void dsp_install_avx2_angular_satd(dsp_function_table* table) { table->angular_satd[0] = angular_satd4; }

}  // namespace vorlan::hevc
