// Deblocking sample filters (H.265 8.7.2.5.3 to 8.7.2.5.8) and the passes that
// run them over the edges whose boundary strength is known.
#include "hevc/deblock_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hevc/deblock.h"
#include "hevc/deblock_flag_words.h"
#include "hevc/deblock_luma_kernels.h"
#include "hevc/decoder_context.h"
#include "hevc/dsp_clip.h"
#include "hevc/loop_filter_ctb.h"
#include "hevc/picture.h"
#include "hevc/transform.h"

namespace vorlan::hevc {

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

void deblock_luma_segment(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, int beta, int tc, bool filter_p,
                          bool filter_q) {
  deblock_luma_kernels_chosen().segment(q0, across, along, beta, tc, filter_p, filter_q);
}

void deblock_luma_segment_pair(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const deblock_luma_params& first,
                               const deblock_luma_params& second) {
  deblock_luma_kernels_chosen().segment_pair(q0, across, along, first, second);
}

namespace {

using i16x8 = int16_t __attribute__((vector_size(16)));
using u8x8 = uint8_t __attribute__((vector_size(8)));

// The four lines of an edge segment in each of kPlanes planes (lanes 0-3 the
// first plane, lanes 4-7 the second, or the first again), one 16-bit lane per
// line; p1 and q1 are the samples two away from the edge.
struct chroma_lines {
  i16x8 p1, p0, q0, q1;
};

i16x8 widen(u8x8 v) {
  return i16x8(__builtin_shufflevector(v, u8x8{}, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
}

uint32_t load4(const uint8_t* s) {
  uint32_t v;
  std::memcpy(&v, s, 4);
  return v;
}

u8x8 two_words(uint32_t first, uint32_t second) {
  const uint64_t v = uint64_t(first) | uint64_t(second) << 32;
  u8x8 bytes;
  std::memcpy(&bytes, &v, 8);
  return bytes;
}

template <int kPlanes>
chroma_lines load_chroma_lines(uint8_t* const q0[2], ptrdiff_t across, ptrdiff_t along) {
  uint8_t* const second = q0[kPlanes - 1];
  if (across != 1) {
    // A horizontal edge: each of p1..q1 is four adjacent samples of a row.
    const auto row = [&](ptrdiff_t offset) {
      return widen(two_words(load4(q0[0] + offset), load4(second + offset)));
    };
    return {row(-2 * across), row(-across), row(0), row(across)};
  }
  // A vertical edge: each line is p1 p0 q0 q1 of one row, gathered into the
  // lanes a byte position at a time.
  uint8_t rows[8][4];
  for (int k = 0; k < 4; k++) {
    std::memcpy(rows[k], q0[0] + k * along - 2, 4);
    std::memcpy(rows[4 + k], second + k * along - 2, 4);
  }
  const auto column = [&](int i) {
    return i16x8{rows[0][i], rows[1][i], rows[2][i], rows[3][i], rows[4][i], rows[5][i], rows[6][i], rows[7][i]};
  };
  return {column(0), column(1), column(2), column(3)};
}

// 8.7.2.5.5 on every lane: delta from p1..q1, p0 and q0 moved by it.
void filter_chroma_lines(chroma_lines& l, i16x8 tc) {
  i16x8 delta = ((l.q0 - l.p0) * 4 + l.p1 - l.q1 + 4) >> 3;
  delta = delta < -tc ? -tc : delta;
  delta = delta > tc ? tc : delta;
  const auto clip = [](i16x8 v) {
    v = v < 0 ? i16x8{} : v;
    return v > 255 ? i16x8{} + 255 : v;
  };
  l.p0 = clip(l.p0 + delta);
  l.q0 = clip(l.q0 - delta);
}

template <int kPlanes>
void store_chroma_side(uint8_t* const q0[2], ptrdiff_t across, ptrdiff_t along, ptrdiff_t side, i16x8 v) {
  const u8x8 bytes = __builtin_convertvector(v, u8x8);
  for (int c = 0; c < kPlanes; c++) {
    uint8_t* const s = q0[c] + side;
    if (across != 1) {
      std::memcpy(s, reinterpret_cast<const uint8_t*>(&bytes) + 4 * c, 4);
    } else {
      for (int k = 0; k < 4; k++) s[k * along] = bytes[4 * c + k];
    }
  }
}

template <int kPlanes>
void chroma_segment_planes(uint8_t* const q0[2], ptrdiff_t across, ptrdiff_t along, const int tc[2], bool filter_p,
                           bool filter_q) {
  if (!filter_p && !filter_q) return;
  chroma_lines l = load_chroma_lines<kPlanes>(q0, across, along);
  const int16_t a = int16_t(tc[0]), b = int16_t(tc[kPlanes - 1]);
  filter_chroma_lines(l, i16x8{a, a, a, a, b, b, b, b});
  if (filter_p) store_chroma_side<kPlanes>(q0, across, along, -across, l.p0);
  if (filter_q) store_chroma_side<kPlanes>(q0, across, along, 0, l.q0);
}

}  // namespace

void deblock_chroma_segment(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, int tc, bool filter_p,
                            bool filter_q) {
  uint8_t* const planes[2] = {q0, q0};
  const int tcs[2] = {tc, tc};
  chroma_segment_planes<1>(planes, across, along, tcs, filter_p, filter_q);
}

void deblock_chroma_segment_cb_cr(uint8_t* cb_q0, uint8_t* cr_q0, ptrdiff_t across, ptrdiff_t along, int tc_cb,
                                  int tc_cr, bool filter_p, bool filter_q) {
  uint8_t* const planes[2] = {cb_q0, cr_q0};
  const int tcs[2] = {tc_cb, tc_cr};
  chroma_segment_planes<2>(planes, across, along, tcs, filter_p, filter_q);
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
  const deblock_luma_kernels& kernels = deblock_luma_kernels_chosen();
  // The coding blocks on either side are found in the cb_info rows of the
  // edge's lines, looked up once per unit row: q_cbs holds the q side, p_cbs
  // the p side (the same row for vertical edges, the row above for horizontal
  // ones), each indexed by the luma column over its unit size.
  const int cb_shift = pic.cb.log2_unit_size();
  const int p_dx = vertical ? 1 : 0;
  // The segments of a pair or quad mostly lie between the same two coding
  // blocks, with the same strength: the parameters of the last segment are
  // kept for them.
  struct {
    const cb_info *q = nullptr, *p = nullptr;
    const slice_segment_header* slice = nullptr;
    int bS = 0;
    deblock_luma_params params;
  } last;
  const auto params_of = [&](int ux, int bS, const cb_info* q_cbs, const cb_info* p_cbs,
                             const slice_segment_header* q_slice) __attribute__((always_inline)) {
    deblock_luma_params s;
    if (bS == 0 || !q_slice) return s;
    const int x = ux * 4;
    const cb_info& cb_q = q_cbs[x >> cb_shift];
    const cb_info& cb_p = p_cbs[(x - p_dx) >> cb_shift];
    if (&cb_q == last.q && &cb_p == last.p && bS == last.bS && q_slice == last.slice) return last.params;
    const int qPL = (cb_q.QpY + cb_p.QpY + 1) >> 1;
    s.beta = deblock_luma_beta(qPL, q_slice->slice_beta_offset);
    s.tc = deblock_luma_tc(qPL, bS, q_slice->slice_tc_offset);
    s.filter_p = side_filtered(cb_p, pcm_off);
    s.filter_q = side_filtered(cb_q, pcm_off);
    last = {&cb_q, &cb_p, q_slice, bS, s};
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
    // The top border carries no horizontal edge, so row 0 never reads p_cbs.
    const cb_info* const q_cbs = &pic.cb.at(0, uy * 4);
    const cb_info* const p_cbs = vertical || uy == 0 ? q_cbs : &pic.cb.at(0, uy * 4 - 1);
    const cb_info* const next_cbs = next_row ? &pic.cb.at(0, (uy + 1) * 4) : q_cbs;
    for (int ux0 = first_col_on_grid; ux0 < r.end_col; ux0 += 8) {
      // Where no samples are fetched ahead, whole words with no strength are
      // passed over in a loop that stores nothing and calls nothing, so keeps
      // its values in registers.
      if (!prefetch_rows) {
        const int last_full_word = r.end_col - 8;
        while (ux0 <= last_full_word &&
               !((deblock_load_flags(flags + ux0, 8) | deblock_load_flags(next_flags + ux0, 8)) & grid_bs))
          ux0 += 8;
        if (ux0 >= r.end_col) break;
      }
      const int count = std::min(8, r.end_col - ux0);
      if (((ux0 - first_col_on_grid) & 8) == 0)
        for (int k = 0; k < prefetch_count; k++) __builtin_prefetch(prefetch_rows + k * stride + ux0 * 4);
      uint64_t pending =
          (deblock_load_flags(flags + ux0, count) | deblock_load_flags(next_flags + ux0, count)) & grid_bs;
      if (!pending) continue;
      // A word inside one CTB has one slice for all its units.
      const int log2_ctb = pic.layout.CtbLog2SizeY;
      const bool word_in_one_ctb = (ux0 * 4 >> log2_ctb) == ((ux0 + count - 1) * 4 >> log2_ctb);
      const slice_segment_header* const word_slice = word_in_one_ctb ? slices.at(ux0 * 4, uy * 4) : nullptr;
      while (pending) {
        // Horizontal edges go four units at a time where the range has them
        // and the build can.
        const int quad_byte = __builtin_ctzll(pending) >> 3 & 4;
        if (!vertical && kernels.horizontal_quad && ux0 + quad_byte + 3 < r.end_col) {
          pending &= ~(uint64_t(0xffffffff) << 8 * quad_byte);
          const int ux = ux0 + quad_byte;
          deblock_luma_params quad[4];
          for (int k = 0; k < 4; k++)
            quad[k] = params_of(ux + k, flags[ux + k] & deblock_bs_mask, q_cbs, p_cbs,
                                word_in_one_ctb ? word_slice : slices.at((ux + k) * 4, uy * 4));
          kernels.horizontal_quad(q0_row + ux * 4, stride, quad);
          continue;
        }
        const int byte = __builtin_ctzll(pending) >> 3 & (vertical ? 7 : 6);
        pending &= ~(uint64_t(0xffff) << 8 * byte);
        const int ux = ux0 + byte;
        const int ux2 = vertical ? ux : ux + 1, uy2 = vertical ? uy + 1 : uy;
        const bool pair = vertical ? next_row : ux2 < r.end_col;
        uint8_t* q0 = q0_row + ux * 4;
        const slice_segment_header* const q_slice = word_in_one_ctb ? word_slice : slices.at(ux * 4, uy * 4);
        const deblock_luma_params first = params_of(ux, flags[ux] & deblock_bs_mask, q_cbs, p_cbs, q_slice);
        const cb_info* const cbs2 = vertical ? next_cbs : q_cbs;
        if (pair)
          kernels.segment_pair(
              q0, across, along, first,
              params_of(ux2, (vertical ? next_flags : flags)[ux2] & deblock_bs_mask, cbs2, vertical ? cbs2 : p_cbs,
                        word_in_one_ctb ? word_slice : slices.at(ux2 * 4, uy2 * 4)));
        else if (first.beta)
          kernels.segment(q0, across, along, first.beta, first.tc, first.filter_p, first.filter_q);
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
  const auto filter_segment = [&](int ux, int uy) {
    const int x = ux * 4, y = uy * 4;
    const slice_segment_header* q_slice = slices.at(x, y);
    if (!q_slice) return;
    const cb_info& cb_q = pic.cb_at(x, y);
    const cb_info& cb_p = p_side(pic, vertical, x, y);
    const bool filter_p = side_filtered(cb_p, pcm_off), filter_q = side_filtered(cb_q, pcm_off);
    const int QpY_average = (cb_q.QpY + cb_p.QpY + 1) >> 1;
    const ptrdiff_t offset = ptrdiff_t(y / 2) * stride + x / 2;
    int tc[2];
    for (int c = 0; c < 2; c++)
      tc[c] = deblock_chroma_tc(chroma_qp_mapping(QpY_average + cQpPicOffset[c]), q_slice->slice_tc_offset);
    deblock_chroma_segment_cb_cr(pic.planes[1] + offset, pic.planes[2] + offset, across, along, tc[0], tc[1],
                                 filter_p, filter_q);
  };
  // The flags are scanned eight units at a time for strength 2 on the grid
  // (bit 1 set, bit 0 clear): the grid columns keep their offsets in the word,
  // as a word starts on the grid and is a multiple of col_step long.
  const uint64_t grid_units = vertical ? 0x0000000100000001 : deblock_every_other_unit;
  static_assert(deblock_bs_mask == 3, "the strength is in bits 0 and 1");
  for (int uy = first_row_on_grid; uy < r.end_row; uy += row_step) {
    const uint8_t* const row_flags = &pic.deblock_flags.unit(0, uy);
    for (int ux0 = first_col_on_grid; ux0 < r.end_col; ux0 += 8) {
      // Whole words with no strength 2 on the grid are passed over in a loop
      // that stores nothing and calls nothing, so keeps its values in registers.
      const int last_full_word = r.end_col - 8;
      while (ux0 <= last_full_word && !(deblock_load_flags(row_flags + ux0, 8) & grid_units * 2)) ux0 += 8;
      if (ux0 >= r.end_col) break;
      const uint64_t word = deblock_load_flags(row_flags + ux0, std::min(8, r.end_col - ux0));
      for (uint64_t strong = word & ~(word << 1) & grid_units * 2; strong; strong &= strong - 1)
        filter_segment(ux0 + (__builtin_ctzll(strong) >> 3), uy);
    }
  }
}


}  // namespace vorlan::hevc
