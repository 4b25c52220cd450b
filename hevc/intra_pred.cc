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
  // Each neighbouring CTB is tested once: the block's own CTB shares its slice
  // and tile, and the corner and the top-right often lie in the CTB of the
  // left or of the top neighbour.
  const int log2_ctb = pic.layout.CtbLog2SizeY;
  const int column = xL >> log2_ctb, row = yL >> log2_ctb;
  const int left_column = (xL - 1) >> log2_ctb, above_row = (yL - 1) >> log2_ctb;
  const int right_column = (xL + NL) >> log2_ctb;
  if (r.left) r.left = left_column == column || pic.same_slice_and_tile(xL, yL, xL - 1, yL);
  if (r.top) r.top = above_row == row || pic.same_slice_and_tile(xL, yL, xL, yL - 1);
  if (r.corner)
    r.corner = left_column == column ? r.top
               : above_row == row    ? r.left
                                     : pic.same_slice_and_tile(xL, yL, xL - 1, yL - 1);
  if (r.top_right) r.top_right = right_column == column ? r.top : pic.same_slice_and_tile(xL, yL, xL + NL, yL - 1);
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

// n samples, in moves of fixed size for the whole block widths.
void copy_run(uint8_t* out, const uint8_t* p, int n) {
  switch (n) {
    case 4: std::memcpy(out, p, 4); break;
    case 8: std::memcpy(out, p, 8); break;
    case 16: std::memcpy(out, p, 16); break;
    case 32: std::memcpy(out, p, 32); break;
    default: std::memcpy(out, p, size_t(n)); break;
  }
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

}  // namespace

void intra_gather_reference_samples(const picture& pic, int x, int y, int N, int cIdx, uint8_t* ref) {
  const int scale = cIdx ? 2 : 1;  // 4:2:0: chroma positions in luma units
  const int xL = x * scale, yL = y * scale, NL = N * scale;
  const reference_regions regions = regions_for(pic, xL, yL, NL);
  const int curr_zs = pic.min_tb_addr_zs(xL, yL);
  const bool constrained = pic.constrained_intra_pred_flag;

  const uint8_t* plane = pic.planes[cIdx];
  const int stride = pic.get_stride(cIdx);
  // Only formed when a row above exists (corner and top need yL > 0).
  auto above = [&]() { return plane + size_t(y - 1) * stride; };

  // The first sample of a group in substitution order decides for the group:
  // groups of four are one minimum transform block (luma) or one minimum coding
  // block (chroma), so availability is the same for all four.
  auto usable = [&](int px, int py) {
    const int lx = px * scale, ly = py * scale;
    if (pic.min_tb_addr_zs(lx, ly) >= curr_zs) return false;
    return !constrained || pic.cb_at(lx, ly).pred_mode() == MODE_INTRA;
  };
  // Column x - 1 from row y + from_row on, upwards into ref, four rows a step.
  auto copy_left = [&](int from_row, int to_row) {
    const uint8_t* p = plane + size_t(y + from_row) * stride + x - 1;
    uint8_t* out = ref - 1 - from_row;
    int k = from_row;
    for (; k + 4 <= to_row; k += 4, p += 4 * size_t(stride), out -= 4) {
      out[0] = p[0];
      out[-1] = p[stride];
      out[-2] = p[2 * size_t(stride)];
      out[-3] = p[3 * size_t(stride)];
    }
    for (; k < to_row; k++, p += stride) *out-- = *p;
  };

  taken_runs taken;
  const int end = 4 * N + 1;

  // Without constrained intra prediction availability is the z-scan order
  // alone, and it is decided for whole aligned N x N blocks: the N samples
  // beside the block on the left, the corner and the N above lie in blocks
  // before it, so a usable region gives all of them; the below-left samples
  // lie in one block (in the CTB or the one beside or below it), and so do the
  // top-right ones, each usable as a whole or not at all.
  if (!constrained) {
    if (regions.left) {
      const int rows = std::min(2 * N, pic.plane_height(cIdx) - y);
      const int taken_rows = rows > N && usable(x - 1, y + N) ? rows : std::min(N, rows);
      copy_left(0, taken_rows);
      taken.add(2 * N - taken_rows, 2 * N);
    }
    if (regions.corner) {
      ref[0] = above()[x - 1];
      taken.add(2 * N, 2 * N + 1);
    }
    if (regions.top || regions.top_right) {
      const int columns = std::min(2 * N, pic.plane_width(cIdx) - x);
      const uint8_t* row = above();
      const int top_end = regions.top ? std::min(N, columns) : 0;
      copy_run(ref + 1, row + x, top_end);
      taken.add(2 * N + 1, 2 * N + 1 + top_end);
      if (regions.top_right && (!regions.top || top_end == N) && columns > N && usable(x + N, y - 1)) {
        copy_run(ref + 1 + N, row + x + N, columns - N);
        taken.add(3 * N + 1, 2 * N + 1 + columns);
      }
    }
  } else {
    // Inter blocks break the runs: every group on its own.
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
  }
  taken.substitute(ref - 2 * N, end);
}

void intra_filter_reference_samples(const picture& pic, uint8_t* ref, int N, int mode) {
  if (!intra_reference_filtered(N, mode)) return;

  const int c = ref[0];
  if (pic.strong_intra_smoothing_enabled_flag && N == 32) {
    const int t = ref[64], l = ref[-64];
    const int limit = 1 << (kBitDepth - 5);
    if (std::abs(c + t - 2 * ref[32]) < limit && std::abs(c + l - 2 * ref[-32]) < limit) {
      // 8.4.4.2.3 bi-linear interpolation, as c + ((k + 1)(end - c) + 32) >> 6.
      for (int k = 0; k < 63; k++) {
        ref[1 + k] = uint8_t(c + (((k + 1) * (t - c) + 32) >> 6));
        ref[-1 - k] = uint8_t(c + (((k + 1) * (l - c) + 32) >> 6));
      }
      return;
    }
  }
  // [1 2 1] over every entry but the two ends, eight at a time; the last eight
  // end at the last inner entry and may overlap the ones before (N >= 8 here).
  uint8_t filtered[4 * 32 + 1];
  uint8_t* const f = filtered + 2 * N;
  f[-2 * N] = ref[-2 * N];
  f[2 * N] = ref[2 * N];
  for (int from = -2 * N + 1; from < 2 * N - 1; from += 8) {
    const int i = std::min(from, 2 * N - 8);
    const sum_vector<8> centre = load_widened<8>(ref + i);
    store_narrowed<8>(f + i, (load_widened<8>(ref + i - 1) + centre + centre + load_widened<8>(ref + i + 1) + 2) >> 2);
  }
  std::memcpy(ref - 2 * N, filtered, size_t(4 * N + 1));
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

void intra_predict_block(const dsp_function_table& dsp, picture& pic, int x, int y, int mode, int N, int cIdx) {
  uint8_t buffer[4 * 32 + 1];
  uint8_t* const ref = buffer + 2 * N;
  intra_gather_reference_samples(pic, x, y, N, cIdx, ref);
  if (cIdx == 0) intra_filter_reference_samples(pic, ref, N, mode);

  const int stride = pic.get_stride(cIdx);
  uint8_t* dst = pic.planes[cIdx] + size_t(y) * stride + x;
  if (mode == INTRA_PLANAR)
    intra_predict_planar(dst, stride, ref, N);
  else if (mode == INTRA_DC)
    intra_predict_dc(dst, stride, ref, N, cIdx);
  else
    dsp.intra_angular[log2_of(N) - 2](dst, stride, ref, mode, cIdx);
}

void intra_derive_mpm_candidates(int candModeList[3], int xPb, int yPb, int map_index,
                                 bool availableA, bool availableB, const picture& pic) {
  auto usable = [&](bool available, int xN, int yN) {
    if (!available) return false;
    const cb_info& n = pic.cb_at(xN, yN);
    return n.pred_mode() == MODE_INTRA && !n.pcm_flag();
  };
  const int candA = usable(availableA, xPb - 1, yPb) ? pic.intra_mode[size_t(map_index) - 1] : INTRA_DC;
  // The row above the current CTB is not kept for mode prediction (8.4.2).
  const int ctb_top = (yPb >> pic.layout.CtbLog2SizeY) << pic.layout.CtbLog2SizeY;
  const int candB = usable(availableB, xPb, yPb - 1) && yPb - 1 >= ctb_top
                        ? pic.intra_mode[size_t(map_index) - size_t(pic.intra_mode.width_in_units())]
                        : INTRA_DC;

  if (candA != candB) {
    candModeList[0] = candA;
    candModeList[1] = candB;
    candModeList[2] = candA != INTRA_PLANAR && candB != INTRA_PLANAR ? INTRA_PLANAR
                      : candA != INTRA_DC && candB != INTRA_DC       ? INTRA_DC
                                                                     : INTRA_ANGULAR26;
  } else if (candA < 2) {
    candModeList[0] = INTRA_PLANAR;
    candModeList[1] = INTRA_DC;
    candModeList[2] = INTRA_ANGULAR26;
  } else {
    candModeList[0] = candA;
    candModeList[1] = 2 + ((candA + 29) % 32);
    candModeList[2] = 2 + ((candA - 2 + 1) % 32);
  }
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
