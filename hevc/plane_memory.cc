#include "hevc/plane_memory.h"

#include <climits>
#include <cstdlib>

namespace vorlan::hevc {

int plane_stride_for(int width, int alignment) {
  const int64_t stride = (int64_t(width) + alignment - 1) / alignment * alignment;
  return stride > INT_MAX ? -1 : int(stride);
}

uint8_t* alloc_plane_memory(int rows, int stride) {
  if (rows < 0 || stride < 0) return nullptr;
  const uint64_t bytes = uint64_t(rows) * uint64_t(stride) + plane_tail_bytes;
  if (bytes > SIZE_MAX / 2) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, plane_alignment, size_t(bytes)) != 0) return nullptr;
  return static_cast<uint8_t*>(p);
}

void free_plane_memory(uint8_t* plane) { std::free(plane); }

}  // namespace vorlan::hevc
