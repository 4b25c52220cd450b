// SSE4.1 angular intra prediction (slots 48..51), equal to the portable one:
// each row (or, for modes 2..17, each column) is ((32 - f) a + f b + 16) >> 5
// over neighbouring reference samples, one pmaddubsw per 8 samples. Columns
// are predicted as rows into a local block and transposed in 8 x 8 tiles, so
// the destination is written row by row and exactly over the block. The
// reference line is copied into a padded local buffer first, so the 16-byte
// loads stay inside memory of this function; 4 x 4 and 8 x 8 blocks keep the
// part of the line they reach in a register instead.
#include <smmintrin.h>

#include <algorithm>
#include <cstring>

#include "hevc/intra_pred.h"
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/intra_projection.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

// N samples from p into out (rows of 4 and 8 with their exact width).
template <int N>
void copy_row(uint8_t* out, const uint8_t* p) {
  if constexpr (N == 4)
    store4(out, load4(p));
  else if constexpr (N == 8)
    store8(out, load8(p));
  else
    for (int i = 0; i < N; i += 16) store16(out + i, load16(p + i));
}

template <int N>
void interpolate_row(uint8_t* out, const uint8_t* p, __m128i weights) {
  const __m128i round = _mm_set1_epi16(16);
  if constexpr (N <= 8) {
    const __m128i pairs = _mm_unpacklo_epi8(load8(p), load8(p + 1));
    const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(pairs, weights), round), 5);
    const __m128i packed = _mm_packus_epi16(v, v);
    if constexpr (N == 4)
      store4(out, packed);
    else
      store8(out, packed);
  } else {
    for (int i = 0; i < N; i += 16) {
      const __m128i a = load16(p + i), b = load16(p + i + 1);
      const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), weights), round), 5);
      const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), weights), round), 5);
      store16(out + i, _mm_packus_epi16(lo, hi));
    }
  }
}

// dst[i][j] = block[j][i] for an N x N block of pitch N.
template <int N>
void transpose_into(uint8_t* dst, ptrdiff_t stride, const uint8_t* block) {
  if constexpr (N == 4) {
    const __m128i order = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m128i t = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), order);
    store4(dst, t);
    store4(dst + stride, _mm_srli_si128(t, 4));
    store4(dst + 2 * stride, _mm_srli_si128(t, 8));
    store4(dst + 3 * stride, _mm_srli_si128(t, 12));
  } else {
    for (int ty = 0; ty < N; ty += 8)
      for (int tx = 0; tx < N; tx += 8) {
        const uint8_t* s = block + ty * N + tx;
        __m128i r[8];
        for (int k = 0; k < 8; ++k) r[k] = load8(s + k * N);
        const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
        const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
        const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
        const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
        const __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                              _mm_unpackhi_epi32(b1, b3)};
        uint8_t* d = dst + tx * stride + ty;
        for (int k = 0; k < 4; ++k) {
          store8(d + (2 * k) * stride, c[k]);
          store8(d + (2 * k + 1) * stride, _mm_unpackhi_epi64(c[k], c[k]));
        }
      }
  }
}

uint8_t clip_pixel(int v) { return uint8_t(std::min(std::max(v, 0), 255)); }

template <int N>
void angular(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx) {
  const bool vertical = mode >= 18;
  const int angle = intra_pred_angle[mode];

  // line[-N..2N] as in 8.4.4.2.6, with room for the widest load after 2N.
  alignas(16) uint8_t line_buffer[N + 2 * N + 1 + 32];
  uint8_t* const line = line_buffer + N;
  const int count = angle < 0 ? N + 1 : 2 * N + 1;
  if (vertical) {
    std::memcpy(line, ref, size_t(count));
  } else {
    for (int i = 0; i < count; i++) line[i] = ref[-i];
  }
  if (angle < 0) {
    const int last = (N * angle) >> 5;
    if (last < -1) {
      const int dir = vertical ? 1 : -1;
      const int inv_angle = intra_inv_angle[mode - 11];
      for (int i = last; i <= -1; i++) line[i] = ref[-dir * ((i * inv_angle + 128) >> 8)];
    }
  }

  alignas(16) uint8_t columns[N * N];
  for (int j = 0; j < N; j++) {
    const int pos = (j + 1) * angle;
    const int fact = pos & 31;
    const uint8_t* p = line + (pos >> 5) + 1;
    uint8_t* const out = vertical ? dst + j * stride : columns + j * N;
    if (fact == 0)
      copy_row<N>(out, p);
    else
      interpolate_row<N>(out, p, _mm_set1_epi16(int16_t((fact << 8) | (32 - fact))));
  }
  if (!vertical) transpose_into<N>(dst, stride, columns);

  if (cIdx != 0 || N >= 32) return;
  if (mode == INTRA_ANGULAR26)
    for (int y = 0; y < N; y++) dst[y * stride] = clip_pixel(ref[1] + ((ref[-1 - y] - ref[0]) >> 1));
  else if (mode == INTRA_ANGULAR10)
    for (int x = 0; x < N; x++) dst[x] = clip_pixel(ref[-1] + ((ref[1 + x] - ref[0]) >> 1));
}

// 4 x 4 and 8 x 8 blocks from registers alone: per pair of rows one byte
// shuffle of the line window into (a, b) pairs and one pmaddubsw, in the
// order of the output for every mode.
void angular4(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx) {
  const __m128i window = line_window4(ref, mode);
  const angular_shuffles<4>& t = kAngular4.mode[mode];
  auto rows = [&](int half) {
    return round_shift5(
        _mm_maddubs_epi16(_mm_shuffle_epi8(window, load16(t.pairs[0] + 16 * half)), load16(t.weights[0] + 16 * half)));
  };
  __m128i block = _mm_packus_epi16(rows(0), rows(1));  // rows 0..3, four bytes each
  if (cIdx == 0 && (mode == INTRA_ANGULAR10 || mode == INTRA_ANGULAR26)) {
    const __m128i edge = edge_samples(ref, mode);
    if (mode == INTRA_ANGULAR10)
      block = _mm_blend_epi16(block, edge, 0x03);
    else
      block = _mm_blendv_epi8(
          block, _mm_shuffle_epi8(edge, _mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1)),
          _mm_setr_epi8(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0));
  }
  if (stride == 4) {
    store16(dst, block);
    return;
  }
  store4(dst, block);
  store4(dst + stride, _mm_srli_si128(block, 4));
  store4(dst + 2 * stride, _mm_srli_si128(block, 8));
  store4(dst + 3 * stride, _mm_srli_si128(block, 12));
}

void angular8(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx) {
  const __m128i window = line_window8(ref, mode);
  const angular_shuffles<8>& t = kAngular8.mode[mode];
  __m128i rows[8];
  constexpr int kRowsOfLanes[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};
#pragma GCC unroll 8
  for (int e = 0; e < 8; e++)
    rows[kRowsOfLanes[e / 2][e % 2]] = round_shift5(_mm_maddubs_epi16(
        _mm_shuffle_epi8(window, load16(t.pairs[e / 2] + 16 * (e % 2))), load16(t.weights[e / 2] + 16 * (e % 2))));
  __m128i pairs[4];  // rows 0 1, 2 3, 4 5, 6 7
#pragma GCC unroll 4
  for (int k = 0; k < 4; k++) pairs[k] = _mm_packus_epi16(rows[2 * k], rows[2 * k + 1]);
  if (cIdx == 0 && (mode == INTRA_ANGULAR10 || mode == INTRA_ANGULAR26)) {
    const __m128i edge = edge_samples(ref, mode);
    if (mode == INTRA_ANGULAR10) {
      pairs[0] = _mm_blend_epi16(pairs[0], edge, 0x0F);
    } else {
      const __m128i first_bytes = _mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0);
#pragma GCC unroll 4
      for (int k = 0; k < 4; k++) {
        // Edge samples 2k and 2k + 1 to byte 0 of their rows; the blend takes no other byte.
        const __m128i spread =
            _mm_add_epi8(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0), _mm_set1_epi8(char(2 * k)));
        pairs[k] = _mm_blendv_epi8(pairs[k], _mm_shuffle_epi8(edge, spread), first_bytes);
      }
    }
  }
  if (stride == 8) {
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) store16(dst + 16 * k, pairs[k]);
    return;
  }
#pragma GCC unroll 4
  for (int k = 0; k < 4; k++) {
    store8(dst + 2 * k * stride, pairs[k]);
    store8_high(dst + (2 * k + 1) * stride, pairs[k]);
  }
}

}  // namespace

void dsp_install_sse41_intra(dsp_function_table* table) {
  table->intra_angular[0] = angular4;
  table->intra_angular[1] = angular8;
  table->intra_angular[2] = angular<16>;
  table->intra_angular[3] = angular<32>;
}

}  // namespace vorlan::hevc
