// Portable fused angular predictions and Hadamard sums (slots 117, 118): each
// mode's prediction by intra_pred.cc into a local block, then the sum over it
// as the satd slots sum.
#include "hevc/dsp_portable.h"
#include "hevc/dsp_walsh_hadamard.h"
#include "hevc/intra_pred.h"

namespace vorlan::hevc {

namespace {

template <int N>
void angular_satd(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref,
                  const uint8_t* filtered) {
  for (int mode = 2; mode <= 34; mode++) {
    uint8_t prediction[N * N];
    intra_predict_angular(prediction, N, intra_reference_filtered(N, mode) ? filtered : ref, N, mode, 0);
    sums[mode - 2] = hadamard_sum<N>(block, stride, prediction, N);
  }
}

}  // namespace

void dsp_install_portable_angular_satd(dsp_function_table* table) {
  table->angular_satd[0] = angular_satd<4>;
  table->angular_satd[1] = angular_satd<8>;
}

}  // namespace vorlan::hevc
