// Deblocking sample filters (H.265 8.7.2.5.3 to 8.7.2.5.8) and the passes that
// run them over the edges whose boundary strength is known.
#include "hevc/deblock_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hevc/deblock.h"
#include "hevc/deblock_flag_words.h"
#include "hevc/decoder_context.h"
#include "hevc/dsp_clip.h"
#include "hevc/loop_filter_ctb.h"
#include "hevc/picture.h"
#include "hevc/transform.h"

const uint8_t deblock_beta_table[52] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64};

const uint8_t deblock_tc_table[54] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,
                                      1, 1, 1, 1, 1, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,  4,
                                      4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24};

namespace {

int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

int deblock_luma_beta(int qPL, int beta_offset) {
  return deblock_beta_table[clip3(0, 51, qPL + beta_offset)];
}

int deblock_luma_tc(int qPL, int bS, int tc_offset) {
  return deblock_tc_table[clip3(0, 53, qPL + 2 * (bS - 1) + tc_offset)];
}

int deblock_chroma_tc(int QpC, int tc_offset) { return deblock_tc_table[clip3(0, 53, QpC + 2 + tc_offset)]; }

namespace {

// Up to eight lines of one luma edge in GCC's generic vectors (SSE2 on x86-64,
// the baseline), one 16-bit lane per line: lanes 0-3 hold the first segment,
// lanes 4-7 the one after it along the edge. pN and qN are the samples N + 1
// away from the edge on its two sides.
using i16x8 = int16_t __attribute__((vector_size(16)));
using u16x8 = uint16_t __attribute__((vector_size(16)));
using u32x4 = uint32_t __attribute__((vector_size(16)));
using u64x2 = uint64_t __attribute__((vector_size(16)));
using u8x16 = uint8_t __attribute__((vector_size(16)));
using u8x8 = uint8_t __attribute__((vector_size(8)));

struct edge_lines {
  i16x8 p0, p1, p2, p3, q0, q1, q2, q3;
};

// Each segment's value in the lanes of its four lines.
i16x8 per_segment(int first, int second) {
  const int16_t a = int16_t(first), b = int16_t(second);
  return i16x8{a, a, a, a, b, b, b, b};
}

i16x8 line_0(i16x8 v) { return __builtin_shufflevector(v, v, 0, 0, 0, 0, 4, 4, 4, 4); }
i16x8 line_3(i16x8 v) { return __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7); }

i16x8 abs16(i16x8 v) { return v < 0 ? -v : v; }

i16x8 clamp(i16x8 v, i16x8 lo, i16x8 hi) {
  v = v < lo ? lo : v;
  return v > hi ? hi : v;
}

i16x8 clip_to_samples(i16x8 v) { return clamp(v, i16x8{}, i16x8{} + 255); }

bool any_lane(i16x8 mask) {
  uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The decisions (8.7.2.5.3, 8.7.2.5.6) and the strong and normal filters
// (8.7.2.5.7) on every lane, each segment deciding from its lines 0 and 3.
// Lanes of a segment with beta 0 keep their samples. False when no line changes.
// Inlined into every edge layout so that the lines stay in registers.
[[gnu::always_inline]] inline bool filter_lines(edge_lines& l, i16x8 beta, i16x8 tc, i16x8 filter_p, i16x8 filter_q) {
  const edge_lines in = l;
  const i16x8 p0 = in.p0, p1 = in.p1, p2 = in.p2, p3 = in.p3;
  const i16x8 q0 = in.q0, q1 = in.q1, q2 = in.q2, q3 = in.q3;
  const i16x8 dp = abs16(p2 - 2 * p1 + p0), dq = abs16(q2 - 2 * q1 + q0);
  const i16x8 dpq = dp + dq;
  const i16x8 on = line_0(dpq) + line_3(dpq) < beta;
  if (!any_lane(on)) return false;

  const i16x8 strong_line = (2 * dpq < (beta >> 2)) & (abs16(p3 - p0) + abs16(q0 - q3) < (beta >> 3)) &
                            (abs16(p0 - q0) < ((5 * tc + 1) >> 1));
  const i16x8 strong = on & line_0(strong_line) & line_3(strong_line);
  const i16x8 side_threshold = (beta + (beta >> 1)) >> 3;
  const i16x8 dEp = line_0(dp) + line_3(dp) < side_threshold;
  const i16x8 dEq = line_0(dq) + line_3(dq) < side_threshold;

  // Lines whose |delta| reaches 10 tC keep their samples in the normal filter.
  const i16x8 raw_delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
  const i16x8 normal = on & ~strong & (abs16(raw_delta) < tc * 10);
  const i16x8 delta = clamp(raw_delta, -tc, tc);
  const i16x8 tc_half = tc >> 1;
  const i16x8 normal_p = normal & filter_p, normal_q = normal & filter_q;
  l.p0 = normal_p ? clip_to_samples(p0 + delta) : p0;
  l.q0 = normal_q ? clip_to_samples(q0 - delta) : q0;
  l.p1 = normal_p & dEp ? clip_to_samples(p1 + clamp((((p2 + p0 + 1) >> 1) - p1 + delta) >> 1, -tc_half, tc_half))
                          : p1;
  l.q1 = normal_q & dEq ? clip_to_samples(q1 + clamp((((q2 + q0 + 1) >> 1) - q1 - delta) >> 1, -tc_half, tc_half))
                          : q1;
  if (!any_lane(strong)) return true;

  // Averages of 8-bit samples stay within 0..255, so only the tC window clips.
  const i16x8 tc2 = 2 * tc;
  const i16x8 strong_p = strong & filter_p, strong_q = strong & filter_q;
  l.p0 = strong_p ? clamp((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3, p0 - tc2, p0 + tc2) : l.p0;
  l.p1 = strong_p ? clamp((p2 + p1 + p0 + q0 + 2) >> 2, p1 - tc2, p1 + tc2) : l.p1;
  l.p2 = strong_p ? clamp((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3, p2 - tc2, p2 + tc2) : p2;
  l.q0 = strong_q ? clamp((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3, q0 - tc2, q0 + tc2) : l.q0;
  l.q1 = strong_q ? clamp((p0 + q0 + q1 + q2 + 2) >> 2, q1 - tc2, q1 + tc2) : l.q1;
  l.q2 = strong_q ? clamp((p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3, q2 - tc2, q2 + tc2) : q2;
  return true;
}

i16x8 widen(u8x8 v) {
  return i16x8(__builtin_shufflevector(v, u8x8{}, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
}

// Samples 0..255 in 16-bit lanes back to bytes.
u8x8 narrow(i16x8 v) { return __builtin_convertvector(v, u8x8); }

// A horizontal edge: the lines are kLines adjacent samples of each sample row.
template <int kLines>
i16x8 load_row(const uint8_t* s) {
  u8x8 v = {};
  std::memcpy(&v, s, kLines);
  return widen(v);
}

template <int kLines>
void store_row(uint8_t* s, i16x8 v) {
  const u8x8 bytes = narrow(v);
  std::memcpy(s, &bytes, kLines);
}

template <int kLines>
void filter_horizontal_edge(uint8_t* q0, ptrdiff_t stride, i16x8 beta, i16x8 tc, i16x8 filter_p,
                            i16x8 filter_q) {
  edge_lines l = {load_row<kLines>(q0 - stride),     load_row<kLines>(q0 - 2 * stride),
                  load_row<kLines>(q0 - 3 * stride), load_row<kLines>(q0 - 4 * stride),
                  load_row<kLines>(q0),              load_row<kLines>(q0 + stride),
                  load_row<kLines>(q0 + 2 * stride), load_row<kLines>(q0 + 3 * stride)};
  if (!filter_lines(l, beta, tc, filter_p, filter_q)) return;
  store_row<kLines>(q0 - 3 * stride, l.p2);
  store_row<kLines>(q0 - 2 * stride, l.p1);
  store_row<kLines>(q0 - stride, l.p0);
  store_row<kLines>(q0, l.q0);
  store_row<kLines>(q0 + stride, l.q1);
  store_row<kLines>(q0 + 2 * stride, l.q2);
}

// Sample rows k and k + 1 of a vertical edge, those of them that exist.
template <int kLines>
void store_rows(uint8_t* row0, ptrdiff_t stride, int k, u32x4 two_rows) {
  if (k >= kLines) return;
  const u64x2 halves = u64x2(two_rows);
  const uint64_t first = halves[0], second = halves[1];
  std::memcpy(row0 + k * stride, &first, 8);
  std::memcpy(row0 + (k + 1) * stride, &second, 8);
}

// A vertical edge: each line is a sample row p3..q3, transposed into the lanes
// with byte, 16-bit and 32-bit interleaves, and back. With four lines the upper
// lanes repeat them and are not stored.
template <int kLines>
void filter_vertical_edge(uint8_t* q0, ptrdiff_t stride, i16x8 beta, i16x8 tc, i16x8 filter_p, i16x8 filter_q) {
  uint8_t* const row0 = q0 - 4;
  const auto row = [&](int k) {
    u8x8 v;
    std::memcpy(&v, row0 + (k % kLines) * stride, 8);
    return v;
  };
  const auto interleave8 = [](u8x8 a, u8x8 b) {
    return u16x8(__builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
  };
  const u16x8 a0 = interleave8(row(0), row(1)), a1 = interleave8(row(2), row(3));
  const u16x8 a2 = interleave8(row(4), row(5)), a3 = interleave8(row(6), row(7));
  const u32x4 b0 = u32x4(__builtin_shufflevector(a0, a1, 0, 8, 1, 9, 2, 10, 3, 11));
  const u32x4 b1 = u32x4(__builtin_shufflevector(a0, a1, 4, 12, 5, 13, 6, 14, 7, 15));
  const u32x4 b2 = u32x4(__builtin_shufflevector(a2, a3, 0, 8, 1, 9, 2, 10, 3, 11));
  const u32x4 b3 = u32x4(__builtin_shufflevector(a2, a3, 4, 12, 5, 13, 6, 14, 7, 15));
  // Columns p3 p2, p1 p0, q0 q1 and q2 q3, eight lines each.
  const u8x16 c0 = u8x16(__builtin_shufflevector(b0, b2, 0, 4, 1, 5));
  const u8x16 c1 = u8x16(__builtin_shufflevector(b0, b2, 2, 6, 3, 7));
  const u8x16 c2 = u8x16(__builtin_shufflevector(b1, b3, 0, 4, 1, 5));
  const u8x16 c3 = u8x16(__builtin_shufflevector(b1, b3, 2, 6, 3, 7));
  const auto low = [](u8x16 c) {
    return i16x8(__builtin_shufflevector(c, u8x16{}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
  };
  const auto high = [](u8x16 c) {
    return i16x8(__builtin_shufflevector(c, u8x16{}, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
  };
  edge_lines l = {high(c1), low(c1), high(c0), low(c0), low(c2), high(c2), low(c3), high(c3)};
  if (!filter_lines(l, beta, tc, filter_p, filter_q)) return;

  const auto pair8 = [](i16x8 first, i16x8 second) { return u16x8(first) | u16x8(second) << 8; };
  const u16x8 d0 = pair8(l.p3, l.p2), d1 = pair8(l.p1, l.p0);
  const u16x8 d2 = pair8(l.q0, l.q1), d3 = pair8(l.q2, l.q3);
  const u32x4 e0 = u32x4(__builtin_shufflevector(d0, d1, 0, 8, 1, 9, 2, 10, 3, 11));
  const u32x4 e1 = u32x4(__builtin_shufflevector(d0, d1, 4, 12, 5, 13, 6, 14, 7, 15));
  const u32x4 e2 = u32x4(__builtin_shufflevector(d2, d3, 0, 8, 1, 9, 2, 10, 3, 11));
  const u32x4 e3 = u32x4(__builtin_shufflevector(d2, d3, 4, 12, 5, 13, 6, 14, 7, 15));
  // Two sample rows p3..q3 each.
  store_rows<kLines>(row0, stride, 0, __builtin_shufflevector(e0, e2, 0, 4, 1, 5));
  store_rows<kLines>(row0, stride, 2, __builtin_shufflevector(e0, e2, 2, 6, 3, 7));
  store_rows<kLines>(row0, stride, 4, __builtin_shufflevector(e1, e3, 0, 4, 1, 5));
  store_rows<kLines>(row0, stride, 6, __builtin_shufflevector(e1, e3, 2, 6, 3, 7));
}

template <int kLines>
void filter_luma_edge(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, i16x8 beta, i16x8 tc, i16x8 filter_p,
                      i16x8 filter_q) {
  if (across == 1)
    filter_vertical_edge<kLines>(q0, along, beta, tc, filter_p, filter_q);
  else
    filter_horizontal_edge<kLines>(q0, across, beta, tc, filter_p, filter_q);
}

i16x8 lane_mask(bool first, bool second) { return per_segment(-int(first), -int(second)); }

}  // namespace

void deblock_luma_segment(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, int beta, int tc, bool filter_p,
                          bool filter_q) {
  filter_luma_edge<4>(q0, across, along, per_segment(beta, 0), per_segment(tc, 0), lane_mask(filter_p, false),
                      lane_mask(filter_q, false));
}

void deblock_luma_segment_pair(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const deblock_luma_params& first,
                               const deblock_luma_params& second) {
  filter_luma_edge<8>(q0, across, along, per_segment(first.beta, second.beta), per_segment(first.tc, second.tc),
                      lane_mask(first.filter_p, second.filter_p), lane_mask(first.filter_q, second.filter_q));
}

void deblock_chroma_segment(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, int tc, bool filter_p,
                            bool filter_q) {
  for (int k = 0; k < 4; k++) {
    uint8_t* q = q0 + k * along;
    const int p0 = q[-across], p1 = q[-2 * across], q0v = q[0], q1 = q[across];
    const int delta = clip3(-tc, tc, ((q0v - p0) * 4 + p1 - q1 + 4) >> 3);
    if (filter_p) q[-across] = clip1(p0 + delta);
    if (filter_q) q[0] = clip1(q0v - delta);
  }
}

namespace {

// A side of an edge keeps its samples in a transquant-bypass block and in a
// pcm block whose loop filtering the SPS switches off (8.7.2.5.7).
bool side_filtered(const cb_info& cb, bool pcm_loop_filter_disabled) {
  return !cb.cu_transquant_bypass_flag() && !(pcm_loop_filter_disabled && cb.pcm_flag());
}

struct unit_range {
  int first_row, end_row, first_col, end_col;
};

unit_range clip_to_units(const picture& pic, int first_row, int end_row, int first_col, int end_col) {
  const int rows = pic.deblock_flags.height_in_units(), cols = pic.deblock_flags.width_in_units();
  return {std::max(first_row, 0), std::min(end_row, rows), std::max(first_col, 0), std::min(end_col, cols)};
}

// The block on the p side of the edge whose q side is at luma (x, y): left of a
// vertical edge, above a horizontal one.
const cb_info& p_side(const picture& pic, bool vertical, int x, int y) {
  return vertical ? pic.cb_at(x - 1, y) : pic.cb_at(x, y - 1);
}

}  // namespace

void deblock_filter_luma(const image_unit& unit, bool vertical, int first_row, int end_row, int first_col,
                         int end_col) {
  picture& pic = *unit.pic;
  const unit_range r = clip_to_units(pic, first_row, end_row, first_col, end_col);
  const bool pcm_off = unit.sps.pcm_loop_filter_disabled_flag;
  const ptrdiff_t stride = pic.luma_stride;
  const ptrdiff_t across = vertical ? 1 : stride;
  const ptrdiff_t along = vertical ? stride : 1;
  loop_filter_slice_cache slices(unit);
  const auto params_of = [&](int ux, int uy, int bS) __attribute__((always_inline)) {
    deblock_luma_params s;
    if (bS == 0) return s;
    const int x = ux * 4, y = uy * 4;
    const slice_segment_header* q_slice = slices.at(x, y);
    if (!q_slice) return s;
    const cb_info& cb_q = pic.cb_at(x, y);
    const cb_info& cb_p = p_side(pic, vertical, x, y);
    const int qPL = (cb_q.QpY + cb_p.QpY + 1) >> 1;
    s.beta = deblock_luma_beta(qPL, q_slice->slice_beta_offset);
    s.tc = deblock_luma_tc(qPL, bS, q_slice->slice_tc_offset);
    s.filter_p = side_filtered(cb_p, pcm_off);
    s.filter_q = side_filtered(cb_q, pcm_off);
    return s;
  };
  // Edges lie on the 8x8 grid: even unit columns for vertical edges, even unit
  // rows for horizontal ones. Two units along the edge are filtered together:
  // unit rows uy and uy + 1 for vertical edges, columns ux and ux + 1 for
  // horizontal ones. The flags are scanned eight units at a time for strengths
  // above 0.
  const int first_row_on_grid = r.first_row + (!vertical && (r.first_row & 1));
  const int first_col_on_grid = r.first_col + (vertical && (r.first_col & 1));
  const uint64_t grid_bs = (vertical ? deblock_every_other_unit : deblock_every_unit) * deblock_bs_mask;
  for (int uy = first_row_on_grid; uy < r.end_row; uy += 2) {
    // The vertical pass is the first to read the samples since decoding: those
    // of the next eight rows are fetched, 64 columns at a time, while these are
    // filtered.
    const uint8_t* const prefetch_rows =
        vertical && uy + 2 < r.end_row ? pic.planes[0] + ptrdiff_t(uy + 2) * 4 * stride : nullptr;
    const int prefetch_count = prefetch_rows ? std::min(8, pic.height - (uy + 2) * 4) : 0;
    const uint8_t* const flags = &pic.deblock_flags.unit(0, uy);
    const bool next_row = vertical && uy + 1 < r.end_row;
    const uint8_t* const next_flags = next_row ? &pic.deblock_flags.unit(0, uy + 1) : flags;
    uint8_t* const q0_row = pic.planes[0] + ptrdiff_t(uy) * 4 * stride;
    for (int ux0 = first_col_on_grid; ux0 < r.end_col; ux0 += 8) {
      const int count = std::min(8, r.end_col - ux0);
      if (((ux0 - first_col_on_grid) & 8) == 0)
        for (int k = 0; k < prefetch_count; k++) __builtin_prefetch(prefetch_rows + k * stride + ux0 * 4);
      uint64_t pending =
          (deblock_load_flags(flags + ux0, count) | deblock_load_flags(next_flags + ux0, count)) & grid_bs;
      while (pending) {
        const int byte = __builtin_ctzll(pending) >> 3 & (vertical ? 7 : 6);
        pending &= ~(uint64_t(0xffff) << 8 * byte);
        const int ux = ux0 + byte;
        const int ux2 = vertical ? ux : ux + 1, uy2 = vertical ? uy + 1 : uy;
        const bool pair = vertical ? next_row : ux2 < r.end_col;
        uint8_t* q0 = q0_row + ux * 4;
        const deblock_luma_params first = params_of(ux, uy, flags[ux] & deblock_bs_mask);
        if (pair)
          deblock_luma_segment_pair(q0, across, along, first,
                                    params_of(ux2, uy2, (vertical ? next_flags : flags)[ux2] & deblock_bs_mask));
        else if (first.beta)
          deblock_luma_segment(q0, across, along, first.beta, first.tc, first.filter_p, first.filter_q);
      }
    }
  }
}

void deblock_filter_chroma(const image_unit& unit, bool vertical, int first_row, int end_row, int first_col,
                           int end_col) {
  picture& pic = *unit.pic;
  const unit_range r = clip_to_units(pic, first_row, end_row, first_col, end_col);
  const bool pcm_off = unit.sps.pcm_loop_filter_disabled_flag;
  const ptrdiff_t stride = pic.chroma_stride;
  const ptrdiff_t across = vertical ? 1 : stride;
  const ptrdiff_t along = vertical ? stride : 1;
  // Chroma edges lie on the 8x8 chroma grid (luma multiples of 16); each 4-sample
  // chroma segment spans two units and takes the strength of the first.
  const int row_step = vertical ? 2 : 4, col_step = vertical ? 4 : 2;
  const int first_row_on_grid = (r.first_row + row_step - 1) / row_step * row_step;
  const int first_col_on_grid = (r.first_col + col_step - 1) / col_step * col_step;
  // Only the PPS offsets: the slice-level chroma offsets do not reach deblocking.
  const int cQpPicOffset[2] = {unit.pps.pps_cb_qp_offset, unit.pps.pps_cr_qp_offset};
  loop_filter_slice_cache slices(unit);
  for (int uy = first_row_on_grid; uy < r.end_row; uy += row_step) {
    for (int ux = first_col_on_grid; ux < r.end_col; ux += col_step) {
      if ((pic.deblock_flags.unit(ux, uy) & deblock_bs_mask) != 2) continue;
      const int x = ux * 4, y = uy * 4;
      const slice_segment_header* q_slice = slices.at(x, y);
      if (!q_slice) continue;
      const cb_info& cb_q = pic.cb_at(x, y);
      const cb_info& cb_p = p_side(pic, vertical, x, y);
      const bool filter_p = side_filtered(cb_p, pcm_off), filter_q = side_filtered(cb_q, pcm_off);
      const int QpY_average = (cb_q.QpY + cb_p.QpY + 1) >> 1;
      const ptrdiff_t offset = ptrdiff_t(y / 2) * stride + x / 2;
      for (int c = 0; c < 2; c++) {
        const int tc =
            deblock_chroma_tc(chroma_qp_mapping(QpY_average + cQpPicOffset[c]), q_slice->slice_tc_offset);
        deblock_chroma_segment(pic.planes[1 + c] + offset, across, along, tc, filter_p, filter_q);
      }
    }
  }
}
