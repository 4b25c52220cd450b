// What the SSE4.1 and the AVX2 all-modes SSD kernels share: the DC value of
// a block, the padded reference line of 16 x 16 blocks and its sample pairs,
// the shuffles of the modes of whole-sample positions. SSE4.1
// instructions with internal linkage: each kernel file compiles its own copy
// with its own flags.
#ifndef VORLAN_HEVC_X86_MODE_SSD_LINES_H
#define VORLAN_HEVC_X86_MODE_SSD_LINES_H

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

#include "hevc/x86/intra_projection.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

// The DC value of an N x N block, N = 8 or 16: (the N samples above, the N
// on the left, N) >> log2(2N).
template <int N>
inline int dc_value(const uint8_t* ref) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sums;
  if (N == 8)
    sums = _mm_sad_epu8(_mm_unpacklo_epi64(load8(ref - 8), load8(ref + 1)), zero);
  else
    sums = _mm_add_epi64(_mm_sad_epu8(load16(ref - 16), zero), _mm_sad_epu8(load16(ref + 1), zero));
  const int sum = _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
  return (sum + N) >> (N == 8 ? 4 : 5);
}

// The reference line of the vertical (line[k] = ref[k]) or the horizontal
// modes (line[k] = ref[-k]) of a 16 x 16 block, k = 0..32, room for the
// projected entries line[-16..-1] before it and zeros for the loads past it.
struct line16 {
  alignas(32) uint8_t buffer[16 + 33 + 32];
  uint8_t* at() { return buffer + 16; }
  const uint8_t* at() const { return buffer + 16; }
};

template <bool kVertical>
inline void fill_line16(line16* line, const uint8_t* ref) {
  uint8_t* const p = line->at();
  for (int i = 0; i < 32; i += 16) store16(p + i, kVertical ? load16(ref + i) : reversed16(ref - i - 15));
  p[32] = ref[kVertical ? 32 : -32];
  store16(p + 33, _mm_setzero_si128());
  store16(p + 49, _mm_setzero_si128());
}

// The projected entries of mode M before the line, from the other side.
template <int M>
inline void project16(line16* line, const uint8_t* ref) {
  const __m128i side = load16(M >= 18 ? ref - 16 : ref + 1);
  store16(line->at() - 16, _mm_shuffle_epi8(side, load16(kProjection16.index[M - 11])));
}

// The shuffles with the second byte of every pair zeroed: for the modes of
// whole-sample positions (angles 0 and 32, each weight pair (32, 0)) the
// shuffle alone widens the predicted samples, with no multiplies.
template <typename Table>
constexpr Table with_second_bytes_zeroed(Table t) {
  for (auto& mode : t.mode)
    for (auto& entry : mode.pairs)
      for (size_t b = 1; b < sizeof entry; b += 2) entry[b] = -128;
  return t;
}

// The sample pairs (line[k], line[k + 1]) of a vertical mode's line as
// 16-bit entries, k = -16..31, so that eight interpolated samples are one
// load with no shuffle. The entries from 0 on are those of every vertical
// mode of a reference; the ones before, the projected, each negative mode's own.
struct pairs16 {
  alignas(32) uint16_t buffer[16 + 32];
  uint16_t* at() { return buffer + 16; }
  const uint16_t* at() const { return buffer + 16; }
};

// From line[0..32] at line.
inline void fill_pairs16(pairs16* pairs, const uint8_t* line) {
  for (int k = 0; k < 32; k += 16) {
    const __m128i a = load16(line + k), b = load16(line + k + 1);
    store16(pairs->at() + k, _mm_unpacklo_epi8(a, b));
    store16(pairs->at() + k + 8, _mm_unpackhi_epi8(a, b));
  }
}

// The projected pairs of negative mode M (a horizontal mode's from its line
// of the left samples, ref[-k], and the samples above).
template <int M>
inline void project_pairs16(pairs16* pairs, const uint8_t* ref) {
  const __m128i side = load16(M >= 18 ? ref - 16 : ref + 1);
  const __m128i projected = _mm_shuffle_epi8(side, load16(kProjection16.index[M - 11]));  // line[-16..-1]
  const __m128i next = _mm_alignr_epi8(_mm_cvtsi32_si128(ref[0]), projected, 1);       // line[-15..0]
  store16(pairs->at() - 16, _mm_unpacklo_epi8(projected, next));
  store16(pairs->at() - 8, _mm_unpackhi_epi8(projected, next));
}

}  // namespace

}  // namespace vorlan::hevc

#endif
