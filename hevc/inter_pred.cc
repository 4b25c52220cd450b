// Motion-compensated prediction, H.265 8.5.3.3, for 8-bit 4:2:0 pictures.
#include "hevc/inter_pred.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "hevc/dsp.h"
#include "hevc/inter_warning.h"

namespace vorlan::hevc {

namespace {

constexpr int kMaxBlock = 64;
constexpr int kBufferStride = kMaxBlock;
constexpr int kShift14 = 14 - 8;
// What a list whose reference is missing contributes: the mid-grey that also
// fills generated missing references.
constexpr int16_t kGrey14 = 128 << kShift14;

// The padded reference block: a luma footprint of at most 64 + 3 + 4 samples
// per direction, plus what a kernel's wide loads may read past the samples it
// needs: 8 bytes in a row, and one row below the footprint (SIMD kernels of
// 4-wide blocks, which are at most 16 high).
constexpr int kPadRows = kMaxBlock + 7;
constexpr int kPadPitch = 80;
constexpr int kKernelOverread = 8;
static_assert(kMaxBlock + 7 + kKernelOverread <= kPadPitch, "a padded row holds every read");

// The separable luma filter's intermediate rows (and the chroma one's).
constexpr int kScratchSize = kPadRows * kMaxBlock;

int clamp_to(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// The padded rows are a few dozen bytes: fixed-size moves, the last one
// overlapping the one before, cost less than a general copy's start-up. Both
// touch exactly dst[0..n) and src[0..n).
void copy_short(uint8_t* dst, const uint8_t* src, int n) {
  if (n >= 16) {
    for (int i = 0; i + 16 < n; i += 16) std::memcpy(dst + i, src + i, 16);
    std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else {
    for (int i = 0; i < n; i++) dst[i] = src[i];
  }
}

void fill_short(uint8_t* dst, uint8_t value, int n) {
  if (n >= 8) {
    const uint64_t v = 0x0101010101010101ull * value;
    const uint64_t v2[2] = {v, v};
    if (n >= 16) {
      for (int i = 0; i + 16 < n; i += 16) std::memcpy(dst + i, v2, 16);
      std::memcpy(dst + n - 16, v2, 16);
    } else {
      std::memcpy(dst, &v, 8);
      std::memcpy(dst + n - 8, &v, 8);
    }
  } else {
    for (int i = 0; i < n; i++) dst[i] = value;
  }
}

// A run of n samples from column x0 on, with columns outside 0..width-1
// taking the nearest edge sample (8.5.3.3.3.1, equations 8-228 and 8-229).
// Where the run meets the edges is the same in every row, so it is worked
// out once per block.
struct clamped_run {
  clamped_run(int first_column, int count, int width)
      : x0(first_column), n(count), last(width - 1), before(std::clamp(-x0, 0, n)),
        inside_end(std::clamp(width - x0, before, n)) {}

  void copy_row(uint8_t* dst, const uint8_t* row) const {
    fill_short(dst, row[0], before);
    if (inside_end > before) copy_short(dst + before, row + x0 + before, inside_end - before);
    fill_short(dst + inside_end, row[last], n - inside_end);
  }

  int x0, n, last;
  int before;      // columns left of the plane
  int inside_end;  // the first column right of it
};

// Copies the rows x cols area at (x0, y0) of a plane with clamped coordinates
// into the padded block, with the kernels' over-read filled the same way, so
// that no byte a kernel reads is left undefined.
void fill_padded_block(uint8_t* pad, const uint8_t* plane, ptrdiff_t stride, int x0, int y0,
                       int cols, int rows, int width, int height) {
  const int fill = std::min(kPadPitch, cols + kKernelOverread);
  const int fill_rows = std::min(kPadRows, rows + 1);
  const clamped_run run(x0, fill, width);
  int previous_y = -1;
  for (int r = 0; r < fill_rows; r++) {
    const int y = clamp_to(y0 + r, height - 1);
    // Rows above or below the plane repeat the padded edge row.
    if (y == previous_y)
      copy_short(pad + r * kPadPitch, pad + (r - 1) * kPadPitch, fill);
    else
      run.copy_row(pad + r * kPadPitch, plane + y * stride);
    previous_y = y;
  }
}

// An integer-position block that leaves the plane: clamped samples at 14 bits.
void copy_clamped_block(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* plane,
                        ptrdiff_t stride, int x0, int y0, int cols, int rows, int width,
                        int height) {
  uint8_t row[kMaxBlock];
  const clamped_run run(x0, cols, width);
  for (int r = 0; r < rows; r++, dst += dst_stride) {
    run.copy_row(row, plane + clamp_to(y0 + r, height - 1) * stride);
    for (int c = 0; c < cols; c++) dst[c] = static_cast<int16_t>(row[c] << kShift14);
  }
}

// Kernels may read kKernelOverread bytes past the last sample of a row they
// read; on a plane's last row those lie past the plane unless the stride
// leaves room, and a caller's plane need not have bytes after its last row.
bool overread_stays_in_plane(int x_end, int y_end, int plane_height, ptrdiff_t stride) {
  return y_end < plane_height || x_end + kKernelOverread <= stride;
}

void fill_grey(int16_t* dst, int width, int height) {
  for (int y = 0; y < height; y++) std::fill_n(dst + y * kBufferStride, width, kGrey14);
}

void fill_plane_grey(picture& pic, int xP, int yP, int nPbW, int nPbH) {
  for (int y = 0; y < nPbH; y++)
    std::memset(pic.planes[0] + (yP + y) * pic.luma_stride + xP, 128, size_t(nPbW));
  for (int c = 1; c < 3; c++)
    for (int y = 0; y < nPbH / 2; y++)
      std::memset(pic.planes[c] + (yP / 2 + y) * pic.chroma_stride + xP / 2, 128,
                  size_t(nPbW / 2));
}

struct component_weight {
  int w, o;
};

// Weights 2^denominator and offsets 0 in all three components: the explicit
// formulas of 8.5.3.3.4.3 then give exactly the default ones of 8.5.3.3.4.2,
// ((p << d) + (1 << (d + 5))) >> (d + 6) == (p + 32) >> 6 and likewise for two
// lists, so the default kernels serve. Encoders code such entries routinely.
bool has_default_weights(const slice_segment_header& shdr, int X, int refIdx) {
  const int dl = shdr.luma_log2_weight_denom, dc = shdr.ChromaLog2WeightDenom;
  if (dl > 7 || dc > 7) return false;
  return shdr.LumaWeight[X][refIdx] == 1 << dl && shdr.luma_offset[X][refIdx] == 0 &&
         shdr.ChromaWeight[X][refIdx][0] == 1 << dc && shdr.ChromaOffset[X][refIdx][0] == 0 &&
         shdr.ChromaWeight[X][refIdx][1] == 1 << dc && shdr.ChromaOffset[X][refIdx][1] == 0;
}

// Rows of 8-bit samples; fixed widths become plain moves.
template <int W>
void copy_rows_fixed(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                     int height) {
  for (int y = 0; y < height; y++, dst += dst_stride, src += src_stride)
    std::memcpy(dst, src, W);
}

void copy_rows(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
               int width, int height) {
  switch (width) {
    case 4: return copy_rows_fixed<4>(dst, dst_stride, src, src_stride, height);
    case 8: return copy_rows_fixed<8>(dst, dst_stride, src, src_stride, height);
    case 16: return copy_rows_fixed<16>(dst, dst_stride, src, src_stride, height);
    case 32: return copy_rows_fixed<32>(dst, dst_stride, src, src_stride, height);
    case 64: return copy_rows_fixed<64>(dst, dst_stride, src, src_stride, height);
    default:
      for (int y = 0; y < height; y++, dst += dst_stride, src += src_stride)
        std::memcpy(dst, src, size_t(width));
  }
}

// Default uni-prediction of an integer-position block that lies inside the
// reference: ((s << 6) + 32) >> 6 == s, so the samples are copied as they are.
// Returns false when the block needs the filters or the clamped edge.
bool copy_integer_block(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* ref,
                        ptrdiff_t ref_stride, int xInt, int yInt, int width, int height,
                        int plane_width, int plane_height) {
  if (xInt < 0 || yInt < 0 || xInt + width > plane_width || yInt + height > plane_height)
    return false;
  copy_rows(dst, dst_stride, ref + yInt * ref_stride + xInt, ref_stride, width, height);
  return true;
}

// One request for each of the Lines 64-byte lines that each of rows (at least
// one) rows from p on touches, a row starting stride bytes after the one before.
template <int Lines>
[[gnu::always_inline]] inline void prefetch_rows(const uint8_t* p, ptrdiff_t stride, int rows) {
  do {
    for (int l = 0; l < Lines; l++) __builtin_prefetch(p + l * 64);
    p += stride;
  } while (--rows != 0);
}

// Asks for the rows of a reference block (clamped into the plane) ahead of
// the interpolation that reads them: reference samples mostly come from
// memory, and the other component's filtering hides the wait. Always inlined:
// GCC finds a function made of prefetches free of side effects and drops every
// call to it, which left the requests out of the build entirely.
[[gnu::always_inline]] inline void prefetch_block(const uint8_t* plane, ptrdiff_t stride, int x0,
                                                  int y0, int cols, int rows, int width,
                                                  int height) {
  const int x_first = clamp_to(x0, width - 1), x_last = clamp_to(x0 + cols - 1, width - 1);
  const int y_first = clamp_to(y0, height - 1), y_last = clamp_to(y0 + rows - 1, height - 1);
  const uint8_t* first = plane + y_first * stride + x_first;
  const int span = x_last - x_first;
  int row_count = y_last - y_first + 1;
  if (stride % 64 == 0) {
    // Every row then starts at the same place in its line, so all rows touch
    // as many lines as the first one (a footprint row is at most 71 bytes:
    // one to three lines), and each line is asked for once.
    const int more_lines = int(((reinterpret_cast<uintptr_t>(first) & 63) + span) >> 6);
    if (more_lines == 0)
      prefetch_rows<1>(first, stride, row_count);
    else if (more_lines == 1)
      prefetch_rows<2>(first, stride, row_count);
    else
      prefetch_rows<3>(first, stride, row_count);
    return;
  }
  // Otherwise the first sample's line, the last one's and, for rows of 64
  // bytes or more, the one 64 bytes on from the first cover every line a row
  // touches. Asking for a line twice costs less than working out which it is.
  const uint8_t* row = first;
  do {
    __builtin_prefetch(row);
    if (span >= 64) __builtin_prefetch(row + 64);
    __builtin_prefetch(row + span);
    row += stride;
  } while (--row_count != 0);
}

component_weight weight_of(const slice_segment_header& t, int X, int refIdx, int cIdx) {
  if (cIdx == 0) return {t.LumaWeight[X][refIdx], t.luma_offset[X][refIdx]};
  return {t.ChromaWeight[X][refIdx][cIdx - 1], t.ChromaOffset[X][refIdx][cIdx - 1]};
}

}  // namespace

namespace {

// A filter footprint of columns x0..x_end-1 and rows y0..y_end-1 can be read
// in place: every kernel keeps to its footprint's rows and reads at most
// kKernelOverread bytes past a row's last sample, which the plane holds.
bool footprint_in_plane(int x0, int y0, int x_end, int y_end, int plane_width, int plane_height,
                        ptrdiff_t stride) {
  return x0 >= 0 && y0 >= 0 && x_end <= plane_width && y_end <= plane_height &&
         overread_stays_in_plane(x_end, y_end, plane_height, stride);
}

// Where a fractional-position luma block reads: the reference itself when the
// footprint lies inside the plane, else the padded copy made in pad.
// Inlined into each luma block's prediction: a call costs more than the test.
[[gnu::always_inline]] inline const uint8_t* luma_source(
    uint8_t* pad, ptrdiff_t* stride, int xFrac, int yFrac, int xInt, int yInt, const uint8_t* ref,
    ptrdiff_t ref_stride, int width, int height, int pic_width, int pic_height) {
  const int bx = luma_margin_before[xFrac], ax = luma_margin_after[xFrac];
  const int by = luma_margin_before[yFrac], ay = luma_margin_after[yFrac];
  if (footprint_in_plane(xInt - bx, yInt - by, xInt + width + ax, yInt + height + ay, pic_width,
                         pic_height, ref_stride)) {
    *stride = ref_stride;
    return ref + yInt * ref_stride + xInt;
  }
  fill_padded_block(pad, ref, ref_stride, xInt - bx, yInt - by, width + bx + ax,
                    height + by + ay, pic_width, pic_height);
  *stride = kPadPitch;
  return pad + by * kPadPitch + bx;
}

bool inside_plane(int xInt, int yInt, int width, int height, int pic_width, int pic_height) {
  return xInt >= 0 && yInt >= 0 && xInt + width <= pic_width && yInt + height <= pic_height;
}

// The list-1 luma block of a default bi-prediction averaged with the list-0
// prediction pred0 (pitch kBufferStride) straight into the picture at dst.
void mc_luma_block_bi(const dsp_function_table& dsp, int mvx, int mvy, int xP, int yP, uint8_t* dst,
                      ptrdiff_t dst_stride, const int16_t* pred0, const uint8_t* ref,
                      ptrdiff_t ref_stride, int width, int height, int pic_width, int pic_height) {
  const int xFrac = mvx & 3, yFrac = mvy & 3;
  const int xInt = xP + (mvx >> 2), yInt = yP + (mvy >> 2);
  if (xFrac == 0 && yFrac == 0 &&
      !(inside_plane(xInt, yInt, width, height, pic_width, pic_height) &&
        overread_stays_in_plane(xInt + width, yInt + height, pic_height, ref_stride))) {
    alignas(16) int16_t pred1[kMaxBlock * kBufferStride];
    copy_clamped_block(pred1, kBufferStride, ref, ref_stride, xInt, yInt, width, height, pic_width,
                       pic_height);
    dsp.put_pred_bi(dst, dst_stride, pred0, pred1, kBufferStride, width, height);
    return;
  }
  alignas(16) int16_t scratch[kScratchSize];
  alignas(16) uint8_t pad[kPadRows * kPadPitch];
  ptrdiff_t stride = ref_stride;
  const uint8_t* src = xFrac == 0 && yFrac == 0
                           ? ref + yInt * ref_stride + xInt
                           : luma_source(pad, &stride, xFrac, yFrac, xInt, yInt, ref, ref_stride,
                                         width, height, pic_width, pic_height);
  dsp.luma_interp_bi[xFrac][yFrac](dst, dst_stride, pred0, kBufferStride, src, stride, width, height,
                                   scratch);
}

// The luma block of a default uni-prediction at a fractional position,
// filtered and rounded straight into the picture at dst.
void mc_luma_block_uni(const dsp_function_table& dsp, int mvx, int mvy, int xP, int yP, uint8_t* dst,
                       ptrdiff_t dst_stride, const uint8_t* ref, ptrdiff_t ref_stride, int width,
                       int height, int pic_width, int pic_height) {
  const int xFrac = mvx & 3, yFrac = mvy & 3;
  const int xInt = xP + (mvx >> 2), yInt = yP + (mvy >> 2);
  alignas(16) int16_t scratch[kScratchSize];
  alignas(16) uint8_t pad[kPadRows * kPadPitch];
  ptrdiff_t stride = ref_stride;
  const uint8_t* src = luma_source(pad, &stride, xFrac, yFrac, xInt, yInt, ref, ref_stride, width,
                                   height, pic_width, pic_height);
  dsp.luma_interp_uni[xFrac][yFrac](dst, dst_stride, src, stride, width, height, scratch);
}

// Where a fractional-position chroma block reads: the reference itself when
// the 4-tap footprint (one sample before and two after in each filtered
// direction) lies inside the plane, else the padded copy made in pad. Inlined
// into each chroma block's prediction: a call costs more than the test.
[[gnu::always_inline]] inline const uint8_t* chroma_source(
    uint8_t* pad, ptrdiff_t* stride, int xFrac, int yFrac, int xInt, int yInt, const uint8_t* ref,
    ptrdiff_t ref_stride, int width, int height, int chroma_width, int chroma_height) {
  const int bx = xFrac ? 1 : 0, ax = xFrac ? 2 : 0;
  const int by = yFrac ? 1 : 0, ay = yFrac ? 2 : 0;
  if (footprint_in_plane(xInt - bx, yInt - by, xInt + width + ax, yInt + height + ay, chroma_width,
                         chroma_height, ref_stride)) {
    *stride = ref_stride;
    return ref + yInt * ref_stride + xInt;
  }
  fill_padded_block(pad, ref, ref_stride, xInt - bx, yInt - by, width + bx + ax, height + by + ay,
                    chroma_width, chroma_height);
  *stride = kPadPitch;
  return pad + by * kPadPitch + bx;
}

int chroma_kernel_index(int xFrac, int yFrac) { return (xFrac ? 1 : 0) + (yFrac ? 2 : 0); }

// The list-1 chroma block of a default bi-prediction averaged with the list-0
// prediction pred0 (pitch kBufferStride) straight into the picture at dst.
void mc_chroma_block_bi(const dsp_function_table& dsp, int mvx, int mvy, int xP, int yP,
                        uint8_t* dst, ptrdiff_t dst_stride, const int16_t* pred0,
                        const uint8_t* ref, ptrdiff_t ref_stride, int width, int height,
                        int chroma_width, int chroma_height) {
  const int xFrac = mvx & 7, yFrac = mvy & 7;
  const int xInt = xP / 2 + (mvx >> 3), yInt = yP / 2 + (mvy >> 3);
  if (xFrac == 0 && yFrac == 0) {
    if (inside_plane(xInt, yInt, width, height, chroma_width, chroma_height) &&
        overread_stays_in_plane(xInt + width, yInt + height, chroma_height, ref_stride)) {
      dsp.chroma_interp_bi[0](dst, dst_stride, pred0, kBufferStride, ref + yInt * ref_stride + xInt,
                              ref_stride, width, height, 0, 0, nullptr);
    } else {
      alignas(16) int16_t pred1[kMaxBlock * kBufferStride];
      copy_clamped_block(pred1, kBufferStride, ref, ref_stride, xInt, yInt, width, height,
                         chroma_width, chroma_height);
      dsp.put_pred_bi(dst, dst_stride, pred0, pred1, kBufferStride, width, height);
    }
    return;
  }
  alignas(16) int16_t scratch[kScratchSize];
  alignas(16) uint8_t pad[kPadRows * kPadPitch];
  ptrdiff_t stride = ref_stride;
  const uint8_t* src = chroma_source(pad, &stride, xFrac, yFrac, xInt, yInt, ref, ref_stride, width,
                                     height, chroma_width, chroma_height);
  dsp.chroma_interp_bi[chroma_kernel_index(xFrac, yFrac)](dst, dst_stride, pred0, kBufferStride,
                                                           src, stride, width, height, xFrac,
                                                           yFrac, scratch);
}

// The chroma block of a default uni-prediction at a fractional position,
// filtered and rounded straight into the picture at dst.
void mc_chroma_block_uni(const dsp_function_table& dsp, int mvx, int mvy, int xP, int yP,
                         uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* ref,
                         ptrdiff_t ref_stride, int width, int height, int chroma_width,
                         int chroma_height) {
  const int xFrac = mvx & 7, yFrac = mvy & 7;
  const int xInt = xP / 2 + (mvx >> 3), yInt = yP / 2 + (mvy >> 3);
  alignas(16) int16_t scratch[kScratchSize];
  alignas(16) uint8_t pad[kPadRows * kPadPitch];
  ptrdiff_t stride = ref_stride;
  const uint8_t* src = chroma_source(pad, &stride, xFrac, yFrac, xInt, yInt, ref, ref_stride, width,
                                     height, chroma_width, chroma_height);
  dsp.chroma_interp_uni[chroma_kernel_index(xFrac, yFrac)](dst, dst_stride, src, stride, width,
                                                            height, xFrac, yFrac, scratch);
}

}  // namespace

void mc_luma_block(const dsp_function_table& dsp, int mvx, int mvy, int xP, int yP, int16_t* dst,
                   ptrdiff_t dst_stride, const uint8_t* ref, ptrdiff_t ref_stride, int width,
                   int height, int pic_width, int pic_height) {
  const int xFrac = mvx & 3, yFrac = mvy & 3;
  const int xInt = xP + (mvx >> 2), yInt = yP + (mvy >> 2);
  if (xFrac == 0 && yFrac == 0) {
    if (inside_plane(xInt, yInt, width, height, pic_width, pic_height) &&
        overread_stays_in_plane(xInt + width, yInt + height, pic_height, ref_stride))
      dsp.luma_interp[0][0](dst, dst_stride, ref + yInt * ref_stride + xInt, ref_stride, width,
                            height, nullptr);
    else
      copy_clamped_block(dst, dst_stride, ref, ref_stride, xInt, yInt, width, height, pic_width,
                         pic_height);
    return;
  }

  alignas(16) int16_t scratch[kScratchSize];
  alignas(16) uint8_t pad[kPadRows * kPadPitch];
  ptrdiff_t stride = ref_stride;
  const uint8_t* src = luma_source(pad, &stride, xFrac, yFrac, xInt, yInt, ref, ref_stride, width,
                                   height, pic_width, pic_height);
  dsp.luma_interp[xFrac][yFrac](dst, dst_stride, src, stride, width, height, scratch);
}

void mc_chroma_block(const dsp_function_table& dsp, int mvx, int mvy, int xP, int yP,
                     int16_t* dst, ptrdiff_t dst_stride, const uint8_t* ref, ptrdiff_t ref_stride,
                     int width, int height, int chroma_width, int chroma_height) {
  const int xFrac = mvx & 7, yFrac = mvy & 7;
  const int xInt = xP / 2 + (mvx >> 3), yInt = yP / 2 + (mvy >> 3);
  if (xFrac == 0 && yFrac == 0) {
    if (inside_plane(xInt, yInt, width, height, chroma_width, chroma_height) &&
        overread_stays_in_plane(xInt + width, yInt + height, chroma_height, ref_stride))
      dsp.chroma_interp[0](dst, dst_stride, ref + yInt * ref_stride + xInt, ref_stride, width,
                           height, 0, 0, nullptr);
    else
      copy_clamped_block(dst, dst_stride, ref, ref_stride, xInt, yInt, width, height,
                         chroma_width, chroma_height);
    return;
  }

  alignas(16) int16_t scratch[kScratchSize];
  alignas(16) uint8_t pad[kPadRows * kPadPitch];
  ptrdiff_t stride = ref_stride;
  const uint8_t* src = chroma_source(pad, &stride, xFrac, yFrac, xInt, yInt, ref, ref_stride, width,
                                     height, chroma_width, chroma_height);
  dsp.chroma_interp[chroma_kernel_index(xFrac, yFrac)](dst, dst_stride, src, stride, width, height,
                                                        xFrac, yFrac, scratch);
}

void inter_predict_block(const inter_slice& slice, picture& pic, int xP, int yP, int nPbW,
                         int nPbH, const pb_motion& motion) {
  bool use[2] = {motion.predFlag[0] != 0, motion.predFlag[1] != 0};
  for (int X = 0; X < 2; X++)
    if (use[X] && (motion.refIdx[X] < 0 || motion.refIdx[X] >= kMaxRefIdx)) {
      inter_picture_error(slice, pic, HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED);
      fill_plane_grey(pic, xP, yP, nPbW, nPbH);
      return;
    }

  const slice_segment_header& shdr = *slice.shdr;
  bool weighted = false;
  for (int X = 0; X < 2; X++)
    if (use[X] && slice.explicit_weighting && !has_default_weights(shdr, X, motion.refIdx[X]))
      weighted = true;

  // Equal motion on one picture with default weights: the bi-prediction equals
  // the list-0 prediction, (2a + 64) >> 7 == (a + 32) >> 6.
  if (shdr.slice_type == SLICE_TYPE_B && !weighted && use[0] && use[1] &&
      motion.mv[0].x == motion.mv[1].x && motion.mv[0].y == motion.mv[1].y &&
      shdr.RefPicList[0][motion.refIdx[0]] == shdr.RefPicList[1][motion.refIdx[1]])
    use[1] = false;

  const bool accepted = shdr.slice_type == SLICE_TYPE_P ? use[0] && !use[1] : use[0] || use[1];
  // Default weights: one list's components are copied (integer positions) or
  // rounded (fractional ones) into the picture as they are filtered, and with
  // two lists the second list's components are averaged with the first's.
  const bool direct_copy = accepted && !weighted && use[0] != use[1];
  const bool fused_bi = accepted && !weighted && use[0] && use[1];
  bool copied[3] = {false, false, false};

  const int cw = nPbW / 2, ch = nPbH / 2;
  // Each reference's rows are waited for once they are needed; then every
  // footprint is requested at once, the first luma block's first, so that the
  // misses of all its rows overlap instead of a few rows' at a time.
  for (int X = 0; X < 2; X++) {
    if (!use[X]) continue;
    const picture* ref = slice.ref_pic[X][motion.refIdx[X]];
    if (!ref || ref->reference_state == 0) continue;
    const motion_vector mv = motion.mv[X];
    // The 8-tap luma filter reads 3 rows above and 4 below the block, the
    // chroma filter 1 above and 2 below at half resolution.
    const int y_ref = yP + (mv.y >> 2);
    ref->wait_for_reference_rows(y_ref - 4, y_ref + nPbH + 5);
    if (X == 0 || !use[0])
      prefetch_block(ref->reference_plane(0), ref->reference_stride(0), xP + (mv.x >> 2) - 3,
                     yP + (mv.y >> 2) - 3, nPbW + 7, nPbH + 7, ref->width, ref->height);
  }
  for (int X = 0; X < 2; X++) {
    if (!use[X]) continue;
    const picture* ref = slice.ref_pic[X][motion.refIdx[X]];
    if (!ref || ref->reference_state == 0) continue;
    const motion_vector mv = motion.mv[X];
    for (int c = 1; c < 3; c++)
      prefetch_block(ref->reference_plane(c), ref->reference_stride(c), xP / 2 + (mv.x >> 3) - 1,
                     yP / 2 + (mv.y >> 3) - 1, cw + 3, ch + 3, ref->chroma_width,
                     ref->chroma_height);
    if (X == 1 && use[0])
      prefetch_block(ref->reference_plane(0), ref->reference_stride(0), xP + (mv.x >> 2) - 3,
                     yP + (mv.y >> 2) - 3, nPbW + 7, nPbH + 7, ref->width, ref->height);
  }
  alignas(16) int16_t pred[2][3][kMaxBlock * kBufferStride];
  for (int X = 0; X < 2; X++) {
    if (!use[X]) continue;
    const picture* ref = slice.ref_pic[X][motion.refIdx[X]];
    if (!ref || ref->reference_state == 0) {
      inter_picture_error(slice, pic, HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED);
      fill_grey(pred[X][0], nPbW, nPbH);
      fill_grey(pred[X][1], cw, ch);
      fill_grey(pred[X][2], cw, ch);
      continue;
    }
    const motion_vector mv = motion.mv[X];
    if (direct_copy) {
      uint8_t* luma_dst = pic.planes[0] + yP * pic.luma_stride + xP;
      if ((mv.x & 3) == 0 && (mv.y & 3) == 0) {
        copied[0] = copy_integer_block(luma_dst, pic.luma_stride, ref->reference_plane(0),
                                       ref->reference_stride(0), xP + (mv.x >> 2), yP + (mv.y >> 2),
                                       nPbW, nPbH, ref->width, ref->height);
      } else {
        mc_luma_block_uni(*slice.dsp, mv.x, mv.y, xP, yP, luma_dst, pic.luma_stride,
                          ref->reference_plane(0), ref->reference_stride(0), nPbW, nPbH, ref->width,
                          ref->height);
        copied[0] = true;
      }
      for (int c = 1; c < 3; c++) {
        uint8_t* chroma_dst = pic.planes[c] + yP / 2 * pic.chroma_stride + xP / 2;
        if ((mv.x & 7) == 0 && (mv.y & 7) == 0) {
          copied[c] = copy_integer_block(chroma_dst, pic.chroma_stride, ref->reference_plane(c),
                                         ref->reference_stride(c), xP / 2 + (mv.x >> 3),
                                         yP / 2 + (mv.y >> 3), cw, ch, ref->chroma_width,
                                         ref->chroma_height);
        } else {
          mc_chroma_block_uni(*slice.dsp, mv.x, mv.y, xP, yP, chroma_dst, pic.chroma_stride,
                              ref->reference_plane(c), ref->reference_stride(c), cw, ch,
                              ref->chroma_width, ref->chroma_height);
          copied[c] = true;
        }
      }
    }
    if (fused_bi && X == 1) {
      mc_luma_block_bi(*slice.dsp, mv.x, mv.y, xP, yP, pic.planes[0] + yP * pic.luma_stride + xP,
                       pic.luma_stride, pred[0][0], ref->reference_plane(0), ref->reference_stride(0),
                       nPbW, nPbH, ref->width, ref->height);
      for (int c = 1; c < 3; c++)
        mc_chroma_block_bi(*slice.dsp, mv.x, mv.y, xP, yP,
                           pic.planes[c] + yP / 2 * pic.chroma_stride + xP / 2, pic.chroma_stride,
                           pred[0][c], ref->reference_plane(c), ref->reference_stride(c), cw, ch,
                           ref->chroma_width, ref->chroma_height);
      copied[0] = copied[1] = copied[2] = true;
    }
    if (!copied[0])
      mc_luma_block(*slice.dsp, mv.x, mv.y, xP, yP, pred[X][0], kBufferStride, ref->reference_plane(0),
                    ref->reference_stride(0), nPbW, nPbH, ref->width, ref->height);
    for (int c = 1; c < 3; c++)
      if (!copied[c])
        mc_chroma_block(*slice.dsp, mv.x, mv.y, xP, yP, pred[X][c], kBufferStride, ref->reference_plane(c),
                        ref->reference_stride(c), cw, ch, ref->chroma_width, ref->chroma_height);
  }

  if (!accepted) {
    inter_picture_error(slice, pic, HEVC_WARNING_BOTH_PREDFLAGS_ZERO);
    fill_plane_grey(pic, xP, yP, nPbW, nPbH);
    return;
  }

  const dsp_function_table& dsp = *slice.dsp;
  for (int c = 0; c < 3; c++) {
    if (copied[c]) continue;
    const int w = c ? cw : nPbW, h = c ? ch : nPbH;
    const int stride = c ? pic.chroma_stride : pic.luma_stride;
    uint8_t* dst = pic.planes[c] + (c ? yP / 2 : yP) * stride + (c ? xP / 2 : xP);
    const int log2WD =
        (c ? shdr.ChromaLog2WeightDenom : shdr.luma_log2_weight_denom) + kShift14;
    if (use[0] && use[1]) {
      if (weighted) {
        const component_weight w0 = weight_of(shdr, 0, motion.refIdx[0], c);
        const component_weight w1 = weight_of(shdr, 1, motion.refIdx[1], c);
        dsp.put_weighted_pred_bi(dst, stride, pred[0][c], pred[1][c], kBufferStride, w, h, w0.w,
                                 w0.o, w1.w, w1.o, log2WD);
      } else {
        dsp.put_pred_bi(dst, stride, pred[0][c], pred[1][c], kBufferStride, w, h);
      }
      continue;
    }
    const int X = use[0] ? 0 : 1;
    if (weighted) {
      const component_weight wx = weight_of(shdr, X, motion.refIdx[X], c);
      dsp.put_weighted_pred_uni(dst, stride, pred[X][c], kBufferStride, w, h, wx.w, wx.o, log2WD);
    } else {
      dsp.put_pred_uni(dst, stride, pred[X][c], kBufferStride, w, h);
    }
  }
}

}  // namespace vorlan::hevc
