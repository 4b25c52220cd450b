// The luma segment filters of the deblocking filter built for each kernel
// level (baseline x86-64, SSE4.1, AVX2) from one source, so the compiler can
// use the instructions the processor has; every build gives the same samples.
#ifndef VORLAN_HEVC_DEBLOCK_LUMA_KERNELS_H
#define VORLAN_HEVC_DEBLOCK_LUMA_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "hevc/deblock_filter.h"
#include "hevc/dsp.h"

namespace vorlan::hevc {

struct deblock_luma_kernels {
  // deblock_luma_segment and deblock_luma_segment_pair (hevc/deblock_filter.h).
  void (*segment)(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, int beta, int tc, bool filter_p,
                  bool filter_q);
  void (*segment_pair)(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const deblock_luma_params& first,
                       const deblock_luma_params& second);
  // Four segments that follow each other along a horizontal edge (sample
  // columns 0-3, 4-7, 8-11 and 12-15 from q0), each filtered as
  // deblock_luma_segment filters it. Null in the builds where two pairs are
  // as fast.
  void (*horizontal_quad)(uint8_t* q0, ptrdiff_t stride, const deblock_luma_params (&segments)[4]);
};

extern const deblock_luma_kernels deblock_luma_kernels_baseline;
extern const deblock_luma_kernels deblock_luma_kernels_sse41;
extern const deblock_luma_kernels deblock_luma_kernels_avx2;

// The build for `level`, or for the highest level the processor supports if that is lower.
const deblock_luma_kernels& deblock_luma_kernels_for(kernel_level level);

// The build for the level the kernel tables of this process use (dsp_level),
// chosen once.
const deblock_luma_kernels& deblock_luma_kernels_chosen();

}  // namespace vorlan::hevc

#endif
