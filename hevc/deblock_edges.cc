// Which edges the deblocking filter treats and how strongly: transform and
// prediction block edges of every coding block (H.265 8.7.2.2, 8.7.2.3) and
// their boundary strength (8.7.2.4).
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "hevc/deblock.h"
#include "hevc/deblock_flag_words.h"
#include "hevc/decoder_context.h"
#include "hevc/loop_filter_ctb.h"
#include "hevc/motion.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

// Whether filtering may reach from CTB cur into the neighbouring CTB that holds
// luma position (xn, yn) across the left or top edge of a coding block of slice
// s: the slice that owns the edge is the right or lower one, so only its
// loop_filter_across flag counts.
bool edge_crosses_into(const image_unit& unit, const slice_segment_header& s, int cur, int xn, int yn) {
  const picture& pic = *unit.pic;
  const int other = pic.ctb_addr_rs(xn, yn);
  if (!loop_filter_slice_at(unit, xn, yn)) return false;
  if (!s.slice_loop_filter_across_slices_enabled_flag && pic.ctb[size_t(other)].SliceAddrRS != s.SliceAddrRs)
    return false;
  return unit.pps.loop_filter_across_tiles_enabled_flag ||
         unit.pps.TileIdRs[size_t(other)] == unit.pps.TileIdRs[size_t(cur)];
}

// The flags are bytes, which may alias anything: the loops below keep their
// pointer and pitch in locals so that no store makes them reload the array.
void mark_vertical_line(picture& pic, int x, int y, int length, uint8_t flag) {
  block_metadata_array<uint8_t>& flags = pic.deblock_flags;
  const int ux = x >> 2;
  if (ux >= flags.width_in_units()) return;
  const int begin = y >> 2, end = std::min(flags.height_in_units(), (y + length) >> 2);
  if (begin >= end) return;
  const size_t pitch = size_t(flags.width_in_units());
  uint8_t* f = &flags.unit(ux, begin);
  for (int uy = begin; uy < end; uy++, f += pitch) *f |= flag;
}

void mark_horizontal_line(picture& pic, int x, int y, int length, uint8_t flag) {
  block_metadata_array<uint8_t>& flags = pic.deblock_flags;
  const int uy = y >> 2;
  if (uy >= flags.height_in_units()) return;
  const int begin = x >> 2, end = std::min(flags.width_in_units(), (x + length) >> 2);
  if (begin >= end) return;
  uint8_t* const f = &flags.unit(0, uy);
  for (int ux = begin; ux < end; ux++) f[ux] |= flag;
}

}  // namespace

void deblock_mark_transform_edges(picture& pic, int x, int y, int log2_size, int depth, uint8_t left_flag,
                                  uint8_t top_flag) {
  if (log2_size > pic.layout.Log2MinTrafoSize && pic.tu_info.contains(x, y) &&
      (pic.tu_info.at(x, y) >> depth & 1)) {
    const int half = 1 << (log2_size - 1);
    const uint8_t vertical = deblock_transform_edge_vertical, horizontal = deblock_transform_edge_horizontal;
    deblock_mark_transform_edges(pic, x, y, log2_size - 1, depth + 1, left_flag, top_flag);
    deblock_mark_transform_edges(pic, x + half, y, log2_size - 1, depth + 1, vertical, top_flag);
    deblock_mark_transform_edges(pic, x, y + half, log2_size - 1, depth + 1, left_flag, horizontal);
    deblock_mark_transform_edges(pic, x + half, y + half, log2_size - 1, depth + 1, vertical, horizontal);
    return;
  }
  const int size = 1 << log2_size;
  if (left_flag) mark_vertical_line(pic, x, y, size, left_flag);
  if (top_flag) mark_horizontal_line(pic, x, y, size, top_flag);
}

void deblock_mark_prediction_edges(picture& pic, int x, int y, int log2_cb_size) {
  const int S = 1 << log2_cb_size;
  const uint8_t vertical = deblock_pred_edge_vertical, horizontal = deblock_pred_edge_horizontal;
  switch (pic.cb_at(x, y).part_mode()) {
    case PART_2NxN: mark_horizontal_line(pic, x, y + S / 2, S, horizontal); break;
    case PART_Nx2N: mark_vertical_line(pic, x + S / 2, y, S, vertical); break;
    case PART_NxN:
      mark_horizontal_line(pic, x, y + S / 2, S, horizontal);
      mark_vertical_line(pic, x + S / 2, y, S, vertical);
      break;
    case PART_2NxnU: mark_horizontal_line(pic, x, y + S / 4, S, horizontal); break;
    case PART_2NxnD: mark_horizontal_line(pic, x, y + 3 * S / 4, S, horizontal); break;
    case PART_nLx2N: mark_vertical_line(pic, x + S / 4, y, S, vertical); break;
    case PART_nRx2N: mark_vertical_line(pic, x + 3 * S / 4, y, S, vertical); break;
    default: break;
  }
}

bool deblock_derive_edges(const image_unit& unit, int ctb_row) {
  picture& pic = *unit.pic;
  const int log2_ctb = pic.layout.CtbLog2SizeY;
  const int ctb_mask = (1 << log2_ctb) - 1;
  const int min_cb = 1 << pic.layout.MinCbLog2SizeY;
  const int W = pic.layout.PicWidthInCtbsY;
  const int y_begin = ctb_row << log2_ctb;
  const int y_end = std::min(y_begin + (1 << log2_ctb), pic.height);
  bool deblocked = false;
  loop_filter_slice_cache slices(unit);
  const int cb_shift = pic.cb.log2_unit_size();
  const int width = pic.width;
  for (int y = y_begin; y < y_end; y += min_cb) {
    const cb_info* const cb_row = &pic.cb.at(0, y);
    for (int x = 0; x < width;) {
      const int log2_cb = cb_row[x >> cb_shift].log2_cb_size();
      if (log2_cb == 0) {
        // Positions inside a coding block have no size: the run of them is
        // passed over in a loop that stores nothing, so keeps its values in
        // registers.
        const cb_info* next = &cb_row[x >> cb_shift];
        do {
          x += min_cb;
          next++;
        } while (x < width && next->log2_cb_size() == 0);
        continue;
      }
      const int ctb = pic.ctb_addr_rs(x, y);
      const slice_segment_header* s = slices.at(x, y);
      if (s && !s->slice_deblocking_filter_disabled_flag) {
        deblocked = true;
        uint8_t left = deblock_transform_edge_vertical, top = deblock_transform_edge_horizontal;
        if (x == 0 || ((x & ctb_mask) == 0 && !edge_crosses_into(unit, *s, ctb, x - 1, y))) left = 0;
        if (y == 0 || ((y & ctb_mask) == 0 && !edge_crosses_into(unit, *s, ctb, x, y - 1))) top = 0;
        deblock_mark_transform_edges(pic, x, y, log2_cb, 0, left, top);
        deblock_mark_prediction_edges(pic, x, y, log2_cb);
      }
      x += 1 << log2_cb;
    }
  }
  pic.ctb[size_t(ctb_row) * size_t(W)].deblock_row = deblocked;
  return deblocked;
}

namespace {

// The references of a prediction block as DPB slots (-1 for a list it does not
// use) with its vectors, (0, 0) for an unused list.
struct block_references {
  int slot[2];
  motion_vector mv[2];
  int count;
};

int reference_slot(const pb_motion& m, const slice_segment_header& s, int X) {
  const int refIdx = m.refIdx[X];
  return m.predFlag[X] && refIdx >= 0 && refIdx < slice_segment_header::kMaxRefs ? s.RefPicList[X][refIdx] : -1;
}

block_references references_of(const pb_motion& m, const slice_segment_header& s) {
  block_references r = {{-1, -1}, {{0, 0}, {0, 0}}, 0};
  for (int X = 0; X < 2; X++) {
    if (!m.predFlag[X]) continue;
    r.slot[X] = reference_slot(m, s, X);
    r.mv[X] = m.mv[X];
    r.count++;
  }
  return r;
}

static_assert(std::has_unique_object_representations_v<pb_motion>,
              "equal bytes of pb_motion mean equal motion");

bool vectors_differ(const motion_vector& a, const motion_vector& b) {
  return std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= 4;
}

// The motion rule of 8.7.2.4 between two inter blocks of slices sp and sq:
// references are compared as pictures, whichever list names them.
int motion_strength(picture& pic, error_queue& errors, const pb_motion& mp, const pb_motion& mq,
                    const slice_segment_header& sp, const slice_segment_header& sq) {
  // The same motion under the same reference lists names the same pictures with
  // the same vectors: most edges inside a prediction block or between merged ones.
  // Equal bytes suffice; other cases take the full rule.
  if (&sp == &sq && std::memcmp(&mp, &mq, sizeof(pb_motion)) == 0) return 0;
  // The same lists and reference indices under the same reference lists name
  // the same pictures in the same places: unless both lists name one picture,
  // the straight pairing decides, over the lists in use.
  if (&sp == &sq && std::memcmp(&mp, &mq, offsetof(pb_motion, mv)) == 0 &&
      reference_slot(mp, sp, 0) != reference_slot(mp, sp, 1))
    return (mp.predFlag[0] && vectors_differ(mp.mv[0], mq.mv[0])) ||
           (mp.predFlag[1] && vectors_differ(mp.mv[1], mq.mv[1]));
  const block_references P = references_of(mp, sp), Q = references_of(mq, sq);

  const bool same_pair = (P.slot[0] == Q.slot[0] && P.slot[1] == Q.slot[1]) ||
                         (P.slot[0] == Q.slot[1] && P.slot[1] == Q.slot[0]);
  if (!same_pair) return 1;
  if (P.count != Q.count) {
    errors.add_warning(HEVC_WARNING_NUMMVP_NOT_EQUAL_TO_NUMMVQ, false);
    pic.integrity = 3;
  }
  const bool straight_differs = vectors_differ(P.mv[0], Q.mv[0]) || vectors_differ(P.mv[1], Q.mv[1]);
  const bool crossed_differs = vectors_differ(P.mv[0], Q.mv[1]) || vectors_differ(P.mv[1], Q.mv[0]);
  if (P.slot[0] == P.slot[1]) return straight_differs && crossed_differs;
  return P.slot[0] == Q.slot[0] ? straight_differs : crossed_differs;
}

}  // namespace

void deblock_derive_bs(const image_unit& unit, error_queue& errors, bool vertical, int first_row, int end_row,
                       int first_col, int end_col) {
  picture& pic = *unit.pic;
  block_metadata_array<uint8_t>& flags = pic.deblock_flags;
  end_row = std::min(end_row, flags.height_in_units());
  end_col = std::min(end_col, flags.width_in_units());
  const uint8_t transform_bit =
      vertical ? deblock_transform_edge_vertical : deblock_transform_edge_horizontal;
  const uint8_t pred_bit = vertical ? deblock_pred_edge_vertical : deblock_pred_edge_horizontal;
  const int transform_shift = __builtin_ctz(transform_bit), pred_shift = __builtin_ctz(pred_bit);
  constexpr int kIntraShift = __builtin_ctz(deblock_intra_unit), kCodedShift = __builtin_ctz(deblock_coded_unit);
  // Edges on the 8x8 grid only. Every unit of the grid gets its strength, so that
  // the filters never see one left by the other direction's pass.
  const int row_step = vertical ? 1 : 2;
  const int row0 = std::max(vertical ? first_row : first_row + (first_row & 1), 0);
  const int col0 = std::max(vertical ? first_col + (first_col & 1) : first_col, 0);
  const uint64_t grid_units = vertical ? deblock_every_other_unit : deblock_every_unit;
  const uint64_t grid_bs = grid_units * deblock_bs_mask;
  const uint64_t busy_bits = grid_units * (transform_bit | pred_bit) | grid_bs;
  const int log2_ctb = pic.layout.CtbLog2SizeY, ctb_mask = (1 << log2_ctb) - 1;
  // The slice of every CTB of the CTB row that the unit row lies in, and of the
  // row above for horizontal edges on its top boundary: looked up once per CTB
  // row rather than for each edge.
  const int W = pic.layout.PicWidthInCtbsY;
  std::vector<const slice_segment_header*> q_row_slices(static_cast<size_t>(W)),
      p_row_slices(vertical ? 0 : static_cast<size_t>(W));
  int slices_ctb_row = -1;
  // The motion grid has the 4x4 units of the flags.
  const int motion_width = pic.motion.width_in_units();
  for (int uy = row0; uy < end_row; uy += row_step) {
    // The vertical pass is the first to read the motion since decoding: that of
    // the units two rows below is fetched, a run at a time, while these are
    // derived.
    const pb_motion* const prefetch_row = vertical && uy + 2 < end_row ? &pic.motion.at(0, (uy + 2) * 4) : nullptr;
    uint8_t* const row_flags = &flags.unit(0, uy);
    const int y = uy * 4;
    // The picture's top border carries no edge.
    const bool row_has_edges = vertical || uy > 0;
    const uint8_t* const p_row_flags = row_has_edges && !vertical ? &flags.unit(0, uy - 1) : row_flags;
    // The motion rows on either side of the row's edges (the row itself for
    // vertical ones), and whether its horizontal edges lie on a CTB boundary.
    const pb_motion* const q_motion = &pic.motion[size_t(uy) * size_t(motion_width)];
    const pb_motion* const p_motion = vertical || !row_has_edges ? q_motion : q_motion - motion_width;
    const bool row_on_ctb_boundary = !vertical && (y & ctb_mask) == 0;
    if (y >> log2_ctb != slices_ctb_row) {
      slices_ctb_row = y >> log2_ctb;
      for (int cx = 0; cx < W; cx++) {
        q_row_slices[size_t(cx)] = loop_filter_ctb_slice(unit, slices_ctb_row * W + cx);
        if (!vertical && slices_ctb_row > 0)
          p_row_slices[size_t(cx)] = loop_filter_ctb_slice(unit, (slices_ctb_row - 1) * W + cx);
      }
    }
    for (int ux0 = col0; ux0 < end_col; ux0 += 8) {
      // Where no motion is fetched ahead, whole words with neither an edge of
      // this direction nor a strength to clear are passed over in a loop that
      // stores nothing and calls nothing, so keeps its values in registers.
      if (!prefetch_row) {
        const int last_full_word = end_col - 8;
        while (ux0 <= last_full_word && !(deblock_load_flags(row_flags + ux0, 8) & busy_bits)) ux0 += 8;
        if (ux0 >= end_col) break;
      }
      const int count = std::min(8, end_col - ux0);
      if (prefetch_row) {
        const char* const run = reinterpret_cast<const char*>(prefetch_row + ux0);
        __builtin_prefetch(run);
        __builtin_prefetch(run + 64);
      }
      const uint64_t word = deblock_load_flags(row_flags + ux0, count);
      uint64_t strengths = word & ~grid_bs;
      // Bit 0 of byte k set for the units of the word with an edge of this
      // direction.
      uint64_t edges = row_has_edges ? (word >> transform_shift | word >> pred_shift) & grid_units : 0;
      // The picture's left border carries no edge.
      if (vertical && ux0 == 0) edges &= ~uint64_t(1);
      if (edges) {
        // The flags of the units on the other side of each edge: left of a
        // vertical one (the unit before the word for its first), above a
        // horizontal one.
        const uint64_t p_word = vertical ? word << 8 | (ux0 > 0 ? row_flags[ux0 - 1] : 0)
                                         : deblock_load_flags(p_row_flags + ux0, count);
        // A unit that no coding block covered is never beside an edge: edges
        // are marked by decoded coding blocks, whose other side lies before
        // them in their CTB or in a CTB that a slice decoded whole.
        const uint64_t both_inter = ~((word | p_word) >> kIntraShift) & edges;
        const uint64_t coded_transform =
            ((word | p_word) >> kCodedShift & word >> transform_shift) & both_inter;
        // An intra side gives 2, coefficients on a transform edge 1; only the
        // remaining edges between two inter blocks compare motion.
        strengths |= (edges & ~both_inter) << 1 | coded_transform;
        for (uint64_t motion = both_inter & ~coded_transform; motion; motion &= motion - 1) {
          const int byte = __builtin_ctzll(motion) >> 3, ux = ux0 + byte, xq = ux * 4;
          const size_t ctb_x = size_t(xq >> log2_ctb);
          // P lies in Q's CTB unless the edge is a CTB boundary.
          const slice_segment_header* const sq = q_row_slices[ctb_x];
          const slice_segment_header* sp = row_on_ctb_boundary ? p_row_slices[ctb_x] : sq;
          if (vertical && (xq & ctb_mask) == 0) sp = q_row_slices[ctb_x - 1];
          if (sp && sq) {
            const pb_motion& mp = p_motion[vertical ? ux - 1 : ux];
            strengths |= uint64_t(motion_strength(pic, errors, mp, q_motion[ux], *sp, *sq)) << 8 * byte;
          }
        }
      }
      if (strengths != word) deblock_store_flags(row_flags + ux0, count, strengths);
    }
  }
}

}  // namespace vorlan::hevc
