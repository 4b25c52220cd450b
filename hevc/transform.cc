// Dequantisation and transform dispatch for 8-bit samples.
#include "hevc/transform.h"

#include <cstdlib>

namespace vorlan::hevc {

namespace {

// The value is clamped while still 64 bits wide and only then narrowed, so a large product
// saturates instead of wrapping: 40000 gives 32767.
int16_t clip16_64(int64_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace

// Sends the dense levels through a local coefficient array in two steps. The array has room for
// blocks up to 32x32, and the final 0 selects the DCT, so there is no DST path here.
void transform_dequant_add_large(const dsp_function_table& dsp, uint8_t* dst, ptrdiff_t stride, const int16_t* levels,
                                 int log2_size, int qP) {
  alignas(16) int16_t coeffs[32 * 32];
  transform_dequant_block(dsp, coeffs, levels, log2_size, qP);
  transform_inverse_add_block(dsp, dst, stride, coeffs, log2_size, 0);
}

int16_t scale_coefficient_with_matrix(int c, int m, int qP, int bdShift) {
  // For qP 27 and m 16 the scale is (16 * 57) << 4 = 14592. With c = 1 and bdShift 5 the result is
  // (14592 + 16) >> 5 = 456, the same as scale_coefficient_flat gives.
  const int64_t scale = static_cast<int64_t>(m * levelScale[qP % 6]) << (qP / 6);
  return clip16_64((c * scale + (int64_t{1} << (bdShift - 1))) >> bdShift);
}

int scaling_matrix_id(int cIdx, bool intra, int log2_size) {
  if (intra) return cIdx;
  return log2_size == 5 ? 1 : cIdx + 3;
}

void add_scaled_residual(const dsp_function_table& dsp, uint8_t* dst, ptrdiff_t stride,
                         const int16_t* coeffs, int nT, int cIdx, bool transform_skip_flag,
                         bool intra) {
  // Transform skip is tested first because a skipped intra luma 4x4 block would also match the DST
  // condition below.
  if (transform_skip_flag) {
    dsp.transform_skip_add_4x4(dst, coeffs, stride);
  } else if (nT == 4 && cIdx == 0 && intra) {
    dsp.inverse_dst_add_4x4(dst, coeffs, stride);
  } else {
    const int log2 = nT == 4 ? 2 : nT == 8 ? 3 : nT == 16 ? 4 : 5;
    dsp.inverse_dct_add[log2 - 2](dst, coeffs, stride);
  }
}

void scale_and_add_residual(const dsp_function_table& dsp, uint8_t* dst, ptrdiff_t stride,
                            const transform_block& tb, const int16_t* levels,
                            const uint16_t* positions, int count, int16_t* coeffs) {
  if (tb.cu_transquant_bypass_flag) {
    for (int i = 0; i < count; ++i) coeffs[positions[i]] = levels[i];
    dsp.transquant_bypass_add(dst, coeffs, tb.nT, stride);
  } else {
    const int log2 = tb.nT == 4 ? 2 : tb.nT == 8 ? 3 : tb.nT == 16 ? 4 : 5;
    // Ranges from 5 for 4x4 to 8 for 32x32. The flat path shifts by bdShift - 5, so 5 is the
    // smallest value it can take.
    const int bdShift = 8 + log2 - 5;
    if (tb.scaling_factor) {
      for (int i = 0; i < count; ++i)
        coeffs[positions[i]] = scale_coefficient_with_matrix(
            levels[i], tb.scaling_factor[positions[i]], tb.qP, bdShift);
    } else {
      for (int i = 0; i < count; ++i)
        coeffs[positions[i]] = scale_coefficient_flat(levels[i], tb.qP, bdShift);
    }
    add_scaled_residual(dsp, dst, stride, coeffs, tb.nT, tb.cIdx, tb.transform_skip_flag, tb.intra);
  }
  // This has to come after the kernel has read coeffs. The next block writes only its own
  // positions and relies on zeros elsewhere.
  for (int i = 0; i < count; ++i) coeffs[positions[i]] = 0;
}

}  // namespace vorlan::hevc
