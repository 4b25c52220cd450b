// The baseline build of the luma segment filters and the choice between builds.
#include "hevc/deblock_luma_kernels.h"

#include <cstring>

namespace vorlan::hevc {

namespace deblock_luma_baseline {
#include "hevc/deblock_luma_lines.inc"
}  // namespace deblock_luma_baseline

// The null horizontal_quad makes deblock_filter_luma take horizontal edges two units at a time
// through segment_pair.
const deblock_luma_kernels deblock_luma_kernels_baseline = {deblock_luma_baseline::luma_segment,
                                                            deblock_luma_baseline::luma_segment_pair, nullptr};

const deblock_luma_kernels& deblock_luma_kernels_for(kernel_level level) {
  // Relies on kernel_level values ascending with capability: asking for avx2 where the processor
  // stops at sse41 yields sse41.
  const kernel_level usable = level < cpu_kernel_level() ? level : cpu_kernel_level();
  switch (usable) {
    case kernel_level::avx2: return deblock_luma_kernels_avx2;
    case kernel_level::sse41: return deblock_luma_kernels_sse41;
    default: return deblock_luma_kernels_baseline;
  }
}

const deblock_luma_kernels& deblock_luma_kernels_chosen() {
  // Initialized once, on the first call, even with concurrent callers; a later change in
  // dsp_level() has no effect here.
  static const deblock_luma_kernels& chosen = deblock_luma_kernels_for(dsp_level());
  return chosen;
}

}  // namespace vorlan::hevc
