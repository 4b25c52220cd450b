// The view of a 4x4 sub-block of levels for the residual writer (slot 114):
// the levels gathered into decreasing scan order by shuffles, then the
// significant ones packed to the front, eight lanes at a time; and the rate
// estimator's of one with levels of at most 1 (slot 130). Internal
// linkage: the SSE4.1 translation unit builds it as it is, the AVX2 one (with
// -mavx2) in three-operand form, which spares the register copies.
#ifndef VORLAN_HEVC_X86_SUB_BLOCK_SCAN_H
#define VORLAN_HEVC_X86_SUB_BLOCK_SCAN_H

#include <smmintrin.h>

#include "hevc/dsp.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

// Byte shuffles of one scan: `forward` and `reversed` take the byte of raster
// position r to scan position n and to 15 - n; gather[h][s] takes the 16-bit
// lanes of rows 2s and 2s + 1 to lanes 15 - n = 8h .. 8h + 7 (0x80 clears the
// lanes the other pair of rows fills).
struct scan_shuffles {
  uint8_t forward[16];
  uint8_t reversed[16];
  uint8_t gather[2][2][16];
};

constexpr scan_shuffles make_scan_shuffles(int scanIdx) {
  scan_shuffles s{};
  const uint8_t* raster = sub_block_scan_raster[scanIdx];
  for (int n = 0; n < 16; n++) {
    s.forward[n] = raster[n];
    s.reversed[15 - n] = raster[n];
    const int lane = 15 - n, r = raster[n];
    for (int pair = 0; pair < 2; pair++) {
      uint8_t* control = s.gather[lane >> 3][pair] + 2 * (lane & 7);
      const bool here = (r >> 3) == pair;
      control[0] = here ? uint8_t(2 * (r & 7)) : 0x80;
      control[1] = here ? uint8_t(2 * (r & 7) + 1) : 0x80;
    }
  }
  return s;
}

constexpr scan_shuffles kScanShuffles[3] = {make_scan_shuffles(0), make_scan_shuffles(1), make_scan_shuffles(2)};

// For each set of eight 16-bit lanes (bit i for lane i): the shuffle that packs
// those lanes to the front in order and clears the rest, and how many they are.
struct pack_shuffles {
  uint8_t control[256][16];
  uint8_t count[256];
};

constexpr pack_shuffles make_pack_shuffles() {
  pack_shuffles p{};
  for (int mask = 0; mask < 256; mask++) {
    int j = 0;
    for (int i = 0; i < 8; i++)
      if ((mask >> i) & 1) {
        p.control[mask][2 * j] = uint8_t(2 * i);
        p.control[mask][2 * j + 1] = uint8_t(2 * i + 1);
        j++;
      }
    p.count[mask] = uint8_t(j);
    for (int k = 2 * j; k < 16; k++) p.control[mask][k] = 0x80;
  }
  return p;
}

constexpr pack_shuffles kPackShuffles = make_pack_shuffles();

__m128i shuffle(__m128i v, const uint8_t* control) { return _mm_shuffle_epi8(v, load16(control)); }

// Bit i for each negative 16-bit lane i of a, bit 8 + i for those of b: the
// saturating pack keeps the signs.
unsigned lane_mask(__m128i a, __m128i b) { return unsigned(_mm_movemask_epi8(_mm_packs_epi16(a, b))); }

void scan_sub_block(sub_block_scan* out, const int16_t* levels, ptrdiff_t stride, int scanIdx) {
  const scan_shuffles& s = kScanShuffles[scanIdx];
  const __m128i rows01 = _mm_unpacklo_epi64(load8(levels), load8(levels + stride));
  const __m128i rows23 = _mm_unpacklo_epi64(load8(levels + 2 * stride), load8(levels + 3 * stride));
  const __m128i zero = _mm_setzero_si128();
  const __m128i zero_bytes = _mm_packs_epi16(_mm_cmpeq_epi16(rows01, zero), _mm_cmpeq_epi16(rows23, zero));
  const unsigned significant = ~unsigned(_mm_movemask_epi8(shuffle(zero_bytes, s.forward))) & 0xFFFF;
  const unsigned by_rank = ~unsigned(_mm_movemask_epi8(shuffle(zero_bytes, s.reversed))) & 0xFFFF;

  // Positions 15 down to 8, then 7 down to 0, each eight packed to the front.
  const unsigned mask0 = by_rank & 0xFF, mask1 = by_rank >> 8;
  const __m128i top = _mm_or_si128(shuffle(rows01, s.gather[0][0]), shuffle(rows23, s.gather[0][1]));
  const __m128i bottom = _mm_or_si128(shuffle(rows01, s.gather[1][0]), shuffle(rows23, s.gather[1][1]));
  const __m128i packed0 = shuffle(top, kPackShuffles.control[mask0]);
  const __m128i packed1 = shuffle(bottom, kPackShuffles.control[mask1]);
  const int count0 = kPackShuffles.count[mask0];

  // Cleared lanes are neither negative nor greater than 1.
  const unsigned negative = lane_mask(packed0, packed1);
  const __m128i abs0 = _mm_abs_epi16(packed0), abs1 = _mm_abs_epi16(packed1);
  // Unsigned, so that |-32768| counts as greater than 1.
  const __m128i one = _mm_set1_epi16(1);
  const unsigned at_most_1 = lane_mask(_mm_cmpeq_epi16(_mm_subs_epu16(abs0, one), zero),
                                       _mm_cmpeq_epi16(_mm_subs_epu16(abs1, one), zero));
  const unsigned greater1 = ~at_most_1 & 0xFFFF;

  store16(out->abs_level, abs0);
  store16(out->abs_level + 8, zero);
  store16(out->abs_level + count0, abs1);
  out->significant = significant;
  out->negative = (negative & 0xFF) | (negative >> 8) << count0;
  out->greater1 = (greater1 & 0xFF) | (greater1 >> 8) << count0;
  out->count = unsigned(count0 + kPackShuffles.count[mask1]);
}

// The same loads and significance as scan_sub_block, without the packing: a
// level of -1, 0 or 1 plus one is 0 to 2, any other level more as unsigned.
// The nonzero bytes, 1 each, add up to the count.
uint32_t sub_block_significance(const int16_t* levels, ptrdiff_t stride, int scanIdx) {
  const __m128i rows01 = _mm_unpacklo_epi64(load8(levels), load8(levels + stride));
  const __m128i rows23 = _mm_unpacklo_epi64(load8(levels + 2 * stride), load8(levels + 3 * stride));
  const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2);
  const __m128i above = _mm_or_si128(_mm_subs_epu16(_mm_add_epi16(rows01, one), two),
                                     _mm_subs_epu16(_mm_add_epi16(rows23, one), two));
  if (!_mm_testz_si128(above, above)) return kSubBlockHasLargerLevels;
  const __m128i zero = _mm_setzero_si128();
  const __m128i zero_bytes = _mm_packs_epi16(_mm_cmpeq_epi16(rows01, zero), _mm_cmpeq_epi16(rows23, zero));
  const __m128i zero_in_scan_order = shuffle(zero_bytes, kScanShuffles[scanIdx].forward);
  const unsigned significant = ~unsigned(_mm_movemask_epi8(zero_in_scan_order)) & 0xFFFF;
  const __m128i sums = _mm_sad_epu8(_mm_add_epi8(zero_bytes, _mm_set1_epi8(1)), zero);
  const unsigned count = unsigned(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  return significant | count << 16;
}

}  // namespace

}  // namespace vorlan::hevc

#endif
