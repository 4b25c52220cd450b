// Sample adaptive offset (H.265 8.7.3) for 8-bit 4:2:0 pictures.
#include "hevc/sao.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "hevc/decoder_context.h"
#include "hevc/dsp_clip.h"
#include "hevc/loop_filter_ctb.h"
#include "hevc/picture.h"
#include "hevc/sao_run_kernels.h"

namespace vorlan::hevc {

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// Whether edge offset in CTB cur may read samples of its neighbour CTB other
// (8.7.3.2): both decoded, the later of two slices lets filtering cross its left
// and upper boundary, and tiles allow it.
bool neighbour_usable(const image_unit& unit, int cur, const slice_segment_header& cur_slice, int other) {
  const slice_segment_header* other_slice = loop_filter_ctb_slice(unit, other);
  if (!other_slice) return false;
  const picture& pic = *unit.pic;
  const pic_parameter_set& pps = unit.pps;
  const int cur_addr = pic.ctb[size_t(cur)].SliceAddrRS, other_addr = pic.ctb[size_t(other)].SliceAddrRS;
  if (cur_addr != other_addr) {
    // Decoding order, which raster addresses of slice starts do not follow when
    // there are tiles.
    const bool other_first = pps.CtbAddrRsToTs[size_t(other_addr)] < pps.CtbAddrRsToTs[size_t(cur_addr)];
    const slice_segment_header& later = other_first ? cur_slice : *other_slice;
    if (!later.slice_loop_filter_across_slices_enabled_flag) return false;
  }
  return pps.loop_filter_across_tiles_enabled_flag ||
         pps.TileIdRs[size_t(other)] == pps.TileIdRs[size_t(cur)];
}

// SaoEoClass to the positions of the two neighbours (8.7.3.2).
constexpr int kHPos[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
constexpr int kVPos[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};

struct ctb_rect {
  int x0, y0, w, h;
};

// The deblocked samples SAO reads: plane rows from first_row on, which need not
// be the whole plane.
struct sao_source {
  const uint8_t* rows;
  int stride;
  int first_row;

  const uint8_t* row(int y) const { return rows + ptrdiff_t(y - first_row) * stride; }
};

// The exemption test of CTBs without pcm or transquant-bypass blocks: samples
// are then written unconditionally, unchanged ones with their own value, which
// keeps the loops free of branches.
struct never_exempt {
  bool operator()(int, int) const { return false; }
};

template <typename Exempt>
void put_offset(uint8_t* d, const uint8_t* s, int x, int y, int offset, Exempt exempt) {
  if constexpr (std::is_same_v<Exempt, never_exempt>)
    d[x] = clip1(s[x] + offset);
  else if (offset != 0 && !exempt(x, y))
    d[x] = clip1(s[x] + offset);
}

// Runs of at least this many samples go to the vector builds.
constexpr int kVectorWidth = sao_run_min_width;

template <typename Exempt>
void band_offset(const ctb_rect& r, const sao_info& sao, int cIdx, const sao_source& src, uint8_t* dst,
                 int dst_stride, Exempt exempt) {
  // bandShift = bitDepth - 5 for 8-bit samples.
  int8_t band_offset_of[32] = {};
  for (int k = 0; k < 4; k++)
    band_offset_of[(sao.sao_band_position[cIdx] + k) & 31] = sao.SaoOffsetVal[cIdx][k];
  if constexpr (std::is_same_v<Exempt, never_exempt>) {
    if (r.w >= kVectorWidth) {
      sao_run_kernels_chosen().band(src.row(r.y0), src.stride, dst + ptrdiff_t(r.y0) * dst_stride, dst_stride, r.h,
                                    r.x0, r.x0 + r.w, sao.sao_band_position[cIdx], sao.SaoOffsetVal[cIdx]);
      return;
    }
  }
  for (int y = r.y0; y < r.y0 + r.h; y++) {
    const uint8_t* s = src.row(y);
    uint8_t* d = dst + ptrdiff_t(y) * dst_stride;
    for (int x = r.x0; x < r.x0 + r.w; x++) put_offset(d, s, x, y, band_offset_of[s[x] >> 3], exempt);
  }
}

template <typename Exempt>
void edge_offset(const ctb_rect& r, const sao_info& sao, int cIdx, const bool usable[3][3], const sao_source& src,
                 uint8_t* dst, int dst_stride, Exempt exempt) {
  const int eo_class = sao.eo_class(cIdx);
  const int8_t* o = sao.SaoOffsetVal[cIdx];
  // edgeIdx 0, 1, 2 of 8.7.3.2 remapped to 1, 2, 0 and folded into the table.
  const int offset_of[5] = {o[0], o[1], 0, o[2], o[3]};
  const ptrdiff_t a = ptrdiff_t(kVPos[eo_class][0]) * src.stride + kHPos[eo_class][0];
  const ptrdiff_t b = ptrdiff_t(kVPos[eo_class][1]) * src.stride + kHPos[eo_class][1];

  const auto apply = [&](const uint8_t* s, uint8_t* d, int x, int y) {
    const int edgeIdx = 2 + sign(s[x] - s[x + a]) + sign(s[x] - s[x + b]);
    put_offset(d, s, x, y, offset_of[edgeIdx], exempt);
  };
  // Samples x_begin..x_end-1 of rows y_begin..y_end-1 whose neighbours are
  // all usable.
  const auto apply_runs = [&](int y_begin, int y_end, int x_begin, int x_end) {
    if constexpr (std::is_same_v<Exempt, never_exempt>) {
      if (x_end - x_begin >= kVectorWidth) {
        sao_run_kernels_chosen().edge(src.row(y_begin), src.stride, dst + ptrdiff_t(y_begin) * dst_stride, dst_stride,
                                      y_end - y_begin, x_begin, x_end, a, b, o);
        return;
      }
    }
    for (int y = y_begin; y < y_end; y++)
      for (int x = x_begin; x < x_end; x++) apply(src.row(y), dst + ptrdiff_t(y) * dst_stride, x, y);
  };
  // On the border of the rectangle a neighbour may lie in another CTB or
  // outside the plane.
  const auto neighbours_usable = [&](int i, int j) {
    for (int k = 0; k < 2; k++) {
      const int ni = i + kHPos[eo_class][k], nj = j + kVPos[eo_class][k];
      const int dx = ni < 0 ? -1 : ni >= r.w ? 1 : 0;
      const int dy = nj < 0 ? -1 : nj >= r.h ? 1 : 0;
      if (!usable[dy + 1][dx + 1]) return false;
    }
    return true;
  };
  // Inside a row the neighbours lie above, below or in the row itself, so one
  // test decides for all but its first and last samples.
  const auto inner_samples_usable = [&](int j) {
    for (int k = 0; k < 2; k++) {
      const int nj = j + kVPos[eo_class][k];
      if (!usable[(nj < 0 ? -1 : nj >= r.h ? 1 : 0) + 1][1]) return false;
    }
    return true;
  };
  // The answers are those of the first row, of any inner row or of the last
  // row: rows of one kind have their neighbours in the same CTBs.
  struct row_kind {
    bool first_usable, last_usable, inner_usable;
  };
  row_kind kinds[3];
  const int representative[3] = {0, std::min(1, r.h - 1), r.h - 1};
  for (int k = 0; k < 3; k++) {
    const int j = representative[k];
    kinds[k] = {neighbours_usable(0, j), r.w > 1 && neighbours_usable(r.w - 1, j), inner_samples_usable(j)};
  }
  // Rows j_begin..j_end-1 of the rectangle, all of one kind.
  const auto filter_rows = [&](int j_begin, int j_end, const row_kind& kind) {
    if (j_begin >= j_end) return;
    if (kind.inner_usable) {
      // One run over the rows, their ends included when their neighbours may be used.
      apply_runs(r.y0 + j_begin, r.y0 + j_end, r.x0 + (kind.first_usable ? 0 : 1),
                 r.x0 + r.w - (kind.last_usable || r.w == 1 ? 0 : 1));
      return;
    }
    for (int y = r.y0 + j_begin; y < r.y0 + j_end; y++) {
      const uint8_t* s = src.row(y);
      uint8_t* d = dst + ptrdiff_t(y) * dst_stride;
      if (kind.first_usable) apply(s, d, r.x0, y);
      if (kind.last_usable) apply(s, d, r.x0 + r.w - 1, y);
    }
  };
  filter_rows(0, 1, kinds[0]);
  filter_rows(1, r.h - 1, kinds[1]);
  filter_rows(std::max(r.h - 1, 1), r.h, kinds[2]);
}

// The CTB modification process for CTB (rx, ry) of component cIdx, reading
// the deblocked samples from src.
void apply_ctb(const image_unit& unit, int rx, int ry, const slice_segment_header& slice, int cIdx, int ctb_size,
               const sao_source& src, uint8_t* dst, int dst_stride) {
  const picture& pic = *unit.pic;
  const int W = pic.layout.PicWidthInCtbsY, H = pic.layout.PicHeightInCtbsY;
  const int ctb = ry * W + rx;
  const ctb_info& info = pic.ctb[size_t(ctb)];
  const int type = info.sao.type_idx(cIdx);
  if (type == 0) return;

  ctb_rect r = {rx * ctb_size, ry * ctb_size, 0, 0};
  r.w = std::min(ctb_size, pic.plane_width(cIdx) - r.x0);
  r.h = std::min(ctb_size, pic.plane_height(cIdx) - r.y0);
  if (r.w <= 0 || r.h <= 0) return;

  // Samples of transquant-bypass blocks, and of pcm blocks whose loop filtering
  // the SPS switches off, keep their values; looked up only in CTBs that hold one.
  const int log2_sub = cIdx == 0 ? 0 : 1;
  const bool pcm_off = unit.sps.pcm_loop_filter_disabled_flag;
  const auto exempt = [&](int x, int y) {
    const cb_info& cb = pic.cb_at(x << log2_sub, y << log2_sub);
    return cb.cu_transquant_bypass_flag() || (pcm_off && cb.pcm_flag());
  };

  if (type == 1) {
    if (info.has_pcm_or_bypass)
      band_offset(r, info.sao, cIdx, src, dst, dst_stride, exempt);
    else
      band_offset(r, info.sao, cIdx, src, dst, dst_stride, never_exempt());
    return;
  }
  bool usable[3][3];
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      const int nx = rx + dx, ny = ry + dy;
      usable[dy + 1][dx + 1] = (dx == 0 && dy == 0) || (nx >= 0 && nx < W && ny >= 0 && ny < H &&
                                                        neighbour_usable(unit, ctb, slice, ny * W + nx));
    }
  if (info.has_pcm_or_bypass)
    edge_offset(r, info.sao, cIdx, usable, src, dst, dst_stride, exempt);
  else
    edge_offset(r, info.sao, cIdx, usable, src, dst, dst_stride, never_exempt());
}

// Whether CTB ctb applies SAO to component cIdx; its slice header, when it has
// one, goes to slice.
bool ctb_has_sao(const image_unit& unit, int ctb, int cIdx, const slice_segment_header*& slice) {
  slice = loop_filter_ctb_slice(unit, ctb);
  return slice && (cIdx == 0 ? slice->slice_sao_luma_flag : slice->slice_sao_chroma_flag) &&
         unit.pic->ctb[size_t(ctb)].sao.type_idx(cIdx) != 0;
}

}  // namespace

void sao_apply_ctb(const image_unit& unit, int rx, int ry, const slice_segment_header& slice, int cIdx,
                   int ctb_size, const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride) {
  apply_ctb(unit, rx, ry, slice, cIdx, ctb_size, sao_source{src, src_stride, 0}, dst, dst_stride);
}

sao_sequential_rows::sao_sequential_rows(const image_unit& unit) : unit_(unit) {
  if (!unit.sps.sample_adaptive_offset_enabled_flag) return;
  const picture& pic = *unit.pic;
  const int CtbSizeY = 1 << pic.layout.CtbLog2SizeY;
  // A CTB row of a plane with one sample row above and below it, then the
  // saved last sample row of the CTB row above; a hook may give chroma a
  // stride larger than half the luma stride.
  size_t buffer_size = 0;
  for (int c = 0; c < pic.num_planes(); c++) {
    const int ctb_size = c == 0 ? CtbSizeY : CtbSizeY / 2;
    planes_[c].buffer_offset = buffer_size;
    buffer_size += size_t(ctb_size + 3) * size_t(pic.get_stride(c));
  }
  buffer_.reset(new (std::nothrow) uint8_t[buffer_size]);
  row_slices_.reset(new (std::nothrow) const slice_segment_header*[size_t(pic.layout.PicWidthInCtbsY)]);
}

void sao_sequential_rows::filter_row(int ry) {
  if (!ready()) return;
  const image_unit& unit = unit_;
  picture& pic = *unit.pic;
  const int W = pic.layout.PicWidthInCtbsY;
  const int CtbSizeY = 1 << pic.layout.CtbLog2SizeY;
  for (int c = 0; c < pic.num_planes(); c++) {
    plane_state& plane = planes_[c];
    const int stride = pic.get_stride(c), width = pic.plane_width(c), height = pic.plane_height(c);
    const int ctb_size = c == 0 ? CtbSizeY : CtbSizeY / 2;
    uint8_t* const copy = buffer_.get() + plane.buffer_offset;
    uint8_t* const saved_last_row = copy + ptrdiff_t(ctb_size + 2) * stride;
    uint8_t* const samples = pic.planes[c];
    const int y0 = ry * ctb_size;
    const int first = std::max(y0 - 1, 0), end = std::min(y0 + ctb_size + 1, height);
    const int last = std::min(y0 + ctb_size, height) - 1;

    // Edge offset reads the deblocked samples around its CTB, which the CTBs
    // filtered before it may have changed, so it reads them from a copy; band
    // offset reads only the sample it changes and filters in place, except
    // where the vector runs would overlap their last vector with the one before.
    // Only the CTBs reading from the copy, with a column on either side, are copied.
    const auto reads_copy = [&](int rx) {
      const int type = pic.ctb[size_t(ry * W + rx)].sao.type_idx(c);
      return type == 2 || (std::min(ctb_size, width - rx * ctb_size) % kVectorWidth != 0);
    };
    const slice_segment_header** const slices = row_slices_.get();
    bool row_has_sao = false;
    for (int rx = 0; rx < W; rx++) {
      if (!ctb_has_sao(unit, ry * W + rx, c, slices[rx])) slices[rx] = nullptr;
      row_has_sao |= slices[rx] != nullptr;
    }
    if (!row_has_sao) {
      plane.previous_row_changed = false;
      continue;
    }
    for (int rx = 0; rx < W;) {
      if (!slices[rx] || !reads_copy(rx)) {
        rx++;
        continue;
      }
      const int run_begin = rx;
      while (rx < W && slices[rx] && reads_copy(rx)) rx++;
      const int x_begin = std::max(run_begin * ctb_size - 1, 0), x_end = std::min(rx * ctb_size + 1, width);
      const size_t n = size_t(x_end - x_begin);
      for (int y = first; y < end; y++) {
        const uint8_t* from = y < y0 && plane.previous_row_changed ? saved_last_row : samples + ptrdiff_t(y) * stride;
        std::memcpy(copy + ptrdiff_t(y - first) * stride + x_begin, from + x_begin, n);
      }
    }
    // The CTB row below reads this row's last deblocked sample row.
    std::memcpy(saved_last_row, samples + ptrdiff_t(last) * stride, size_t(width));
    const sao_source from_copy = {copy, stride, first}, in_place = {samples, stride, 0};
    for (int rx = 0; rx < W; rx++)
      if (slices[rx])
        apply_ctb(unit, rx, ry, *slices[rx], c, ctb_size, reads_copy(rx) ? from_copy : in_place, samples, stride);
    plane.previous_row_changed = true;
  }
}

void sao_picture_sequential(const image_unit& unit, error_queue& errors) {
  if (!unit.sps.sample_adaptive_offset_enabled_flag) return;
  sao_sequential_rows rows(unit);
  if (!rows.ready()) {
    errors.add_warning(HEVC_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY, false);
    return;
  }
  for (int ry = 0; ry < unit.pic->layout.PicHeightInCtbsY; ry++) rows.filter_row(ry);
}

}  // namespace vorlan::hevc
