// Portable sums of transformed differences (slots 110..113): the residual of
// two blocks, its Hadamard transform as the hadamard slots compute it (exact,
// then saturated to 16 bits; the sum does not depend on the order of the
// coefficients) and the sum of the magnitudes, in one pass.
#include "hevc/dsp_portable.h"
#include "hevc/dsp_walsh_hadamard.h"

namespace vorlan::hevc {

void dsp_install_portable_satd(dsp_function_table* table) {
  table->satd[0] = hadamard_sum<4>;
  table->satd[1] = hadamard_sum<8>;
  table->satd[2] = hadamard_sum<16>;
  table->satd[3] = hadamard_sum<32>;
}

}  // namespace vorlan::hevc
