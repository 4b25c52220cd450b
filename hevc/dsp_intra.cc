// Portable intra prediction kernels (slots 48..51): the angular prediction of
// intra_pred.cc at each block size.
#include "hevc/dsp_portable.h"
#include "hevc/intra_pred.h"

namespace vorlan::hevc {

namespace {

template <int N>
void angular(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx) {
  intra_predict_angular(dst, int(stride), ref, N, mode, cIdx);
}

}  // namespace

void dsp_install_portable_intra(dsp_function_table* table) {
  table->intra_angular[0] = angular<4>;
  table->intra_angular[1] = angular<8>;
  table->intra_angular[2] = angular<16>;
  table->intra_angular[3] = angular<32>;
}

}  // namespace vorlan::hevc
