// Portable sums of squared differences against a widened block (slots 106..109).
#include "hevc/dsp_portable.h"

namespace vorlan::hevc {

namespace {

template <int N>
uint32_t ssd_widened(const int16_t* a, const uint8_t* b) {
  uint32_t sum = 0;
  for (int i = 0; i < N * N; i++) {
    const int d = a[i] - b[i];
    sum += uint32_t(d * d);
  }
  return sum;
}

}  // namespace

void dsp_install_portable_widened_ssd(dsp_function_table* table) {
  table->ssd_widened[0] = ssd_widened<4>;
  table->ssd_widened[1] = ssd_widened<8>;
  table->ssd_widened[2] = ssd_widened<16>;
  table->ssd_widened[3] = ssd_widened<32>;
}

}  // namespace vorlan::hevc
