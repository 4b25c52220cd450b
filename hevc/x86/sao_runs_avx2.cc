// The AVX2 build of the SAO vector runs; chosen only when the processor has AVX2.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "hevc/sao_run_kernels.h"

namespace vorlan::hevc {

namespace sao_runs_avx2 {
#include "hevc/sao_runs.inc"
}  // namespace sao_runs_avx2

const sao_run_kernels sao_run_kernels_avx2 = {sao_runs_avx2::band_run, sao_runs_avx2::edge_run};

}  // namespace vorlan::hevc
