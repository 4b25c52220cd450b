#include "hevc/intra_pred.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hevc/dsp.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

constexpr int kBitDepth = 8;

// Block sizes are powers of two.
int log2_of(int n) { return __builtin_ctz(unsigned(n)); }

uint8_t clip_pixel(int v) { return uint8_t(std::clamp(v, 0, (1 << kBitDepth) - 1)); }

// Which neighbouring regions may hold usable samples: the parts of the
// availability test that hold for a whole region (picture edge, slice, tile).
struct reference_regions {
  bool left, corner, top, top_right;
};

reference_regions regions_for(const picture& pic, int xL, int yL, int NL) {
  reference_regions r = {xL > 0, xL > 0 && yL > 0, yL > 0, yL > 0 && xL + NL < pic.width};
  // Only a neighbour in another CTB can lie in another slice or tile; each of
  // those CTBs is tested once, and the corner and the top-right often lie in
  // the CTB of the left or of the top neighbour.
  const int mask = (1 << pic.layout.CtbLog2SizeY) - 1;
  const bool ctb_left = (xL & mask) == 0, ctb_top = (yL & mask) == 0, ctb_right = ((xL + NL) & mask) == 0;
  if (pic.single_slice_and_tile || !((ctb_left && r.left) || (ctb_top && r.top) || (ctb_right && r.top_right)))
    return r;
  const size_t current = size_t(pic.ctb_addr_rs(xL, yL)), width = size_t(pic.layout.PicWidthInCtbsY);
  auto same_slice_and_tile = [&](size_t other) {
    return pic.TileIdRs[current] == pic.TileIdRs[other] && pic.ctb[current].SliceAddrRS == pic.ctb[other].SliceAddrRS;
  };
  if (r.left && ctb_left) r.left = same_slice_and_tile(current - 1);
  if (r.top && ctb_top) r.top = same_slice_and_tile(current - width);
  if (r.corner) r.corner = !ctb_left ? r.top : !ctb_top ? r.left : same_slice_and_tile(current - width - 1);
  if (r.top_right && ctb_right)
    r.top_right = same_slice_and_tile(ctb_top ? current - width + 1 : current + 1);
  else if (r.top_right)
    r.top_right = r.top;
  return r;
}

// The taken reference entries as runs [from, to) in substitution order
// (entry s is ref[s - 2N]), added in that order; touching runs merge.
class taken_runs {
 public:
  void add(int from, int to) {
    if (from == to) return;
    if (count_ && to_[count_ - 1] == from) {
      to_[count_ - 1] = to;
      return;
    }
    from_[count_] = from;
    to_[count_] = to;
    count_++;
  }

  // 8.4.4.2.2: with nothing taken every entry is the mid value; otherwise the
  // entries before the first run repeat its first sample, and every other
  // missing entry repeats the entry before it.
  void substitute(uint8_t* first, int end) const {
    if (count_ == 0) {
      std::memset(first, 1 << (kBitDepth - 1), size_t(end));
      return;
    }
    if (from_[0] > 0) std::memset(first, first[from_[0]], size_t(from_[0]));
    for (int i = 0; i < count_; i++) {
      const int gap_end = i + 1 < count_ ? from_[i + 1] : end;
      if (gap_end > to_[i]) std::memset(first + to_[i], first[to_[i] - 1], size_t(gap_end - to_[i]));
    }
  }

 private:
  // At most one run per group of four entries and the corner.
  static constexpr int kMaxRuns = 4 * 32 / 4 + 1;
  int from_[kMaxRuns], to_[kMaxRuns];
  int count_ = 0;
};

// n entries (0 <= n <= 4 * 32 + 1) set to v, in whole moves that may overlap.
inline void fill_samples(uint8_t* out, uint8_t v, int n) {
  const uint64_t pattern = 0x0101010101010101ull * v;
  if (n >= 8) {
    for (int i = 0; i + 8 < n; i += 8) std::memcpy(out + i, &pattern, 8);
    std::memcpy(out + n - 8, &pattern, 8);
  } else if (n >= 4) {
    std::memcpy(out, &pattern, 4);
    std::memcpy(out + n - 4, &pattern, 4);
  } else {
    for (int i = 0; i < n; i++) out[i] = v;
  }
}

// The same where n is mostly N: the moves of that size are unrolled.
template <int N>
inline void fill_samples_mostly(uint8_t* out, uint8_t v, int n) {
  if (n == N)
    fill_samples(out, v, N);
  else
    fill_samples(out, v, n);
}

// n samples of a column from p downwards into out, out[-1], ... (upwards).
inline void copy_column(uint8_t* out, const uint8_t* p, ptrdiff_t stride, int n) {
#pragma GCC unroll 32
  for (int k = 0; k < n; k++) out[-k] = p[k * stride];
}

template <int N>
inline void copy_column_mostly(uint8_t* out, const uint8_t* p, ptrdiff_t stride, int n) {
  if (n == N)
    copy_column(out, p, stride, N);
  else
    copy_column(out, p, stride, n);
}

template <int N>
inline void copy_row_mostly(uint8_t* out, const uint8_t* p, int n) {
  if (n == N)
    std::memcpy(out, p, N);
  else
    std::memcpy(out, p, size_t(n));
}

// Whether the aligned NL x NL block below-left of the one at luma (xL, yL), an
// aligned NL x NL block too, precedes it in z-scan order (6.5.2). With (a, b)
// the block's position inside its CTB in NL units, the two z-order indices
// first differ in the highest bit that a - 1 and b + 1 change: the below-left
// block is earlier when the lowest zero bit of b lies below the lowest one bit
// of a. yL + NL carries into that zero bit; the CTB size bit or'ed into xL
// stands for the CTB on the left (a = 0, earlier), and a carry out of the CTB
// (the CTB row below, later) reaches at least that bit.
inline bool below_left_precedes(int log2_ctb, int xL, int yL, int NL) {
  return __builtin_ctz(unsigned(yL + NL)) < __builtin_ctz(unsigned(xL | 1 << log2_ctb));
}

// The same for the top-right block: a + 1 and b - 1 change a in its trailing
// ones and b in its trailing zeros, and the top-right block is earlier when
// the bit of b is the higher. The CTB size bit stands for the CTB row above
// (b = 0, earlier) and for the CTB on the right (later).
inline bool top_right_precedes(int log2_ctb, int xL, int yL, int NL) {
  const unsigned ctb = 1u << log2_ctb;
  return __builtin_ctz(unsigned(yL) | ctb) >= __builtin_ctz(unsigned(xL + NL) | ctb);
}

// Sample vectors of baseline x86-64 (SSE2): 4 or 8 samples widened to 16 bits,
// where the weighted sums of 8.4.4.2.5 and 8.4.4.2.6 fit (at most 64 * 255 + 32).
template <int L>
struct lanes;
template <>
struct lanes<4> {
  using samples = uint8_t __attribute__((vector_size(4)));
  using sums = uint16_t __attribute__((vector_size(8)));
};
template <>
struct lanes<8> {
  using samples = uint8_t __attribute__((vector_size(8)));
  using sums = uint16_t __attribute__((vector_size(16)));
};
template <int L>
using sample_vector = typename lanes<L>::samples;
template <int L>
using sum_vector = typename lanes<L>::sums;

template <int L>
sum_vector<L> load_widened(const uint8_t* p) {
  sample_vector<L> v;
  std::memcpy(&v, p, L);
  return __builtin_convertvector(v, sum_vector<L>);
}

template <int L>
void store_narrowed(uint8_t* p, sum_vector<L> v) {
  const sample_vector<L> s = __builtin_convertvector(v, sample_vector<L>);
  std::memcpy(p, &s, L);
}

// Sixteen entries (a + 2b + c + 2) >> 2, b = p[k] between a and c, without
// widening: the mean of a and c rounded down, then its mean with b rounded
// up, is exactly that value. A plain loop of rounded-up means, which the
// compiler turns into byte averages.
inline void smooth_121(uint8_t* __restrict out, const uint8_t* __restrict p) {
  for (int k = 0; k < 16; k++) {
    const int a = p[k - 1], c = p[k + 1];
    const uint8_t outer = uint8_t(uint8_t((a + c + 1) >> 1) - ((a ^ c) & 1));
    out[k] = uint8_t((p[k] + outer + 1) >> 1);
  }
}

// N (4, 8, 16 or 32) samples in fixed-size steps that compile to single moves.
void copy_samples(uint8_t* out, const uint8_t* p, int N) {
  if (N == 4) {
    std::memcpy(out, p, 4);
    return;
  }
  for (int i = 0; i < N; i += 8) std::memcpy(out + i, p + i, 8);
}

// L samples of one angular row: ((32 - iFact) * ref[i] + iFact * ref[i + 1] + 16) >> 5.
template <int L>
void interpolate_samples(uint8_t* out, const uint8_t* p, int fact) {
  const sum_vector<L> a = load_widened<L>(p), b = load_widened<L>(p + 1);
  const uint16_t wa = uint16_t(32 - fact), wb = uint16_t(fact);
  store_narrowed<L>(out, (a * wa + b * wb + 16) >> 5);
}

// Columns x0 .. x0 + L - 1 of every row of an N x N planar block (8.4.4.2.5);
// dst points at column x0.
template <int L>
void planar_rows(uint8_t* dst, int stride, const uint8_t* ref, int N, int shift, int top_right,
                 int bottom_left, int x0 = 0) {
  sum_vector<L> x_plus_1;
  for (int i = 0; i < L; i++) x_plus_1[i] = uint16_t(x0 + i + 1);
  const sum_vector<L> top = load_widened<L>(ref + 1 + x0);
  const sum_vector<L> left_weight = uint16_t(N) - x_plus_1;
  // (N - 1 - y) * top + (y + 1) * bottom_left + N, advanced row by row.
  sum_vector<L> vertical = (top * uint16_t(N - 1)) + uint16_t(bottom_left + N);
  const sum_vector<L> step = uint16_t(bottom_left) - top;
  const sum_vector<L> right = x_plus_1 * uint16_t(top_right);
  for (int y = 0; y < N; y++, dst += stride) {
    const int left = ref[-1 - y];
    store_narrowed<L>(dst, (left_weight * uint16_t(left) + right + vertical) >> shift);
    vertical += step;
  }
}

// The entries of each run that a block takes without constrained intra
// prediction, where availability is the z-scan order alone, decided for whole
// aligned N x N blocks: the N samples beside the block on the left, the corner
// and the N above lie in blocks before it, so a usable region gives all of
// them; the below-left samples lie in one block, and so do the top-right
// ones, each usable as a whole or not at all. Inside the picture the runs are
// N or 2N long.
struct taken_counts {
  int left;  // rows of the left column, from the top
  bool corner;
  int top;        // entries of the row above, from the left
  int top_right;  // entries of the row above from N on
};

taken_counts counts_in_zscan_order(const picture& pic, int x, int y, int N, int cIdx,
                                   const reference_regions& regions) {
  const int scale = cIdx ? 2 : 1;
  const int xL = x * scale, yL = y * scale, NL = N * scale;
  taken_counts c = {0, regions.corner, 0, 0};
  if (regions.left) {
    const int rows = std::min(2 * N, pic.plane_height(cIdx) - y);
    c.left = rows > N && below_left_precedes(pic.layout.CtbLog2SizeY, xL, yL, NL) ? rows : std::min(N, rows);
  }
  if (regions.top || regions.top_right) {
    const int columns = std::min(2 * N, pic.plane_width(cIdx) - x);
    if (regions.top) c.top = std::min(N, columns);
    if (regions.top_right && (!regions.top || c.top == N) && columns > N &&
        top_right_precedes(pic.layout.CtbLog2SizeY, xL, yL, NL))
      c.top_right = columns - N;
  }
  return c;
}

// Copies the taken runs of the N x N block at `block` into ref and
// substitutes the rest as in 8.4.4.2.2: with nothing taken every entry is the
// mid value; otherwise the entries before the first taken one repeat it, and
// every other missing entry repeats the entry before it.
template <int N>
void take_runs(uint8_t* ref, const uint8_t* block, ptrdiff_t stride, taken_counts c) {
  if (c.left) {
    copy_column_mostly<N>(ref - 1, block - 1, stride, std::min(N, c.left));
    if (c.left > N) copy_column_mostly<N>(ref - 1 - N, block + N * stride - 1, stride, c.left - N);
  }
  // The row above is read only when it exists (corner and top need it).
  if (c.corner) ref[0] = block[-stride - 1];
  if (c.top) copy_row_mostly<N>(ref + 1, block - stride, c.top);
  if (c.top_right) copy_row_mostly<N>(ref + 1 + N, block - stride + N, c.top_right);

  if (c.left) {
    fill_samples_mostly<N>(ref - 2 * N, ref[-c.left], 2 * N - c.left);
    if (!c.corner) ref[0] = ref[-1];
  } else {
    const int first = c.corner ? 0 : c.top ? 1 : c.top_right ? N + 1 : 2 * N + 1;
    if (first > 2 * N) {
      fill_samples(ref - 2 * N, 1 << (kBitDepth - 1), 4 * N + 1);
      return;
    }
    fill_samples(ref - 2 * N, ref[first], 2 * N + first);
  }
  // The top region missing under a usable top-right repeats the corner entry.
  if (c.top_right && !c.top) fill_samples(ref + 1, ref[0], N);
  const int last = c.top_right ? N + c.top_right : c.top;
  fill_samples_mostly<N>(ref + 1 + last, ref[last], 2 * N - last);
}

// The common case of take_runs: the left column, the corner and the row above
// all taken, the block at least 2N samples from the right and bottom picture
// edges, so only the below-left and the top-right blocks may be missing; each
// missing half repeats the entry next to it. Straight fixed-size moves.
template <int N>
[[gnu::always_inline]] inline void take_inner_runs(uint8_t* ref, const uint8_t* block, ptrdiff_t stride,
                                                   bool below_left, bool top_right) {
  copy_column(ref - 1, block - 1, stride, N);
  if (below_left)
    copy_column(ref - 1 - N, block + N * stride - 1, stride, N);
  else
    std::memset(ref - 2 * N, ref[-N], N);
  const uint8_t* above = block - stride;
  ref[0] = above[-1];
  std::memcpy(ref + 1, above, N);
  if (top_right)
    std::memcpy(ref + 1 + N, above + N, N);
  else
    std::memset(ref + 1 + N, ref[N], N);
}

// Which of the below-left and top-right blocks an inner block (one of
// take_inner_runs) takes.
struct inner_neighbours {
  bool below_left, top_right;
};

// Whether the N x N block of a plane (Chroma: either chroma plane, which give
// the same answer) is a case of take_inner_runs, decided with as little work
// as the position allows: only neighbours in another CTB need the slice and
// tile test, and the top-right CTB only when the z-scan order lets the block
// use it.
template <int N, bool Chroma>
[[gnu::always_inline]] inline bool find_inner_neighbours(const picture& pic, int x, int y, inner_neighbours* found) {
  constexpr int plane = Chroma ? 1 : 0;
  constexpr int scale = Chroma ? 2 : 1;  // 4:2:0: chroma positions in luma units
  constexpr int NL = N * scale;
  // 1 <= x <= width - 2N and 1 <= y <= height - 2N, as one sign test.
  const int outside = (x - 1) | (pic.plane_width(plane) - 2 * N - x) | (y - 1) | (pic.plane_height(plane) - 2 * N - y);
  if (pic.constrained_intra_pred_flag || outside < 0) return false;
  const int xL = x * scale, yL = y * scale;
  const int log2_ctb = pic.layout.CtbLog2SizeY;
  const bool below_left = below_left_precedes(log2_ctb, xL, yL, NL);
  bool top_right = top_right_precedes(log2_ctb, xL, yL, NL);
  const int mask = (1 << log2_ctb) - 1;
  const bool ctb_left = (xL & mask) == 0, ctb_top = (yL & mask) == 0;
  // A top-right block in the CTB on the right precedes only from the top edge.
  if (!pic.single_slice_and_tile && (ctb_left || ctb_top)) {
    const bool ctb_right = ((xL + NL) & mask) == 0;
    const size_t current = size_t(pic.ctb_addr_rs(xL, yL)), width = size_t(pic.layout.PicWidthInCtbsY);
    const int tile = pic.TileIdRs[current], slice = pic.ctb[current].SliceAddrRS;
    auto same_slice_and_tile = [&](size_t other) {
      return pic.TileIdRs[other] == tile && pic.ctb[other].SliceAddrRS == slice;
    };
    if (ctb_left && !same_slice_and_tile(current - 1)) return false;
    if (ctb_top && !same_slice_and_tile(current - width)) return false;
    if (ctb_left && ctb_top && !same_slice_and_tile(current - width - 1)) return false;
    // On the right edge of its CTB the block reaches the top-right only from
    // the top edge, into the CTB above on the right.
    if (ctb_top && ctb_right && top_right) top_right = same_slice_and_tile(current - width + 1);
  }
  *found = {below_left, top_right};
  return true;
}

// Straight copies, inline in each caller.
template <int N, bool Chroma>
[[gnu::always_inline]] inline void take_inner_block(const picture& pic, int x, int y, int cIdx,
                                                    inner_neighbours taken, uint8_t* ref) {
  const ptrdiff_t stride = pic.get_stride(Chroma ? 1 : 0);
  const uint8_t* block = pic.planes[cIdx] + y * stride + x;
  take_inner_runs<N>(ref, block, stride, taken.below_left, taken.top_right);
}

void gather_any_block(const picture& pic, int x, int y, int N, int cIdx, uint8_t* ref);

// The reference samples of one N x N block of a plane, the common case inline.
template <int N, bool Chroma>
[[gnu::always_inline]] inline void gather_block(const picture& pic, int x, int y, int cIdx, uint8_t* ref) {
  inner_neighbours taken;
  if (find_inner_neighbours<N, Chroma>(pic, x, y, &taken))
    take_inner_block<N, Chroma>(pic, x, y, cIdx, taken, ref);
  else
    gather_any_block(pic, x, y, N, cIdx, ref);
}

// Every other block: picture edges, neighbours in other slices or tiles, and
// constrained intra prediction. Out of line, so that the common path above
// stays small.
[[gnu::noinline]] void gather_any_block(const picture& pic, int x, int y, int N, int cIdx, uint8_t* ref) {
  const int scale = cIdx ? 2 : 1;
  const int xL = x * scale, yL = y * scale, NL = N * scale;
  const reference_regions regions = regions_for(pic, xL, yL, NL);

  if (!pic.constrained_intra_pred_flag) {
    const taken_counts counts = counts_in_zscan_order(pic, x, y, N, cIdx, regions);
    const ptrdiff_t stride = pic.get_stride(cIdx);
    const uint8_t* block = pic.planes[cIdx] + y * stride + x;
    switch (N) {
      case 4: take_runs<4>(ref, block, stride, counts); return;
      case 8: take_runs<8>(ref, block, stride, counts); return;
      case 16: take_runs<16>(ref, block, stride, counts); return;
      default: take_runs<32>(ref, block, stride, counts); return;
    }
  }

  // Constrained intra prediction: inter blocks break the runs, so every group
  // of four is tested on its own. The first sample of a group in substitution
  // order decides for the group: groups of four are one minimum transform
  // block (luma) or one minimum coding block (chroma), so availability is the
  // same for all four.
  const uint8_t* plane = pic.planes[cIdx];
  const int stride = pic.get_stride(cIdx);
  auto above = [&]() { return plane + size_t(y - 1) * stride; };
  // Column x - 1 from row y + from_row on, upwards into ref.
  auto copy_left = [&](int from_row, int to_row) {
    copy_column(ref - 1 - from_row, plane + size_t(y + from_row) * stride + x - 1, stride, to_row - from_row);
  };
  const int curr_zs = pic.min_tb_addr_zs(xL, yL);
  auto usable = [&](int px, int py) {
    const int lx = px * scale, ly = py * scale;
    return pic.min_tb_addr_zs(lx, ly) < curr_zs && pic.cb_at(lx, ly).pred_mode() == MODE_INTRA;
  };
  taken_runs taken;
  if (regions.left) {
    const int rows = std::min(2 * N, pic.plane_height(cIdx) - y);
    for (int g = (rows - 1) & ~3; g >= 0; g -= 4) {
      const int last = std::min(g + 3, rows - 1);
      if (!usable(x - 1, y + last)) continue;
      copy_left(g, last + 1);
      taken.add(2 * N - 1 - last, 2 * N - g);
    }
  }
  if (regions.corner && usable(x - 1, y - 1)) {
    ref[0] = above()[x - 1];
    taken.add(2 * N, 2 * N + 1);
  }
  if (regions.top || regions.top_right) {
    const int columns = std::min(2 * N, pic.plane_width(cIdx) - x);
    const uint8_t* row = above();
    for (int g = 0; g < columns; g += 4) {
      if (!(g < N ? regions.top : regions.top_right) || !usable(x + g, y - 1)) continue;
      const int group_end = std::min(g + 4, columns);
      std::memcpy(ref + 1 + g, row + x + g, size_t(group_end - g));
      taken.add(2 * N + 1 + g, 2 * N + 1 + group_end);
    }
  }
  taken.substitute(ref - 2 * N, 4 * N + 1);
}

// Out of line for each size and plane kind, so that the decisions and copies
// work on constants.
template <int N, bool Chroma>
[[gnu::noinline]] void gather_reference_samples(const picture& pic, int x, int y, int cIdx, uint8_t* ref) {
  gather_block<N, Chroma>(pic, x, y, cIdx, ref);
}

template <bool Chroma>
void gather_plane_reference_samples(const picture& pic, int x, int y, int N, int cIdx, uint8_t* ref) {
  switch (N) {
    case 4: gather_reference_samples<4, Chroma>(pic, x, y, cIdx, ref); return;
    case 8: gather_reference_samples<8, Chroma>(pic, x, y, cIdx, ref); return;
    case 16: gather_reference_samples<16, Chroma>(pic, x, y, cIdx, ref); return;
    default: gather_reference_samples<32, Chroma>(pic, x, y, cIdx, ref); return;
  }
}

}  // namespace

void intra_gather_reference_samples(const picture& pic, int x, int y, int N, int cIdx, uint8_t* ref) {
  if (cIdx == 0)
    gather_plane_reference_samples<false>(pic, x, y, N, 0, ref);
  else
    gather_plane_reference_samples<true>(pic, x, y, N, cIdx, ref);
}

namespace {

// The filter of an N x N block (N >= 8) whose mode filters, from ref into out
// (another buffer); out of line for each size, as only some modes filter.
template <int N>
[[gnu::noinline]] void filter_reference_samples(const picture& pic, const uint8_t* ref, uint8_t* out) {
  const int c = ref[0];
  out[-2 * N] = ref[-2 * N];
  out[0] = uint8_t(c);
  out[2 * N] = ref[2 * N];
  if (pic.strong_intra_smoothing_enabled_flag && N == 32) {
    const int t = ref[64], l = ref[-64];
    const int limit = 1 << (kBitDepth - 5);
    if (std::abs(c + t - 2 * ref[32]) < limit && std::abs(c + l - 2 * ref[-32]) < limit) {
      // 8.4.4.2.3 bi-linear interpolation, as c + ((k + 1)(end - c) + 32) >> 6.
      for (int k = 0; k < 63; k++) {
        out[1 + k] = uint8_t(c + (((k + 1) * (t - c) + 32) >> 6));
        out[-1 - k] = uint8_t(c + (((k + 1) * (l - c) + 32) >> 6));
      }
      return;
    }
  }
  // [1 2 1] over every entry but the two ends, sixteen at a time; the last
  // sixteen end at the last inner entry and may overlap the ones before.
  static_assert(N >= 8);
#pragma GCC unroll 8
  for (int from = -2 * N + 1; from < 2 * N - 1; from += 16) {
    const int i = std::min(from, 2 * N - 16);
    smooth_121(out + i, ref + i);
  }
}

// The same in place, the copy back of fixed length.
template <int N>
void filter_reference_samples(const picture& pic, uint8_t* ref) {
  uint8_t filtered[4 * N + 1];
  filter_reference_samples<N>(pic, ref, filtered + 2 * N);
  std::memcpy(ref - 2 * N, filtered, sizeof filtered);
}

}  // namespace

void intra_filter_reference_samples(const picture& pic, uint8_t* ref, int N, int mode) {
  if (!intra_reference_filtered(N, mode)) return;
  switch (N) {
    case 8: filter_reference_samples<8>(pic, ref); return;
    case 16: filter_reference_samples<16>(pic, ref); return;
    default: filter_reference_samples<32>(pic, ref); return;  // N = 4 is never filtered
  }
}

void intra_filtered_reference_samples(const picture& pic, const uint8_t* ref, uint8_t* filtered, int N) {
  switch (N) {
    case 4: std::memcpy(filtered - 8, ref - 8, 17); return;
    case 8: filter_reference_samples<8>(pic, ref, filtered); return;
    case 16: filter_reference_samples<16>(pic, ref, filtered); return;
    default: filter_reference_samples<32>(pic, ref, filtered); return;
  }
}

void intra_predict_planar(uint8_t* dst, int stride, const uint8_t* ref, int N) {
  const int shift = log2_of(N) + 1;
  const int top_right = ref[1 + N], bottom_left = ref[-1 - N];
  if (N == 4) {
    planar_rows<4>(dst, stride, ref, N, shift, top_right, bottom_left);
    return;
  }
  for (int x = 0; x < N; x += 8)
    planar_rows<8>(dst + x, stride, ref, N, shift, top_right, bottom_left, x);
}

void intra_predict_dc(uint8_t* dst, int stride, const uint8_t* ref, int N, int cIdx) {
  // The N samples above and the N on the left, eight columns of partial sums
  // (at most 8 x 255 each) for the wider blocks.
  int sum = N;
  if (N == 4) {
    for (int i = 1; i <= 4; i++) sum += ref[i] + ref[-i];
  } else {
    sum_vector<8> partial = {};
    for (int i = 0; i < N; i += 8) partial += load_widened<8>(ref + 1 + i) + load_widened<8>(ref - N + i);
    for (int i = 0; i < 8; i++) sum += partial[i];
  }
  const int dc = sum >> (log2_of(N) + 1);
  // One row filled, then copied in fixed-size steps that compile to single moves.
  uint8_t row[32];
  std::memset(row, dc, sizeof row);
  for (int y = 0; y < N; y++) copy_samples(dst + y * stride, row, N);
  if (cIdx != 0 || N >= 32) return;
  // The top row (x >= 1), the corner and the left column (y >= 1) filtered.
  const uint16_t bias = uint16_t(3 * dc + 2);
  if (N == 4)
    store_narrowed<4>(dst, (load_widened<4>(ref + 1) + bias) >> 2);
  else
    for (int x = 0; x < N; x += 8) store_narrowed<8>(dst + x, (load_widened<8>(ref + 1 + x) + bias) >> 2);
  dst[0] = uint8_t((ref[-1] + 2 * dc + ref[1] + 2) >> 2);
  for (int y = 1; y < N; y++) dst[y * stride] = uint8_t((ref[-1 - y] + 3 * dc + 2) >> 2);
}

void intra_predict_angular(uint8_t* dst, int stride, const uint8_t* ref, int N, int mode, int cIdx) {
  // 8.4.4.2.6. Modes 18..34 predict from the row above (dir = +1 in ref),
  // modes 2..17 from the left column (dir = -1), transposed.
  const bool vertical = mode >= 18;
  const int dir = vertical ? 1 : -1;
  const int angle = intra_pred_angle[mode];

  uint8_t line_buffer[3 * 32 + 1];
  uint8_t* const line = line_buffer + N;  // indices -N..2N
  for (int i = 0; i <= N; i++) line[i] = ref[dir * i];
  if (angle < 0) {
    const int last = (N * angle) >> 5;
    if (last < -1) {
      const int inv_angle = intra_inv_angle[mode - 11];
      for (int i = last; i <= -1; i++) line[i] = ref[-dir * ((i * inv_angle + 128) >> 8)];
    }
  } else {
    for (int i = N + 1; i <= 2 * N; i++) line[i] = ref[dir * i];
  }

  // Row j of a vertical mode, column j of a horizontal one; the tests stay out
  // of the per-sample loops.
  for (int j = 0; j < N; j++) {
    const int pos = (j + 1) * angle;
    const int fact = pos & 31;
    const uint8_t* p = line + (pos >> 5) + 1;
    uint8_t predicted[32];
    uint8_t* const out = vertical ? dst + j * stride : predicted;
    if (fact == 0)
      copy_samples(out, p, N);
    else if (N == 4)
      interpolate_samples<4>(out, p, fact);
    else
      for (int i = 0; i < N; i += 8) interpolate_samples<8>(out + i, p + i, fact);
    if (!vertical)
      for (int i = 0; i < N; i++) dst[i * stride + j] = predicted[i];
  }

  if (cIdx != 0 || N >= 32) return;
  if (mode == INTRA_ANGULAR26)
    for (int y = 0; y < N; y++) dst[y * stride] = clip_pixel(ref[1] + ((ref[-1 - y] - ref[0]) >> 1));
  else if (mode == INTRA_ANGULAR10)
    for (int x = 0; x < N; x++) dst[x] = clip_pixel(ref[-1] + ((ref[1 + x] - ref[0]) >> 1));
}

namespace {

[[gnu::always_inline]] inline void predict_from_reference(const dsp_function_table& dsp, picture& pic,
                                                          const uint8_t* ref, int x, int y, int mode, int N,
                                                          int cIdx) {
  const int stride = pic.get_stride(cIdx);
  uint8_t* dst = pic.planes[cIdx] + size_t(y) * stride + x;
  const int size_index = log2_of(N) - 2;
  if (mode == INTRA_PLANAR)
    dsp.intra_planar[size_index](dst, stride, ref);
  else if (mode == INTRA_DC)
    dsp.intra_dc[size_index](dst, stride, ref, cIdx);
  else
    dsp.intra_angular[size_index](dst, stride, ref, mode, cIdx);
}

}  // namespace

namespace {

template <int N>
[[gnu::always_inline]] inline void predict_block(const dsp_function_table& dsp, picture& pic, int x, int y, int mode, int cIdx) {
  uint8_t buffers[2][4 * N + 1];
  const uint8_t* ref = buffers[0] + 2 * N;
  if (cIdx == 0) {
    gather_block<N, false>(pic, x, y, 0, buffers[0] + 2 * N);
    if constexpr (N >= 8)
      if (intra_reference_filtered(N, mode)) {
        filter_reference_samples<N>(pic, ref, buffers[1] + 2 * N);
        ref = buffers[1] + 2 * N;
      }
  } else {
    gather_block<N, true>(pic, x, y, cIdx, buffers[0] + 2 * N);
  }
  predict_from_reference(dsp, pic, ref, x, y, mode, N, cIdx);
}

// Both chroma planes take the same neighbours, which are decided once.
template <int N>
void predict_chroma_blocks(const dsp_function_table& dsp, picture& pic, int x, int y, int mode) {
  uint8_t buffers[2][4 * N + 1];
  uint8_t* const cb_ref = buffers[0] + 2 * N;
  uint8_t* const cr_ref = buffers[1] + 2 * N;
  inner_neighbours taken;
  if (find_inner_neighbours<N, true>(pic, x, y, &taken)) {
    take_inner_block<N, true>(pic, x, y, 1, taken, cb_ref);
    take_inner_block<N, true>(pic, x, y, 2, taken, cr_ref);
  } else {
    gather_any_block(pic, x, y, N, 1, cb_ref);
    gather_any_block(pic, x, y, N, 2, cr_ref);
  }
  if constexpr (N == 4) {
    // The most frequent size: both planes in one kernel call.
    const int stride = pic.get_stride(1);
    const size_t offset = size_t(y) * stride + x;
    dsp.intra_chroma_pair4(pic.planes[1] + offset, pic.planes[2] + offset, stride, cb_ref, cr_ref, mode);
  } else {
    predict_from_reference(dsp, pic, cb_ref, x, y, mode, N, 1);
    predict_from_reference(dsp, pic, cr_ref, x, y, mode, N, 2);
  }
}

}  // namespace

void intra_predict_block(const dsp_function_table& dsp, picture& pic, int x, int y, int mode, int N, int cIdx) {
  switch (N) {
    case 4: predict_block<4>(dsp, pic, x, y, mode, cIdx); return;
    case 8: predict_block<8>(dsp, pic, x, y, mode, cIdx); return;
    case 16: predict_block<16>(dsp, pic, x, y, mode, cIdx); return;
    default: predict_block<32>(dsp, pic, x, y, mode, cIdx); return;
  }
}

void intra_predict_chroma_blocks(const dsp_function_table& dsp, picture& pic, int x, int y, int mode, int N) {
  switch (N) {
    case 4: predict_chroma_blocks<4>(dsp, pic, x, y, mode); return;
    case 8: predict_chroma_blocks<8>(dsp, pic, x, y, mode); return;
    case 16: predict_chroma_blocks<16>(dsp, pic, x, y, mode); return;
    default: predict_chroma_blocks<32>(dsp, pic, x, y, mode); return;
  }
}

void intra_derive_mpm_candidates(int candModeList[3], int xPb, int yPb, int map_index,
                                 bool availableA, bool availableB, const picture& pic) {
  auto usable = [&](bool available, int xN, int yN) {
    return available && intra_mpm_neighbour_usable(pic.cb_at(xN, yN));
  };
  const int candA = usable(availableA, xPb - 1, yPb) ? pic.intra_mode[size_t(map_index) - 1] : INTRA_DC;
  // The row above the current CTB is not kept for mode prediction (8.4.2).
  const int ctb_top = (yPb >> pic.layout.CtbLog2SizeY) << pic.layout.CtbLog2SizeY;
  const int candB = usable(availableB, xPb, yPb - 1) && yPb - 1 >= ctb_top
                        ? pic.intra_mode[size_t(map_index) - size_t(pic.intra_mode.width_in_units())]
                        : INTRA_DC;

  intra_mpm_candidate_list(candModeList, candA, candB);
}

int intra_mpm_index_or_rem(int mode, int candModeList[3]) {
  for (int i = 0; i < 3; i++)
    if (candModeList[i] == mode) return i;
  int* c = candModeList;
  if (c[0] > c[1]) std::swap(c[0], c[1]);
  if (c[0] > c[2]) std::swap(c[0], c[2]);
  if (c[1] > c[2]) std::swap(c[1], c[2]);
  int rem = mode;
  for (int i = 2; i >= 0; i--)
    if (rem >= c[i]) rem--;
  return ~rem;
}

int intra_chroma_mode(int intra_chroma_pred_mode, int IntraPredModeY) {
  static constexpr int kNamed[4] = {INTRA_PLANAR, INTRA_ANGULAR26, INTRA_ANGULAR10, INTRA_DC};
  if (intra_chroma_pred_mode == 4) return IntraPredModeY;
  const int mode = kNamed[intra_chroma_pred_mode & 3];
  return mode == IntraPredModeY ? 34 : mode;
}

namespace {

int scan_index_for_mode(int mode) {
  if (mode >= 6 && mode <= 14) return 2;
  if (mode >= 22 && mode <= 30) return 1;
  return 0;
}

}  // namespace

int scan_index_intra_luma(int log2_size, int mode) {
  return log2_size == 2 || log2_size == 3 ? scan_index_for_mode(mode) : 0;
}

int scan_index_intra_chroma(int log2_size, int mode) {
  return log2_size == 1 || log2_size == 2 ? scan_index_for_mode(mode) : 0;
}

}  // namespace vorlan::hevc
