// Portable sums of transformed differences (slots 110..113): the residual of
// two blocks, its Hadamard transform as the hadamard slots compute it (exact,
// then saturated to 16 bits; the sum does not depend on the order of the
// coefficients) and the sum of the magnitudes, in one pass.
#include <cstdlib>

#include "hevc/dsp_clip.h"
#include "hevc/dsp_portable.h"
#include "hevc/dsp_walsh_hadamard.h"

namespace vorlan::hevc {

namespace {

template <int N>
uint32_t satd(const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
  int t[N * N];
  for (int y = 0; y < N; y++, a += stride_a, b += stride_b) {
    for (int x = 0; x < N; x++) t[y * N + x] = a[x] - b[x];
    walsh_hadamard(t + y * N, N, 1);
  }
  for (int x = 0; x < N; x++) walsh_hadamard(t + x, N, N);
  uint32_t sum = 0;
  for (int i = 0; i < N * N; i++) sum += uint32_t(std::abs(clip16(t[i])));
  return sum;
}

}  // namespace

void dsp_install_portable_satd(dsp_function_table* table) {
  table->satd[0] = satd<4>;
  table->satd[1] = satd<8>;
  table->satd[2] = satd<16>;
  table->satd[3] = satd<32>;
}

}  // namespace vorlan::hevc
