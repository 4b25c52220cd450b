// The SSE4.1 build of the SAO vector runs; chosen only when the processor has SSE4.1.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "hevc/sao_run_kernels.h"

namespace vorlan::hevc {

namespace sao_runs_sse41 {
#include "hevc/sao_runs.inc"
}  // namespace sao_runs_sse41

const sao_run_kernels sao_run_kernels_sse41 = {sao_runs_sse41::band_run, sao_runs_sse41::edge_run};

}  // namespace vorlan::hevc
