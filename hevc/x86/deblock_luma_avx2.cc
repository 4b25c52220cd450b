// The AVX2 build of the luma segment filters; chosen only when the processor has AVX2.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "hevc/deblock_luma_kernels.h"

namespace vorlan::hevc {

namespace deblock_luma_avx2 {
#include "hevc/deblock_luma_lines.inc"
}  // namespace deblock_luma_avx2

const deblock_luma_kernels deblock_luma_kernels_avx2 = {deblock_luma_avx2::luma_segment,
                                                        deblock_luma_avx2::luma_segment_pair,
                                                        deblock_luma_avx2::luma_horizontal_quad};

}  // namespace vorlan::hevc
