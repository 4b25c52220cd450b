// Deblocking sample filters (H.265 8.7.2.5.3 to 8.7.2.5.8) and the passes that
// run them over the edges whose boundary strength is known.
#include "hevc/deblock_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hevc/deblock.h"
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

// 8.7.2.5.6: whether one line may take the strong filter; dpq is twice the
// line's dp + dq.
bool strong_decision(const uint8_t* q0, ptrdiff_t across, int dpq, int beta, int tc) {
  const int p0 = q0[-across], p3 = q0[-4 * across];
  const int q0v = q0[0], q3 = q0[3 * across];
  return dpq < (beta >> 2) && std::abs(p3 - p0) + std::abs(q0v - q3) < (beta >> 3) &&
         std::abs(p0 - q0v) < ((5 * tc + 1) >> 1);
}

void strong_filter_line(uint8_t* q, ptrdiff_t a, int tc, bool filter_p, bool filter_q) {
  const int p0 = q[-a], p1 = q[-2 * a], p2 = q[-3 * a], p3 = q[-4 * a];
  const int q0 = q[0], q1 = q[a], q2 = q[2 * a], q3 = q[3 * a];
  const int tc2 = 2 * tc;
  // Averages of 8-bit samples stay within 0..255, so only the tC window clips.
  if (filter_p) {
    q[-a] = uint8_t(clip3(p0 - tc2, p0 + tc2, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3));
    q[-2 * a] = uint8_t(clip3(p1 - tc2, p1 + tc2, (p2 + p1 + p0 + q0 + 2) >> 2));
    q[-3 * a] = uint8_t(clip3(p2 - tc2, p2 + tc2, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3));
  }
  if (filter_q) {
    q[0] = uint8_t(clip3(q0 - tc2, q0 + tc2, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3));
    q[a] = uint8_t(clip3(q1 - tc2, q1 + tc2, (p0 + q0 + q1 + q2 + 2) >> 2));
    q[2 * a] = uint8_t(clip3(q2 - tc2, q2 + tc2, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3));
  }
}

void normal_filter_line(uint8_t* q, ptrdiff_t a, int tc, bool filter_p, bool filter_q, bool dEp, bool dEq) {
  const int p0 = q[-a], p1 = q[-2 * a], p2 = q[-3 * a];
  const int q0 = q[0], q1 = q[a], q2 = q[2 * a];
  int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
  if (std::abs(delta) >= tc * 10) return;
  delta = clip3(-tc, tc, delta);
  const int tc_half = tc >> 1;
  if (filter_p) {
    q[-a] = clip1(p0 + delta);
    if (dEp) q[-2 * a] = clip1(p1 + clip3(-tc_half, tc_half, (((p2 + p0 + 1) >> 1) - p1 + delta) >> 1));
  }
  if (filter_q) {
    q[0] = clip1(q0 - delta);
    if (dEq) q[a] = clip1(q1 + clip3(-tc_half, tc_half, (((q2 + q0 + 1) >> 1) - q1 - delta) >> 1));
  }
}

int second_difference(const uint8_t* s, ptrdiff_t step) { return std::abs(s[2 * step] - 2 * s[step] + s[0]); }

// The four lines of a horizontal edge segment are adjacent samples, filtered
// together in GCC's generic vectors, one lane per line, with the rules of the
// two functions above.
using i16x4 = int16_t __attribute__((vector_size(8)));
using u8x4 = uint8_t __attribute__((vector_size(4)));

i16x4 load_lines(const uint8_t* p) {
  u8x4 v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, i16x4);
}

void store_lines(uint8_t* p, i16x4 v) {
  const u8x4 b = __builtin_convertvector(v, u8x4);
  std::memcpy(p, &b, sizeof b);
}

i16x4 clamp(i16x4 v, i16x4 lo, i16x4 hi) {
  v = v < lo ? lo : v;
  return v > hi ? hi : v;
}

i16x4 clip_to_samples(i16x4 v) { return clamp(v, i16x4{}, i16x4{} + 255); }

void strong_filter_lines(uint8_t* q, ptrdiff_t a, int tc, bool filter_p, bool filter_q) {
  const i16x4 p0 = load_lines(q - a), p1 = load_lines(q - 2 * a), p2 = load_lines(q - 3 * a);
  const i16x4 p3 = load_lines(q - 4 * a);
  const i16x4 q0 = load_lines(q), q1 = load_lines(q + a), q2 = load_lines(q + 2 * a);
  const i16x4 q3 = load_lines(q + 3 * a);
  const i16x4 tc2 = i16x4{} + int16_t(2 * tc);
  if (filter_p) {
    store_lines(q - a, clamp((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3, p0 - tc2, p0 + tc2));
    store_lines(q - 2 * a, clamp((p2 + p1 + p0 + q0 + 2) >> 2, p1 - tc2, p1 + tc2));
    store_lines(q - 3 * a, clamp((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3, p2 - tc2, p2 + tc2));
  }
  if (filter_q) {
    store_lines(q, clamp((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3, q0 - tc2, q0 + tc2));
    store_lines(q + a, clamp((p0 + q0 + q1 + q2 + 2) >> 2, q1 - tc2, q1 + tc2));
    store_lines(q + 2 * a, clamp((p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3, q2 - tc2, q2 + tc2));
  }
}

void normal_filter_lines(uint8_t* q, ptrdiff_t a, int tc, bool filter_p, bool filter_q, bool dEp, bool dEq) {
  const i16x4 p0 = load_lines(q - a), p1 = load_lines(q - 2 * a), p2 = load_lines(q - 3 * a);
  const i16x4 q0 = load_lines(q), q1 = load_lines(q + a), q2 = load_lines(q + 2 * a);
  const i16x4 tc_v = i16x4{} + int16_t(tc), tc_half = i16x4{} + int16_t(tc >> 1);
  const i16x4 raw_delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
  // Lines whose |delta| reaches 10 tC keep their samples.
  const i16x4 active = (raw_delta < 0 ? -raw_delta : raw_delta) < tc_v * 10;
  const i16x4 delta = clamp(raw_delta, -tc_v, tc_v);
  const auto put = [&](uint8_t* line, i16x4 filtered, i16x4 old) {
    store_lines(line, active ? filtered : old);
  };
  if (filter_p) {
    put(q - a, clip_to_samples(p0 + delta), p0);
    const i16x4 delta_p = clamp((((p2 + p0 + 1) >> 1) - p1 + delta) >> 1, -tc_half, tc_half);
    if (dEp) put(q - 2 * a, clip_to_samples(p1 + delta_p), p1);
  }
  if (filter_q) {
    put(q, clip_to_samples(q0 - delta), q0);
    const i16x4 delta_q = clamp((((q2 + q0 + 1) >> 1) - q1 - delta) >> 1, -tc_half, tc_half);
    if (dEq) put(q + a, clip_to_samples(q1 + delta_q), q1);
  }
}

}  // namespace

void deblock_luma_segment(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, int beta, int tc, bool filter_p,
                          bool filter_q) {
  uint8_t* const q0_line3 = q0 + 3 * along;
  // dp from p0, p1, p2 and dq from q0, q1, q2 of lines 0 and 3 (8.7.2.5.3).
  const int dp0 = second_difference(q0 - 3 * across, across);
  const int dp3 = second_difference(q0_line3 - 3 * across, across);
  const int dq0 = second_difference(q0, across);
  const int dq3 = second_difference(q0_line3, across);
  const int dpq0 = dp0 + dq0, dpq3 = dp3 + dq3;
  if (dpq0 + dpq3 >= beta) return;

  const bool strong = strong_decision(q0, across, 2 * dpq0, beta, tc) &&
                      strong_decision(q0_line3, across, 2 * dpq3, beta, tc);
  const int side_threshold = (beta + (beta >> 1)) >> 3;
  const bool dEp = dp0 + dp3 < side_threshold;
  const bool dEq = dq0 + dq3 < side_threshold;
  if (along == 1) {
    if (strong)
      strong_filter_lines(q0, across, tc, filter_p, filter_q);
    else
      normal_filter_lines(q0, across, tc, filter_p, filter_q, dEp, dEq);
    return;
  }
  for (int k = 0; k < 4; k++) {
    uint8_t* line = q0 + k * along;
    if (strong)
      strong_filter_line(line, across, tc, filter_p, filter_q);
    else
      normal_filter_line(line, across, tc, filter_p, filter_q, dEp, dEq);
  }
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
  // Edges lie on the 8x8 grid: even unit columns for vertical edges, even unit rows
  // for horizontal ones.
  const int row_step = vertical ? 1 : 2, col_step = vertical ? 2 : 1;
  loop_filter_slice_cache slices(unit);
  for (int uy = r.first_row + (!vertical && (r.first_row & 1)); uy < r.end_row; uy += row_step) {
    for (int ux = r.first_col + (vertical && (r.first_col & 1)); ux < r.end_col; ux += col_step) {
      const int bS = pic.deblock_flags.unit(ux, uy) & deblock_bs_mask;
      if (bS == 0) continue;
      const int x = ux * 4, y = uy * 4;
      const slice_segment_header* q_slice = slices.at(x, y);
      if (!q_slice) continue;
      const cb_info& cb_q = pic.cb_at(x, y);
      const cb_info& cb_p = p_side(pic, vertical, x, y);
      const int qPL = (cb_q.QpY + cb_p.QpY + 1) >> 1;
      const int beta = deblock_luma_beta(qPL, q_slice->slice_beta_offset);
      const int tc = deblock_luma_tc(qPL, bS, q_slice->slice_tc_offset);
      deblock_luma_segment(pic.planes[0] + y * stride + x, across, along, beta, tc,
                           side_filtered(cb_p, pcm_off), side_filtered(cb_q, pcm_off));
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
