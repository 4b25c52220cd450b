// What the SSE4.1 and the AVX2 intra kernels share: the projected part of the
// reference line of the angular modes 11..25 as byte-shuffle indices, the
// windows of the line that 4 x 4 and 8 x 8 blocks keep in a register, the
// shuffles and weights of each mode over them, and the edge filters. SSE4.1
// instructions with internal linkage: each kernel file compiles its own copy
// with its own flags.
#ifndef VORLAN_HEVC_X86_INTRA_PROJECTION_H
#define VORLAN_HEVC_X86_INTRA_PROJECTION_H

#include <smmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hevc/intra_pred.h"

namespace vorlan::hevc {

namespace {

// By mode - 11: entry m is line[m + first] of an N x N block (8.4.4.2.6),
// projected from the other side of the corner: an index into the register of
// the side samples nearest the corner that holds `side` of them (ref[-side..-1]
// for modes 18..25, ref[1..side] for modes 11..17). Entries no row reads
// (not projected, or below the last one the block reaches) are zero (0x80).
struct projection_table {
  int8_t index[15][16];
};

constexpr projection_table make_projection_table(int N, int first, int side) {
  projection_table t{};
  for (int mode = 11; mode <= 25; mode++) {
    const int last = (N * intra_pred_angle[mode]) >> 5;
    for (int m = 0; m < 16; m++) {
      const int i = m + first;
      int8_t index = int8_t(-128);
      if (i < 0 && i > last) {
        const int k = (i * intra_inv_angle[mode - 11] + 128) >> 8;
        index = int8_t(mode >= 18 ? side - k : k - 1);
      }
      t.index[mode - 11][m] = index;
    }
  }
  return t;
}

inline __m128i reversed16(const uint8_t* p) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// The projected line entries an 8 x 8 block reaches, line[-7..-1], from 16
// samples of the other side.
constexpr projection_table kProjection8 = make_projection_table(8, -7, 16);

// The 16 line entries an 8 x 8 block reaches in one register: line[1..16] for
// angles of 0 and above, line[-7..8] below.
inline __m128i line_window8(const uint8_t* ref, int mode) {
  auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
  const bool vertical = mode >= 18;
  if (intra_pred_angle[mode] >= 0) return vertical ? load(ref + 1) : reversed16(ref - 16);
  const __m128i near = vertical ? load(ref - 7) : reversed16(ref - 8);
  const __m128i projected =
      _mm_shuffle_epi8(load(vertical ? ref - 16 : ref + 1), load(kProjection8.index[mode - 11]));
  const __m128i near_part = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm_blendv_epi8(projected, near, near_part);
}

// A 4 x 4 block reaches 8 entries of its reference line: line[1..8] for angles
// of 0 and above, line[-3..4] below, the projected part from the 8 samples of
// the other side nearest the corner.
constexpr projection_table kProjection4 = make_projection_table(4, -3, 8);

// The 8 line entries of a 4 x 4 block in the low half of a register.
inline __m128i line_window4(const uint8_t* ref, int mode) {
  auto load8 = [](const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); };
  const bool vertical = mode >= 18;
  const __m128i reverse = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1);
  if (intra_pred_angle[mode] >= 0) return vertical ? load8(ref + 1) : _mm_shuffle_epi8(load8(ref - 8), reverse);
  const __m128i near = vertical ? load8(ref - 3) : _mm_shuffle_epi8(load8(ref - 4), reverse);
  const __m128i projected =
      _mm_shuffle_epi8(load8(vertical ? ref - 8 : ref + 1),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(kProjection4.index[mode - 11])));
  const __m128i near_part = _mm_setr_epi8(0, 0, 0, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0);
  return _mm_blendv_epi8(projected, near, near_part);
}

// Per angular mode, for every predicted sample of a 4 x 4 or 8 x 8 block in
// the order of the output rows: the window indices of its sample pair
// (line[idx + 1 + k], line[idx + 2 + k]) of 8.4.4.2.6, for one byte shuffle
// of the line window, and the weight pair (32 - f, f), for one pmaddubsw. For
// modes 18..34 a row of the block follows the line; for modes 2..17 row i
// takes entry i of the line of each column, so no mode needs a transposition.
// A fraction of 0 pairs a sample with itself, so no index leaves the window.
// 16 samples a 32-byte entry: for 8 x 8 blocks rows 0 2, 1 3, 4 6 and 5 7, one
// a lane (with kConsecutiveRows rows 0 1, 2 3, 4 5 and 6 7); for 4 x 4 blocks
// rows 0 1 and 2 3.
template <int N>
struct angular_shuffles {
  static constexpr int kEntries = N * N / 16;
  int8_t pairs[kEntries][32];
  int8_t weights[kEntries][32];
};

template <int N>
struct angular_table {
  angular_shuffles<N> mode[35];
};

template <int N, bool kConsecutiveRows = false>
constexpr angular_table<N> make_angular_table() {
  constexpr int kRowsOfLanes8[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};
  angular_table<N> t{};
  for (int mode = 2; mode <= 34; mode++) {
    const int angle = intra_pred_angle[mode];
    const int first = angle >= 0 ? 1 : 1 - N;  // line index of window byte 0
    for (int e = 0; e < N * N / 16; e++)
      for (int s = 0; s < 16; s++) {
        const int lane = s / 8;
        const int i = N == 4 ? 2 * e + s / 4 : kConsecutiveRows ? 2 * e + lane : kRowsOfLanes8[e][lane];  // row
        const int j = N == 8 ? s % 8 : s % 4;                           // column
        const int line_row = mode >= 18 ? i : j, k = mode >= 18 ? j : i;
        const int pos = (line_row + 1) * angle, fact = pos & 31;
        const int a = (pos >> 5) + 1 + k - first;
        t.mode[mode].pairs[e][2 * s] = int8_t(a);
        t.mode[mode].pairs[e][2 * s + 1] = int8_t(fact ? a + 1 : a);
        t.mode[mode].weights[e][2 * s] = int8_t(32 - fact);
        t.mode[mode].weights[e][2 * s + 1] = int8_t(fact);
      }
  }
  return t;
}

constexpr angular_table<4> kAngular4 = make_angular_table<4>();
constexpr angular_table<8> kAngular8 = make_angular_table<8>();

// For the modes 2..17 of an N x N block (N = 16 or 32), in groups of eight
// columns predicted in the order of the output rows: row i of a group reads
// the 16 line entries from line[first + 1 + i] on (first the smallest idx of
// the group's columns); per column the shuffle indices of its sample pair
// among them and the weight pair (32 - f, f), the same for every row. The
// columns of a group lie at most 8 apart on the line, so the pairs stay
// inside the 16 entries.
template <int N>
struct column_groups {
  int8_t pairs[N / 8][16];
  int8_t weights[N / 8][16];
  int8_t first[N / 8];
};

template <int N>
struct column_group_table {
  column_groups<N> mode[18];
};

template <int N>
constexpr column_group_table<N> make_column_group_table() {
  column_group_table<N> t{};
  for (int mode = 2; mode <= 17; mode++) {
    const int angle = intra_pred_angle[mode];
    for (int g = 0; g < N / 8; g++) {
      int first = 127;
      for (int c = 0; c < 8; c++) first = std::min(first, ((8 * g + c + 1) * angle) >> 5);
      t.mode[mode].first[g] = int8_t(first);
      for (int c = 0; c < 8; c++) {
        const int pos = (8 * g + c + 1) * angle, fact = pos & 31;
        const int a = (pos >> 5) - first;
        t.mode[mode].pairs[g][2 * c] = int8_t(a);
        t.mode[mode].pairs[g][2 * c + 1] = int8_t(fact ? a + 1 : a);
        t.mode[mode].weights[g][2 * c] = int8_t(32 - fact);
        t.mode[mode].weights[g][2 * c + 1] = int8_t(fact);
      }
    }
  }
  return t;
}

template <int N>
constexpr column_group_table<N> kColumnGroups = make_column_group_table<N>();

// The projected line entries of a 16 x 16 block, line[-16..-1], from 16
// samples of the other side.
constexpr projection_table kProjection16 = make_projection_table(16, -16, 16);

// Row j of a vertical mode's 16 x 16 block starts at line[offset[j]] with the
// weight pair (32 - fact, fact) of weights[j]: ((j + 1) angle >> 5) + 1 and
// ((j + 1) angle) & 31, per mode 18..34, so no row computes them.
struct vertical_rows16 {
  int8_t offset[16];
  uint16_t weights[16];
};

struct vertical_rows16_table {
  vertical_rows16 mode[17];
};

constexpr vertical_rows16_table make_vertical_rows16() {
  vertical_rows16_table t{};
  for (int m = 0; m < 17; m++)
    for (int j = 0; j < 16; j++) {
      const int pos = (j + 1) * intra_pred_angle[18 + m];
      const int fact = pos & 31;
      t.mode[m].offset[j] = int8_t((pos >> 5) + 1);
      t.mode[m].weights[j] = uint16_t((fact << 8) | (32 - fact));
    }
  return t;
}

constexpr vertical_rows16_table kVerticalRows16 = make_vertical_rows16();

// ((32 - f) a + f b + 16) >> 5 of pmaddubsw sums, as the rounding high
// multiply by 1 << 10.
inline __m128i round_shift5(__m128i sums) { return _mm_mulhrs_epi16(sums, _mm_set1_epi16(1 << 10)); }

// The first column (mode 26) or row (mode 10) of an N x N luma block, N = 4 or
// 8, after the edge filter of 8.4.4.2.6, in the low N bytes:
// clip(p[0][-1] + ((p[-1][y] - p[-1][-1]) >> 1)) for mode 26, and the same
// with the sides exchanged for mode 10.
inline __m128i edge_samples(const uint8_t* ref, int mode) {
  const bool vertical = mode == INTRA_ANGULAR26;
  const __m128i reverse = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i other = vertical ? _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref - 8)), reverse)
                                 : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref + 1));
  const __m128i step = _mm_srai_epi16(_mm_sub_epi16(_mm_cvtepu8_epi16(other), _mm_set1_epi16(ref[0])), 1);
  const __m128i v = _mm_add_epi16(step, _mm_set1_epi16(vertical ? ref[1] : ref[-1]));
  return _mm_packus_epi16(v, v);
}

// intra_reference_filtered for N = 8 and 16 at compile time, for the kernels
// that estimate every mode of a block, each mode's code fixed at compile time.
constexpr bool reference_filtered(int N, int mode) {
  const int d = std::min(mode > 26 ? mode - 26 : 26 - mode, mode > 10 ? mode - 10 : 10 - mode);
  return d > (N == 8 ? 7 : 1);
}

// The high 8 bytes of v stored at p, which has no alignment.
inline void store8_high(uint8_t* p, __m128i v) {
  double high;
  _mm_storeh_pd(&high, _mm_castsi128_pd(v));
  std::memcpy(p, &high, 8);
}

}  // namespace

}  // namespace vorlan::hevc

#endif
