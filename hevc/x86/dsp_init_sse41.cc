// Installs every SSE4.1 kernel; the caller has checked the processor.
#include "hevc/x86/dsp_sse41.h"

namespace vorlan::hevc {

// By the lists in dsp_sse41.h the groups share no slot, so their order is free. Slots 2, 3 and 25
// keep what the table held. The AVX2 installer must run afterwards, or these calls would overwrite
// its kernels.
void dsp_install_sse41(dsp_function_table* table) {
  dsp_install_sse41_prediction(table);
  dsp_install_sse41_chroma(table);
  dsp_install_sse41_luma(table);
  dsp_install_sse41_inverse(table);
  dsp_install_sse41_forward(table);
  dsp_install_sse41_hadamard(table);
  dsp_install_sse41_distortion(table);
  dsp_install_sse41_intra(table);
  dsp_install_sse41_quantize(table);
  dsp_install_sse41_residual(table);
  dsp_install_sse41_intra_planar_dc(table);
  dsp_install_sse41_widened_ssd(table);
  dsp_install_sse41_satd(table);
  dsp_install_sse41_sub_block_scan(table);
  dsp_install_sse41_angular_ssd(table);
  dsp_install_sse41_angular_satd(table);
}

}  // namespace vorlan::hevc
