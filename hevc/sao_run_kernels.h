// The vector runs of sample adaptive offset built for each kernel level
// (baseline x86-64, SSE4.1, AVX2) from one source, so the compiler can use the
// instructions the processor has; every build gives the same samples.
#ifndef VORLAN_HEVC_SAO_RUN_KERNELS_H
#define VORLAN_HEVC_SAO_RUN_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "hevc/dsp.h"

namespace vorlan::hevc {

// The shortest run the vector builds take (one vector).
constexpr int sao_run_min_width = 16;

struct sao_run_kernels {
  // Band offset of samples x_begin..x_end-1 of `rows` rows from s into d:
  // bands band_position .. band_position + 3 (mod 32) get offsets[0..3]. d may
  // be s when the run is a whole number of sao_run_min_width vectors long.
  void (*band)(const uint8_t* s, ptrdiff_t s_stride, uint8_t* d, ptrdiff_t d_stride, int rows, int x_begin,
               int x_end, int band_position, const int8_t* offsets);
  // Edge offset of samples x_begin..x_end-1 of `rows` rows from s into d,
  // with the neighbours of a sample at s + a and s + b of it and offsets[0..3]
  // for edgeIdx 1, 2, 3, 4.
  void (*edge)(const uint8_t* s, ptrdiff_t s_stride, uint8_t* d, ptrdiff_t d_stride, int rows, int x_begin,
               int x_end, ptrdiff_t a, ptrdiff_t b, const int8_t* offsets);
};

extern const sao_run_kernels sao_run_kernels_baseline;
extern const sao_run_kernels sao_run_kernels_sse41;
extern const sao_run_kernels sao_run_kernels_avx2;

// The build for `level`, or for the highest level the processor supports if that is lower.
const sao_run_kernels& sao_run_kernels_for(kernel_level level);

// The build for the level the kernel tables of this process use (dsp_level), chosen once.
const sao_run_kernels& sao_run_kernels_chosen();

}  // namespace vorlan::hevc

#endif
