// Per-block metadata that decoding writes and prediction and the in-loop filters
// read, each kept on a grid of square units of the luma plane.
#ifndef VORLAN_HEVC_BLOCK_METADATA_H
#define VORLAN_HEVC_BLOCK_METADATA_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace vorlan::hevc {

// A grid of one element per (1 << log2_unit_size)-square luma unit. Position
// arguments are in luma samples; callers keep them inside the grid.
template <typename T>
class block_metadata_array {
 public:
  // Reallocates only when the element count changes. Returns false when memory
  // runs out (the array is then empty).
  bool alloc(int width_units, int height_units, int log2_unit) {
    const size_t count = size_t(width_units) * size_t(height_units);
    if (count != data_.size()) {
      try {
        data_.assign(count, T{});
      } catch (const std::bad_alloc&) {
        data_ = {};
        width_units_ = height_units_ = 0;
        return false;
      }
    }
    width_units_ = width_units;
    height_units_ = height_units;
    log2_unit_ = log2_unit;
    return true;
  }

  void clear() {
    if (!data_.empty()) std::memset(static_cast<void*>(data_.data()), 0, data_.size() * sizeof(T));
  }
  // Zeroes the rows of units that luma rows [first_y, end_y) cover, clipped to
  // the grid.
  void clear_rows(int first_y, int end_y) {
    const int first = std::max(first_y, 0) >> log2_unit_;
    const int end = std::min(height_units_, ((end_y - 1) >> log2_unit_) + 1);
    if (first >= end) return;
    const size_t pitch = size_t(width_units_);
    std::memset(static_cast<void*>(data_.data() + size_t(first) * pitch), 0, size_t(end - first) * pitch * sizeof(T));
  }

  T& at(int x, int y) { return data_[index(x, y)]; }
  const T& at(int x, int y) const { return data_[index(x, y)]; }
  T& unit(int ux, int uy) { return data_[size_t(uy) * width_units_ + ux]; }
  const T& unit(int ux, int uy) const { return data_[size_t(uy) * width_units_ + ux]; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  bool contains(int x, int y) const {
    return x >= 0 && y >= 0 && (x >> log2_unit_) < width_units_ && (y >> log2_unit_) < height_units_;
  }

  // Calls f on every element covered by the w x h block at (x, y), clipped to the
  // grid so that blocks reaching past the picture edge stay inside the array.
  template <typename F>
  void for_block(int x, int y, int w, int h, F f) {
    if (w <= 0 || h <= 0) return;
    const int ux0 = x >> log2_unit_, uy0 = y >> log2_unit_;
    const int ux1 = std::min(width_units_, ((x + w - 1) >> log2_unit_) + 1);
    const int uy1 = std::min(height_units_, ((y + h - 1) >> log2_unit_) + 1);
    // Row pointer and pitch in locals: element stores through T (often made of
    // bytes) could otherwise alias the members and force their reload per unit.
    const size_t pitch = size_t(width_units_);
    const int ux_first = std::max(ux0, 0);
    T* row = data_.data() + size_t(std::max(uy0, 0)) * pitch;
    for (int uy = std::max(uy0, 0); uy < uy1; uy++, row += pitch)
      for (int ux = ux_first; ux < ux1; ux++) f(row[ux]);
  }

  // Calls f(first, count) on each row of elements the w x h block at (x, y)
  // covers, clipped as for_block.
  template <typename F>
  void for_block_rows(int x, int y, int w, int h, F f) {
    if (w <= 0 || h <= 0) return;
    const int ux0 = std::max(x >> log2_unit_, 0), uy0 = std::max(y >> log2_unit_, 0);
    const int ux1 = std::min(width_units_, ((x + w - 1) >> log2_unit_) + 1);
    const int uy1 = std::min(height_units_, ((y + h - 1) >> log2_unit_) + 1);
    if (ux0 >= ux1) return;
    const size_t pitch = size_t(width_units_);
    T* row = data_.data() + size_t(uy0) * pitch + ux0;
    for (int uy = uy0; uy < uy1; uy++, row += pitch) f(row, ux1 - ux0);
  }

  // Calls f(first, count) on each row of elements of the square block at
  // (x, y) of 1 << log2_size, count a std::integral_constant, where the block
  // is aligned to the units, 1 to 8 units wide and inside the grid: the
  // encoder records most of its blocks so, and rows of a length known when
  // compiling take a few stores. False, calling nothing, for other blocks.
  template <typename F>
  bool for_aligned_square_rows(int x, int y, int log2_size, F f) {
    const int log2_units = log2_size - log2_unit_;
    if (log2_units < 0 || log2_units > 3 || x < 0 || y < 0 || ((x | y) & ((1 << log2_unit_) - 1)) != 0)
      return false;
    const int ux = x >> log2_unit_, uy = y >> log2_unit_, units = 1 << log2_units;
    if (ux + units > width_units_ || uy + units > height_units_) return false;
    const size_t pitch = size_t(width_units_);
    T* const first = data_.data() + size_t(uy) * pitch + ux;
    switch (log2_units) {
      case 0:
        square_rows<1>(first, pitch, f);
        break;
      case 1:
        square_rows<2>(first, pitch, f);
        break;
      case 2:
        square_rows<4>(first, pitch, f);
        break;
      default:
        square_rows<8>(first, pitch, f);
        break;
    }
    return true;
  }

  int width_in_units() const { return width_units_; }
  int height_in_units() const { return height_units_; }
  int log2_unit_size() const { return log2_unit_; }
  size_t size() const { return data_.size(); }

 private:
  size_t index(int x, int y) const { return size_t(y >> log2_unit_) * width_units_ + (x >> log2_unit_); }

  template <int Units, typename F>
  static void square_rows(T* row, size_t pitch, F& f) {
    for (int r = 0; r < Units; r++, row += pitch) f(row, std::integral_constant<int, Units>());
  }

  std::vector<T> data_;
  int width_units_ = 0;
  int height_units_ = 0;
  int log2_unit_ = 0;
};

enum pred_mode : uint8_t { MODE_INTRA = 0, MODE_INTER = 1, MODE_SKIP = 2 };

// One minimum coding block.
struct cb_info {
  uint8_t size_part_depth;  // bits 0-2 log2 CB size (top-left min CB only), 3-5 part_mode, 6-7 ct depth
  uint8_t mode_flags;       // bits 0-1 pred mode, bit 2 pcm_flag, bit 3 cu_transquant_bypass_flag
  int8_t QpY;

  int log2_cb_size() const { return size_part_depth & 7; }
  int part_mode() const { return size_part_depth >> 3 & 7; }
  int ct_depth() const { return size_part_depth >> 6; }
  int pred_mode() const { return mode_flags & 3; }
  bool pcm_flag() const { return mode_flags & 4; }
  bool cu_transquant_bypass_flag() const { return mode_flags & 8; }
};
static_assert(sizeof(cb_info) == 3, "cb_info is three bytes per minimum coding block");

struct motion_vector {
  int16_t x, y;  // quarter luma samples
};

// The motion of one prediction block, stored in each of its 4x4 units.
struct pb_motion {
  uint8_t predFlag[2];
  int8_t refIdx[2];
  motion_vector mv[2];
};

// SAO parameters of one CTB (7.3.8.3), component c in bits 2c and 2c+1 of the
// type and class bytes.
struct sao_info {
  uint8_t SaoTypeIdx;  // 0 off, 1 band offset, 2 edge offset
  uint8_t SaoEoClass;
  uint8_t sao_band_position[3];
  int8_t SaoOffsetVal[3][4];  // entries 1..4 of the standard's array; entry 0 is always 0

  int type_idx(int cIdx) const { return SaoTypeIdx >> 2 * cIdx & 3; }
  int eo_class(int cIdx) const { return SaoEoClass >> 2 * cIdx & 3; }
};

// slice_header_index of a CTB that no segment decoded and that was concealed.
constexpr uint16_t kConcealedCtb = 0xFFFF;

struct ctb_info {
  uint16_t SliceAddrRS;
  uint16_t slice_header_index;
  sao_info sao;
  uint8_t deblock_row;  // first CTB of a row only: the row needs deblocking
  uint8_t has_pcm_or_bypass;
  uint8_t has_intra_units;  // an intra coding block marked deblock_intra_unit in the CTB
};

// tu_info: bit d set when the transform tree node at depth d starting in this
// minimum transform block is split.

// deblock_flags of a 4x4 unit: what slice decoding records for the boundary
// strengths (the unit lies in an intra coding block, in a luma transform block
// with coefficients), edges on its left and top side, and the boundary strength
// of the pass in progress.
enum : uint8_t {
  deblock_bs_mask = 0x03,
  deblock_intra_unit = 0x04,
  deblock_coded_unit = 0x08,
  deblock_transform_edge_vertical = 0x10,
  deblock_transform_edge_horizontal = 0x20,
  deblock_pred_edge_vertical = 0x40,
  deblock_pred_edge_horizontal = 0x80,
};

}  // namespace vorlan::hevc

#endif
