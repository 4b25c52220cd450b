// The baseline build of the SAO vector runs and the choice between builds.
#include "hevc/sao_run_kernels.h"

#include <cstring>

#include <immintrin.h>

namespace vorlan::hevc {

namespace sao_runs_baseline {
#include "hevc/sao_runs.inc"
}  // namespace sao_runs_baseline

const sao_run_kernels sao_run_kernels_baseline = {sao_runs_baseline::band_run, sao_runs_baseline::edge_run};

const sao_run_kernels& sao_run_kernels_for(kernel_level level) {
  const kernel_level usable = level < cpu_kernel_level() ? level : cpu_kernel_level();
  switch (usable) {
    case kernel_level::avx2: return sao_run_kernels_avx2;
    case kernel_level::sse41: return sao_run_kernels_sse41;
    default: return sao_run_kernels_baseline;
  }
}

const sao_run_kernels& sao_run_kernels_chosen() {
  static const sao_run_kernels& chosen = sao_run_kernels_for(dsp_level());
  return chosen;
}

}  // namespace vorlan::hevc
