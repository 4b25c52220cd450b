// Portable distortion kernels of the encoder (slots 40..47): sums of squared
// and of absolute differences of square blocks; and their residual (54..57).
#include <cstdlib>

#include "hevc/dsp_portable.h"

namespace vorlan::hevc {

namespace {

// The strides are in samples and may differ, as each pointer advances by its own. The largest
// total, 32 * 32 * 255 * 255 = 66585600, fits easily in 32 bits.
template <int N>
uint32_t ssd(const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
  uint32_t sum = 0;
  for (int y = 0; y < N; y++, a += stride_a, b += stride_b)
    for (int x = 0; x < N; x++) {
      // Both samples promote to int, so the difference keeps its sign: 10 - 250 gives -240, which
      // squares to 57600.
      const int d = a[x] - b[x];
      sum += uint32_t(d * d);
    }
  return sum;
}

template <int N>
uint32_t sad(const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
  uint32_t sum = 0;
  for (int y = 0; y < N; y++, a += stride_a, b += stride_b)
    for (int x = 0; x < N; x++) sum += uint32_t(std::abs(a[x] - b[x]));
  return sum;
}

// Output rows are packed N apart whatever the input strides, so out must hold N * N values, each
// within -255..255.
template <int N>
void residual(int16_t* out, const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
  for (int y = 0; y < N; y++, a += stride_a, b += stride_b, out += N)
    for (int x = 0; x < N; x++) out[x] = int16_t(a[x] - b[x]);
}

}  // namespace

// Index i selects the block size 4 << i, so index 2 is 16x16.
void dsp_install_portable_residual(dsp_function_table* table) {
  table->residual[0] = residual<4>;
  table->residual[1] = residual<8>;
  table->residual[2] = residual<16>;
  table->residual[3] = residual<32>;
}

void dsp_install_portable_distortion(dsp_function_table* table) {
  table->ssd[0] = ssd<4>;
  table->ssd[1] = ssd<8>;
  table->ssd[2] = ssd<16>;
  table->ssd[3] = ssd<32>;
  table->sad[0] = sad<4>;
  table->sad[1] = sad<8>;
  table->sad[2] = sad<16>;
  table->sad[3] = sad<32>;
}

}  // namespace vorlan::hevc
