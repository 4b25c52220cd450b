// Installs every AVX2 kernel over the SSE4.1 table; the caller has checked the processor.
#include "hevc/x86/dsp_avx2.h"

namespace vorlan::hevc {

void dsp_install_avx2(dsp_function_table* table) {
  dsp_install_avx2_prediction(table);
  dsp_install_avx2_chroma(table);
  dsp_install_avx2_luma(table);
  dsp_install_avx2_inverse(table);
  dsp_install_avx2_forward(table);
  dsp_install_avx2_hadamard(table);
  dsp_install_avx2_distortion(table);
  dsp_install_avx2_intra(table);
  dsp_install_avx2_quantize(table);
  dsp_install_avx2_residual(table);
  dsp_install_avx2_widened_ssd(table);
  dsp_install_avx2_satd(table);
  dsp_install_avx2_sub_block_scan(table);
  dsp_install_avx2_angular_ssd(table);
  dsp_install_avx2_angular_satd(table);
}

}  // namespace vorlan::hevc
