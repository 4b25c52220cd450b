#include "hevc/plane_memory.h"

#include <sys/mman.h>

#include <climits>
#include <cstdlib>

namespace vorlan::hevc {

namespace {

// A plane that fills its huge pages almost fully (1080p luma does, 98.9%)
// starts on a huge-page boundary and asks for huge pages: a core that
// predicts from it then needs one TLB entry instead of hundreds, and the
// plane's first use takes one page fault instead of hundreds. Planes that
// would leave much of their last huge page unused keep small pages, as
// resident memory counts.
constexpr size_t kHugePageBytes = size_t(2) << 20;

// The size in whole huge pages, or 0 when that would leave over an eighth unused.
size_t huge_page_rounded(size_t bytes) {
  const size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  return rounded - bytes <= bytes / 8 ? rounded : 0;
}

}  // namespace

int plane_stride_for(int width, int alignment) {
  const int64_t stride = (int64_t(width) + alignment - 1) / alignment * alignment;
  return stride > INT_MAX ? -1 : int(stride);
}

uint8_t* alloc_plane_memory(int rows, int stride) {
  if (rows < 0 || stride < 0) return nullptr;
  const uint64_t bytes = uint64_t(rows) * uint64_t(stride) + plane_tail_bytes;
  if (bytes > SIZE_MAX / 2) return nullptr;
  void* p = nullptr;
  const size_t rounded = huge_page_rounded(size_t(bytes));
  if (rounded && posix_memalign(&p, kHugePageBytes, rounded) == 0) {
    // Only advice: where the system has no huge pages the plane works as well.
    madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
  }
  if (posix_memalign(&p, plane_alignment, size_t(bytes)) != 0) return nullptr;
  return static_cast<uint8_t*>(p);
}

void free_plane_memory(uint8_t* plane) { std::free(plane); }

}  // namespace vorlan::hevc
