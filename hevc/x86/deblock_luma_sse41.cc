// The SSE4.1 build of the luma segment filters; chosen only when the processor has SSE4.1.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hevc/deblock_luma_kernels.h"

namespace vorlan::hevc {

namespace deblock_luma_sse41 {
#include "hevc/deblock_luma_lines.inc"
}  // namespace deblock_luma_sse41

const deblock_luma_kernels deblock_luma_kernels_sse41 = {deblock_luma_sse41::luma_segment,
                                                        deblock_luma_sse41::luma_segment_pair, nullptr};

}  // namespace vorlan::hevc
