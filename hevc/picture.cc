#include "hevc/picture.h"

#include "hevc/deblock_flag_words.h"
#include "hevc/loop_filter_chain.h"
#include "hevc/plane_memory.h"
#include "hevc/pps.h"
#include "hevc/slice_tasks.h"
#include "hevc/sps.h"
#include "hevc/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

namespace vorlan::hevc {

namespace {

// Shared by every decoder and encoder of the process.
std::atomic<int> next_picture_id{0};

// picture_spec format codes: 2 is 4:2:0 and 3 is 4:2:2, so 1 and 4 name 4:0:0 and
// 4:4:4, formats that hooks of this system hand to the default hook.
int spec_format(int chroma_format) { return chroma_format + 1; }

bool is_aligned(const void* p, int alignment) {
  return reinterpret_cast<uintptr_t>(p) % uintptr_t(alignment) == 0;
}

}  // namespace

picture::picture() = default;

picture::~picture() { release(); }

bool picture::can_keep_planes(int w, int h, int format, const picture_plane_source& source) const {
  const picture_alloc_hooks& defaults = *hevc_get_default_alloc_hooks();
  const picture_alloc_hooks& wanted = source.hooks ? *source.hooks : defaults;
  return (source.decoder || source.encoder) && !source.encoder_release && planes[0] && !encoder_release &&
         hooks.allocate == defaults.allocate && hooks.release == defaults.release &&
         wanted.allocate == defaults.allocate && wanted.release == defaults.release && w == width &&
         h == height && format == chroma_format;
}

int picture::alloc(int w, int h, int format, const conformance_window& window,
                   const picture_block_layout* block_layout, const picture_plane_source& source,
                   int64_t time_stamp, void* caller_data) {
  // A decoder's or encoder's pictures keep the library's own planes when the
  // size stays: giving them back and getting new ones costs the coding thread
  // unmapping and page faults for every picture. A caller's planes always go
  // back.
  const bool keep_planes = can_keep_planes(w, h, format, source);
  if (!keep_planes) release();
  // No other picture reads this one now.
  hold_predictions_until(0, false, nullptr);

  if (w <= 0 || h <= 0 || format < 0 || format > 3) return HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE;
  chroma_format = format;
  width = w;
  height = h;
  chroma_width = (w + SubWidthC() - 1) / SubWidthC();
  chroma_height = (h + SubHeightC() - 1) / SubHeightC();
  // A window that leaves nothing visible would put the cropped pointers outside
  // the planes.
  if (window.left < 0 || window.right < 0 || window.top < 0 || window.bottom < 0 ||
      int64_t(window.left) + window.right >= chroma_width ||
      int64_t(window.top) + window.bottom >= chroma_height)
    return HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE;
  crop = window;
  visible_width = w - SubWidthC() * (crop.left + crop.right);
  visible_height = h - SubHeightC() * (crop.top + crop.bottom);
  visible_chroma_width = chroma_width - crop.left - crop.right;
  visible_chroma_height = chroma_height - crop.top - crop.bottom;

  id = next_picture_id.fetch_add(1, std::memory_order_relaxed);
  removal_mark = INT_MAX;
  decoder = source.decoder;
  encoder = source.encoder;
  pts = time_stamp;
  user_data = caller_data;

  const picture_spec spec = {spec_format(format),
                             w,
                             h,
                             plane_alignment,
                             crop.left * SubWidthC(),
                             crop.right * SubWidthC(),
                             crop.top * SubHeightC(),
                             crop.bottom * SubHeightC(),
                             visible_width,
                             visible_height};
  const int status = keep_planes ? HEVC_OK : alloc_planes(spec, source);
  if (status != HEVC_OK) return status;
  set_cropped_planes();

  return block_layout ? alloc_metadata(*block_layout) : HEVC_OK;
}

int picture::alloc(const seq_parameter_set& sps, bool with_metadata, const picture_plane_source& source,
                   int64_t time_stamp, void* caller_data) {
  const conformance_window window = {sps.conf_win_left_offset, sps.conf_win_right_offset,
                                     sps.conf_win_top_offset, sps.conf_win_bottom_offset};
  const picture_block_layout grids = {sps.MinCbLog2SizeY,    sps.CtbLog2SizeY,       sps.Log2MinTrafoSize,
                                      sps.PicWidthInMinCbsY, sps.PicHeightInMinCbsY, sps.PicWidthInCtbsY,
                                      sps.PicHeightInCtbsY,  sps.PicWidthInTbsY,     sps.PicHeightInTbsY};
  return alloc(sps.pic_width_in_luma_samples, sps.pic_height_in_luma_samples, sps.chroma_format_idc, window,
               with_metadata ? &grids : nullptr, source, time_stamp, caller_data);
}

bool picture::use_parameter_sets(const seq_parameter_set& sps, const pic_parameter_set& pps) {
  const bool fits = pps.is_derived_for(sps) && sps.CtbLog2SizeY == layout.CtbLog2SizeY &&
                    sps.Log2MinTrafoSize == layout.Log2MinTrafoSize &&
                    pps.MinTbAddrZs.size() == size_t(layout.PicWidthInTbsY) * layout.PicHeightInTbsY &&
                    pps.TileIdRs.size() == size_t(layout.PicWidthInCtbsY) * layout.PicHeightInCtbsY;
  if (!fits) return false;
  MinTbAddrZs = pps.MinTbAddrZs;
  TileIdRs = pps.TileIdRs;
  constrained_intra_pred_flag = pps.constrained_intra_pred_flag;
  strong_intra_smoothing_enabled_flag = sps.strong_intra_smoothing_enabled_flag;
  return true;
}

int picture::alloc_planes(const picture_spec& spec, const picture_plane_source& source) {
  if (source.encoder_release) {
    encoder_release = source.encoder_release;
    encoder_release_user_data = source.encoder_release_user_data;
    return HEVC_OK;
  }
  const picture_alloc_hooks& defaults = *hevc_get_default_alloc_hooks();
  hooks = source.hooks ? *source.hooks : defaults;
  hooks_user_data = source.hooks ? source.hooks_user_data : nullptr;
  if (!hooks.allocate(decoder, &spec, this, hooks_user_data)) {
    planes[0] = planes[1] = planes[2] = nullptr;
    return HEVC_ERR_OUT_OF_MEMORY;
  }
  if (hooks.allocate == defaults.allocate || planes_meet_kernel_rules(spec.alignment)) return HEVC_OK;

  // Planes the kernels cannot safely work on go straight back; the picture gets
  // the library's own.
  hooks.release(decoder, this, hooks_user_data);
  planes[0] = planes[1] = planes[2] = nullptr;
  plane_user_data[0] = plane_user_data[1] = plane_user_data[2] = nullptr;
  hooks = defaults;
  hooks_user_data = nullptr;
  if (!hooks.allocate(decoder, &spec, this, nullptr)) return HEVC_ERR_OUT_OF_MEMORY;
  return HEVC_OK;
}

bool picture::planes_meet_kernel_rules(int alignment) const {
  for (int c = 0; c < num_planes(); c++) {
    const int stride = get_stride(c);
    // Aligned rows of at least the plane's width: the kernels' reads past a
    // row's end stay inside the plane (prediction keeps them off its last row).
    if (!planes[c] || !is_aligned(planes[c], alignment) || stride % alignment != 0 || stride < plane_width(c))
      return false;
  }
  return true;
}

void picture::set_cropped_planes() {
  cropped_planes[0] =
      planes[0] ? planes[0] + size_t(luma_stride) * crop.top * SubHeightC() + crop.left * SubWidthC()
                : nullptr;
  for (int c = 1; c < 3; c++)
    cropped_planes[c] =
        planes[c] ? planes[c] + size_t(chroma_stride) * crop.top + crop.left : nullptr;
}

namespace {

// A task that would sleep on its worker first runs the older queued tasks
// there, which may be what raises the value.
void sleep_on_worker(progress_lock& lock, int value) {
  while (lock.get_progress() < value && thread_pool::run_older_task_on_this_worker()) {
  }
  lock.sleep_for_progress(value);
}

// Every grid lookup at a position inside the picture stays inside its array
// only when the grids fit the picture as H.265 7.4.3.2 constrains them.
bool layout_fits(const picture_block_layout& l, int width, int height) {
  const bool sizes_in_range = l.MinCbLog2SizeY >= 3 && l.MinCbLog2SizeY <= l.CtbLog2SizeY &&
                              l.CtbLog2SizeY >= 4 && l.CtbLog2SizeY <= 6 && l.Log2MinTrafoSize >= 2 &&
                              l.Log2MinTrafoSize < l.MinCbLog2SizeY;
  if (!sizes_in_range) return false;
  const int ctb = 1 << l.CtbLog2SizeY;
  return l.PicWidthInMinCbsY << l.MinCbLog2SizeY == width &&
         l.PicHeightInMinCbsY << l.MinCbLog2SizeY == height &&
         l.PicWidthInCtbsY == (width + ctb - 1) / ctb && l.PicHeightInCtbsY == (height + ctb - 1) / ctb &&
         l.PicWidthInTbsY == l.PicWidthInCtbsY << (l.CtbLog2SizeY - l.Log2MinTrafoSize) &&
         l.PicHeightInTbsY == l.PicHeightInCtbsY << (l.CtbLog2SizeY - l.Log2MinTrafoSize);
}

}  // namespace

int picture::alloc_metadata(const picture_block_layout& l) {
  if (!layout_fits(l, width, height)) return HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE;
  layout = l;
  const int log2_pu = l.MinCbLog2SizeY - 1;
  const int pu_shift = l.CtbLog2SizeY - log2_pu;
  const bool ok =
      ctb.alloc(l.PicWidthInCtbsY, l.PicHeightInCtbsY, l.CtbLog2SizeY) &&
      cb.alloc(l.PicWidthInMinCbsY, l.PicHeightInMinCbsY, l.MinCbLog2SizeY) &&
      motion.alloc(l.PicWidthInMinCbsY << (l.MinCbLog2SizeY - 2),
                   l.PicHeightInMinCbsY << (l.MinCbLog2SizeY - 2), 2) &&
      intra_mode.alloc(l.PicWidthInCtbsY << pu_shift, l.PicHeightInCtbsY << pu_shift, log2_pu) &&
      tu_info.alloc(l.PicWidthInTbsY, l.PicHeightInTbsY, l.Log2MinTrafoSize) &&
      deblock_flags.alloc((width + 3) / 4, (height + 3) / 4, 2);
  if (!ok) return HEVC_ERR_OUT_OF_MEMORY;

  const int ctbs = l.PicWidthInCtbsY * l.PicHeightInCtbsY;
  if (ctbs != ctb_progress_count) {
    ctb_progress.reset(new (std::nothrow) progress_lock[size_t(ctbs)]);
    ctb_progress_count = ctb_progress ? ctbs : 0;
    if (!ctb_progress) return HEVC_ERR_OUT_OF_MEMORY;
  }
  if (l.PicHeightInCtbsY != metadata_row_count_) {
    metadata_rows_.reset(new (std::nothrow) std::atomic<uint8_t>[size_t(l.PicHeightInCtbsY)]);
    metadata_row_count_ = metadata_rows_ ? l.PicHeightInCtbsY : 0;
    if (!metadata_rows_) return HEVC_ERR_OUT_OF_MEMORY;
    set_metadata_rows(kRowNotCleared);
  }
  if (l.PicHeightInCtbsY != parked_rows_) {
    parked_.reset(new (std::nothrow) parked_task[size_t(l.PicHeightInCtbsY)]);
    parked_rows_ = parked_ ? l.PicHeightInCtbsY : 0;
    if (!parked_) return HEVC_ERR_OUT_OF_MEMORY;
  }
  return HEVC_OK;
}

void picture::release() {
  if (planes[0] || planes[1] || planes[2]) {
    if (encoder_release)
      encoder_release(encoder, this, encoder_release_user_data);
    else if (hooks.release)
      hooks.release(decoder, this, hooks_user_data);
  }
  for (int c = 0; c < 3; c++) {
    planes[c] = cropped_planes[c] = nullptr;
    plane_user_data[c] = nullptr;
  }
  encoder_release = nullptr;
  encoder_release_user_data = nullptr;
}

void picture::clear_metadata() {
  cb.clear();
  tu_info.clear();
  deblock_flags.clear();
  clear_metadata_by_rows();
  set_metadata_rows(kRowCleared);
}

void picture::clear_metadata_by_rows() {
  ctb.clear();
  for (int i = 0; i < ctb_progress_count; i++) ctb_progress[i].reset();
  set_metadata_rows(kRowNotCleared);
}

void picture::set_metadata_rows(uint8_t state) {
  for (int r = 0; r < metadata_row_count_; r++) metadata_rows_[r].store(state, std::memory_order_relaxed);
}

void picture::clear_metadata_row(int ctb_y) {
  std::atomic<uint8_t>& state = metadata_rows_[ctb_y];
  uint8_t seen = kRowNotCleared;
  if (state.compare_exchange_strong(seen, kRowClearing, std::memory_order_acquire)) {
    const int first_y = ctb_y << layout.CtbLog2SizeY, end_y = first_y + (1 << layout.CtbLog2SizeY);
    cb.clear_rows(first_y, end_y);
    tu_info.clear_rows(first_y, end_y);
    deblock_flags.clear_rows(first_y, end_y);
    state.store(kRowCleared, std::memory_order_release);
    return;
  }
  // Another thread clears the row: a few kilobytes, done in about a
  // microsecond unless that thread is preempted.
  for (int spins = 0; state.load(std::memory_order_acquire) != kRowCleared; spins++) {
    if (spins < 1000)
      cpu_pause();
    else
      std::this_thread::yield();
  }
}

void picture::fill(int y_value, int cb_value, int cr_value) {
  const int values[3] = {y_value, cb_value, cr_value};
  for (int c = 0; c < 3; c++)
    if (values[c] >= 0 && planes[c])
      std::memset(planes[c], values[c], size_t(get_stride(c)) * plane_height(c));
}

void picture::copy_lines_from(const picture& src, int first_row, int end_row) {
  const int luma_end = std::min({end_row, src.height, height});
  if (first_row < 0) first_row = 0;
  if (first_row < luma_end)
    util_copy_block(planes[0] + size_t(luma_stride) * first_row, luma_stride,
                    src.planes[0] + size_t(src.luma_stride) * first_row, src.luma_stride,
                    std::min(src.width, width), luma_end - first_row);
  if (chroma_format == 0) return;

  // A range that reaches the bottom of the picture takes the last chroma row too,
  // which an odd luma height would otherwise leave behind.
  const int rows = std::min(src.chroma_height, chroma_height);
  const int first = first_row / SubHeightC();
  const int end = end_row >= src.height ? rows : std::min(end_row / SubHeightC(), rows);
  if (first >= end) return;
  for (int c = 1; c < 3; c++)
    util_copy_block(planes[c] + size_t(chroma_stride) * first, chroma_stride,
                    src.planes[c] + size_t(src.chroma_stride) * first, src.chroma_stride,
                    std::min(src.chroma_width, chroma_width), end - first);
}

void picture::swap_planes(picture& other) {
  for (int c = 0; c < 3; c++) {
    std::swap(planes[c], other.planes[c]);
    std::swap(cropped_planes[c], other.cropped_planes[c]);
    std::swap(plane_user_data[c], other.plane_user_data[c]);
  }
  std::swap(luma_stride, other.luma_stride);
  std::swap(chroma_stride, other.chroma_stride);
  std::swap(hooks, other.hooks);
  std::swap(hooks_user_data, other.hooks_user_data);
}

namespace {

// The one unit the square block at (x, y) is, where it is exactly one aligned
// unit inside the grid; else null.
[[gnu::always_inline]] inline cb_info* one_aligned_unit(block_metadata_array<cb_info>& cb, int x, int y,
                                                        int log2_size) {
  const int log2_unit = cb.log2_unit_size();
  if (log2_size == log2_unit && ((x | y) & ((1 << log2_unit) - 1)) == 0 && cb.contains(x, y)) return &cb.at(x, y);
  return nullptr;
}

// Calls f on each unit of the coding-block grid that the square block at
// (x, y) covers. The encoder records most blocks as one aligned unit or an
// aligned square of a few, which need no clipping.
template <typename F>
void for_cb_units(block_metadata_array<cb_info>& cb, int x, int y, int log2_size, F f) {
  if (cb_info* unit = one_aligned_unit(cb, x, y, log2_size)) return f(*unit);
  const auto rows = [&f](cb_info* row, auto units) {
    for (int i = 0; i < units; i++) f(row[i]);
  };
  if (cb.for_aligned_square_rows(x, y, log2_size, rows)) return;
  const int s = 1 << log2_size;
  cb.for_block(x, y, s, s, f);
}

}  // namespace

void picture::set_pred_mode(int x, int y, int log2_size, int mode) {
  for_cb_units(cb, x, y, log2_size, [&](cb_info& i) { i.mode_flags = uint8_t((i.mode_flags & ~3) | mode); });
}

void picture::set_ct_depth(int x, int y, int log2_size, int depth) {
  const int s = 1 << log2_size;
  cb.for_block(x, y, s, s,
               [&](cb_info& i) { i.size_part_depth = uint8_t((i.size_part_depth & 0x3F) | depth << 6); });
}

void picture::set_qp_y(int x, int y, int log2_size, int QpY) {
  const int s = 1 << log2_size;
  cb.for_block(x, y, s, s, [&](cb_info& i) { i.QpY = int8_t(QpY); });
}

void picture::set_pcm_flag(int x, int y, int log2_size, bool pcm_flag) {
  const int s = 1 << log2_size;
  cb.for_block(x, y, s, s,
               [&](cb_info& i) { i.mode_flags = uint8_t((i.mode_flags & ~4) | (pcm_flag ? 4 : 0)); });
  if (pcm_flag && ctb.contains(x, y)) ctb.at(x, y).has_pcm_or_bypass = 1;
}

void picture::set_cu_transquant_bypass(int x, int y, int log2_size, bool bypass) {
  const int s = 1 << log2_size;
  cb.for_block(x, y, s, s,
               [&](cb_info& i) { i.mode_flags = uint8_t((i.mode_flags & ~8) | (bypass ? 8 : 0)); });
  if (bypass && ctb.contains(x, y)) ctb.at(x, y).has_pcm_or_bypass = 1;
}

void picture::set_log2_cb_size(int x, int y, int log2_size, bool clear_block) {
  if (clear_block) {
    const int s = 1 << log2_size;
    cb.for_block(x, y, s, s, [](cb_info& i) { i.size_part_depth &= uint8_t(~7); });
  }
  if (cb.contains(x, y)) {
    cb_info& i = cb.at(x, y);
    i.size_part_depth = uint8_t((i.size_part_depth & ~7) | log2_size);
  }
}

void picture::set_depth_and_cb_size(int x, int y, int log2_size, int depth) {
  for_cb_units(cb, x, y, log2_size,
               [&](cb_info& i) { i.size_part_depth = uint8_t((i.size_part_depth & 0x38) | depth << 6); });
  if (cb.contains(x, y)) cb.at(x, y).size_part_depth |= uint8_t(log2_size);
}

void picture::set_coding_unit(int x, int y, int log2_size, int depth, int QpY, int mode) {
  const int s = 1 << log2_size;
  cb.for_block(x, y, s, s, [&](cb_info& i) {
    i.size_part_depth = uint8_t((i.size_part_depth & 0x38) | depth << 6);
    i.mode_flags = uint8_t((i.mode_flags & ~3) | mode);
    i.QpY = int8_t(QpY);
  });
  if (cb.contains(x, y)) cb.at(x, y).size_part_depth |= uint8_t(log2_size);
  // The boundary strengths find intra blocks in deblock_flags. Inter blocks,
  // most of them, only clear marks in a CTB that has some: a damaged stream
  // may code a block twice.
  ctb_info& owner = ctb.at(x, y);
  if (mode == MODE_INTRA) owner.has_intra_units = 1;
  if (owner.has_intra_units) {
    const uint8_t intra = mode == MODE_INTRA ? deblock_intra_unit : 0;
    deblock_flags.for_block_rows(x, y, s, s, [intra](uint8_t* row, int count) {
      deblock_assign_bits(row, count, deblock_intra_unit, intra);
    });
  }
}

void picture::set_coding_block(int x, int y, int log2_size, int depth, int part_mode, int QpY, int mode,
                               bool pcm_flag, bool bypass) {
  const uint8_t flags = uint8_t(mode | (pcm_flag ? 4 : 0) | (bypass ? 8 : 0));
  if (cb_info* unit = one_aligned_unit(cb, x, y, log2_size)) {
    // A block of one unit, the smallest coding blocks: its record is written
    // whole, without a second look-up for the top-left unit.
    cb_info& i = *unit;
    i.size_part_depth = uint8_t(depth << 6 | part_mode << 3 | log2_size);
    i.mode_flags = uint8_t((i.mode_flags & ~0xF) | flags);
    i.QpY = int8_t(QpY);
  } else {
    for_cb_units(cb, x, y, log2_size, [&](cb_info& i) {
      i.size_part_depth = uint8_t((i.size_part_depth & 0x38) | depth << 6);
      i.mode_flags = uint8_t((i.mode_flags & ~0xF) | flags);
      i.QpY = int8_t(QpY);
    });
    if (cb.contains(x, y)) {
      cb_info& i = cb.at(x, y);
      i.size_part_depth = uint8_t((i.size_part_depth & 0xC0) | part_mode << 3 | log2_size);
    }
  }
  if ((pcm_flag || bypass) && ctb.contains(x, y)) ctb.at(x, y).has_pcm_or_bypass = 1;
}

void picture::start_coding_tree(int x, int y, int log2_size, int QpY) {
  for_cb_units(cb, x, y, log2_size, [QpY](cb_info& i) {
    i.mode_flags &= uint8_t(~0xC);
    i.QpY = int8_t(QpY);
  });
}

void picture::set_luma_coded(int x, int y, int log2_size) {
  const int s = 1 << log2_size;
  deblock_flags.for_block_rows(x, y, s, s, [](uint8_t* row, int count) {
    deblock_assign_bits(row, count, deblock_coded_unit, deblock_coded_unit);
  });
}

void picture::set_part_mode(int x, int y, int part_mode) {
  if (!cb.contains(x, y)) return;
  cb_info& i = cb.at(x, y);
  i.size_part_depth = uint8_t((i.size_part_depth & ~0x38) | part_mode << 3);
}

namespace {

// Units rows of Units bytes, one store a row.
template <int Units>
void fill_unit_square(uint8_t* row, size_t pitch, uint8_t value) {
  const uint64_t pattern = value * UINT64_C(0x0101010101010101);
  for (int r = 0; r < Units; r++, row += pitch) std::memcpy(row, &pattern, Units);
}

}  // namespace

void picture::set_intra_pred_mode(int x, int y, int log2_size, int mode) {
  // The encoder sets the mode of every candidate it weighs: an aligned block
  // of at most 8x8 units inside the grid takes one store per row of units.
  const int log2_unit = intra_mode.log2_unit_size(), log2_units = log2_size - log2_unit;
  const int ux = x >> log2_unit, uy = y >> log2_unit, units = 1 << (log2_units & 3);
  const size_t pitch = size_t(intra_mode.width_in_units());
  if (log2_units >= 0 && log2_units <= 3 && x >= 0 && y >= 0 && ((x | y) & ((1 << log2_unit) - 1)) == 0 &&
      ux + units <= intra_mode.width_in_units() && uy + units <= intra_mode.height_in_units()) {
    uint8_t* row = &intra_mode.unit(ux, uy);
    switch (log2_units) {
      case 0:
        *row = uint8_t(mode);
        return;
      case 1:
        return fill_unit_square<2>(row, pitch, uint8_t(mode));
      case 2:
        return fill_unit_square<4>(row, pitch, uint8_t(mode));
      default:
        return fill_unit_square<8>(row, pitch, uint8_t(mode));
    }
  }
  const int s = 1 << log2_size;
  intra_mode.for_block(x, y, s, s, [&](uint8_t& m) { m = uint8_t(mode); });
}

void picture::set_pb_motion(int x, int y, int w, int h, const pb_motion& record) {
  // Blocks narrower or lower than a 4x4 unit own no unit.
  if (w < 4 || h < 4) return;
  // Four copies side by side (which also keeps the stores from reloading a
  // record that might lie inside the array): a row of units then takes 48-byte
  // copies, a few wide stores instead of two per unit. The motion field is
  // mostly cold, and fewer, wider stores keep more of it in flight.
  pb_motion quad[4];
  for (pb_motion& m : quad) m = record;
  motion.for_block_rows(x, y, w, h, [&quad](pb_motion* row, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) std::memcpy(static_cast<void*>(row + i), quad, sizeof quad);
    for (; i < count; i++) row[i] = quad[0];
  });
}

void picture::set_block_motion(int x, int y, int log2_size, const pb_motion& record) {
  // A copy, which the stores cannot alias.
  const pb_motion m = record;
  const auto rows = [&m](pb_motion* row, auto units) {
    for (int i = 0; i < units; i++) row[i] = m;
  };
  if (!motion.for_aligned_square_rows(x, y, log2_size, rows)) set_pb_motion(x, y, 1 << log2_size, 1 << log2_size, m);
}

bool picture::same_slice_and_tile(int x0, int y0, int x1, int y1) const {
  const int a = ctb_addr_rs(x0, y0), b = ctb_addr_rs(x1, y1);
  // Tile first: another tile may be decoding its CTBs on another thread right
  // now, so its ctb_info is not read.
  return TileIdRs[size_t(a)] == TileIdRs[size_t(b)] && ctb[size_t(a)].SliceAddrRS == ctb[size_t(b)].SliceAddrRS;
}

bool picture::neighbour_available(int xCurr, int yCurr, int xN, int yN) const {
  if (xN < 0 || yN < 0 || xN >= width || yN >= height) return false;
  return single_slice_and_tile || same_slice_and_tile(xCurr, yCurr, xN, yN);
}

void picture::add_tasks(int n) {
  queued_tasks.fetch_add(n, std::memory_order_relaxed);
  total_tasks.fetch_add(n, std::memory_order_relaxed);
}

void picture::task_starts() {
  running_tasks.fetch_add(1, std::memory_order_relaxed);
  queued_tasks.fetch_sub(1, std::memory_order_relaxed);
}

// Under the mutex, which the decoding thread takes before it returns from
// wait_for_completion: the last task is done with the picture by then.
void picture::task_finishes() {
  running_tasks.fetch_sub(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(task_mutex);
  finished_tasks.fetch_add(1, std::memory_order_acq_rel);
  if (all_tasks_done()) all_tasks_finished.notify_all();
}

bool picture::all_tasks_done() const {
  return finished_tasks.load(std::memory_order_acquire) == total_tasks.load(std::memory_order_relaxed);
}

void picture::wait_for_completion() {
  // A short spin catches tasks about to end; a longer wait sleeps, since the
  // processor time of a long spin is not worth the wake-up it saves.
  if (!all_tasks_done()) {
    const auto deadline = std::chrono::steady_clock::now() + kCompletionSpinTime;
    do {
      for (int i = 0; i < 8 && !all_tasks_done(); i++) cpu_pause();
    } while (!all_tasks_done() && std::chrono::steady_clock::now() < deadline);
  }
  if (!all_tasks_done()) rows_wanted_.store(true, std::memory_order_relaxed);
  // Always through the mutex, which the last task holds until it has woken
  // the waiters: then it is done with the picture, which the caller may
  // destroy.
  std::unique_lock<std::mutex> lock(task_mutex);
  all_tasks_finished.wait(lock, [&] { return all_tasks_done(); });
}

picture::task_counters picture::get_task_counters() const {
  task_counters t;
  t.queued = queued_tasks.load(std::memory_order_relaxed);
  t.running = running_tasks.load(std::memory_order_relaxed);
  t.blocked = blocked_tasks.load(std::memory_order_relaxed);
  t.finished = finished_tasks.load(std::memory_order_acquire);
  t.total = total_tasks.load(std::memory_order_relaxed);
  return t;
}

void picture::wait_for_progress(thread_task* task, int ctb_x, int ctb_y, int value) {
  wait_for_progress_ahead(task, ctb_x, ctb_x, ctb_y, value);
}

void picture::wait_for_progress_ahead(thread_task* task, int ctb_x, int ahead_x, int ctb_y, int value) {
  const size_t row = size_t(ctb_y) * ctb.width_in_units();
  // Counted as blocked only when the task is about to sleep.
  if (ctb_progress[row + size_t(ctb_x)].spin_for_progress(value)) return;
  running_tasks.fetch_sub(1, std::memory_order_relaxed);
  blocked_tasks.fetch_add(1, std::memory_order_relaxed);
  if (task) task->state = thread_task::blocked;
  sleep_on_worker(ctb_progress[row + size_t(ahead_x)], value);
  if (task) task->state = thread_task::running;
  blocked_tasks.fetch_sub(1, std::memory_order_relaxed);
  running_tasks.fetch_add(1, std::memory_order_relaxed);
}

bool picture::park_until_decoded(thread_task* task, thread_pool* pool, int ahead_x, int ctb_y) {
  const progress_lock& awaited = ctb_progress[size_t(ctb_y) * size_t(layout.PicWidthInCtbsY) + size_t(ahead_x)];
  if (awaited.get_progress() >= 1) return false;
  running_tasks.fetch_sub(1, std::memory_order_relaxed);
  blocked_tasks.fetch_add(1, std::memory_order_relaxed);
  task->state = thread_task::blocked;
  parked_task& slot = parked_[ctb_y];
  slot.pool.store(pool, std::memory_order_relaxed);
  slot.ahead_x.store(ahead_x, std::memory_order_relaxed);
  slot.task.store(task, std::memory_order_seq_cst);
  if (awaited.get_progress_seq_cst() < 1) return true;
  // Decoded meanwhile: whoever empties the slot runs the task.
  if (slot.task.exchange(nullptr, std::memory_order_acq_rel) != task) return true;
  parked_task_resumes(task);
  return false;
}

void picture::parked_task_resumes(thread_task* task) {
  task->state = thread_task::running;
  blocked_tasks.fetch_sub(1, std::memory_order_relaxed);
  running_tasks.fetch_add(1, std::memory_order_relaxed);
}

void picture::requeue_if_decoded(int row) {
  parked_task& slot = parked_[row];
  const int x = slot.ahead_x.load(std::memory_order_relaxed);
  if (ctb_progress[size_t(row) * size_t(layout.PicWidthInCtbsY) + size_t(x)].get_progress() < 1) return;
  if (thread_task* task = slot.task.exchange(nullptr, std::memory_order_acq_rel))
    slot.pool.load(std::memory_order_relaxed)->requeue_task(task);
}

void picture::hold_predictions_until(int value, bool row_below, const picture* sao_output) {
  tasks_done_.store(false, std::memory_order_relaxed);
  reference_progress_ = value;
  reference_row_below_ = row_below;
  sao_planes_lent_ = sao_output != nullptr;
  if (!sao_output) return;
  for (int c = 0; c < 3; c++) sao_planes_[c] = sao_output->planes[c];
  sao_luma_stride_ = sao_output->luma_stride;
  sao_chroma_stride_ = sao_output->chroma_stride;
}

void picture::wait_for_rows(int y0, int y1) const {
  const int W = layout.PicWidthInCtbsY, H = layout.PicHeightInCtbsY;
  // Rows outside the picture are read as copies of its first or last row.
  const int first = std::clamp(y0, 0, height - 1) >> layout.CtbLog2SizeY;
  const int last =
      std::min((std::clamp(y1, 0, height - 1) >> layout.CtbLog2SizeY) + (reference_row_below_ ? 1 : 0), H - 1);
  // Rows are raised left to right, so a row's last CTB stands for the row.
  // A row not final yet is slept on at once: a reference's rows become final
  // about a row's decoding time apart, so a short spin almost never sees the
  // next one arrive.
  for (int r = first; r <= last; r++) {
    progress_lock& lock = ctb_progress[size_t(r) * size_t(W) + size_t(W - 1)];
    if (lock.get_progress() >= reference_progress_) continue;
    rows_wanted_.store(true, std::memory_order_relaxed);
    sleep_on_worker(lock, reference_progress_);
  }
}

// As wait_for_rows, without a spin.
void picture::wait_for_motion(progress_lock& lock) const {
  if (lock.get_progress() >= 1) return;
  rows_wanted_.store(true, std::memory_order_relaxed);
  lock.sleep_for_progress(1);
}

void picture::offer_row(int ctb_x) {
  if (rows_wanted_.load(std::memory_order_relaxed) && rows_wanted_.exchange(false, std::memory_order_relaxed)) {
    rows_->hand_out_next();
    return;
  }
  // The row below can start once two CTBs of this one are decoded.
  if (ctb_x == std::min(1, layout.PicWidthInCtbsY - 1)) rows_->offer_to_idle_worker();
}

void picture::advance_filters() {
  if (filters_) filters_->advance();
}

void picture::set_progress_all(int value) {
  for (int i = 0; i < ctb_progress_count; i++) set_progress(i, value);
}

void util_copy_block(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width,
                     int height) {
  if (dst_stride == src_stride && width == dst_stride) {
    std::memcpy(dst, src, size_t(dst_stride) * height);
    return;
  }
  for (int y = 0; y < height; y++)
    std::memcpy(dst + size_t(y) * dst_stride, src + size_t(y) * src_stride, size_t(width));
}

}  // namespace vorlan::hevc
