// Sample planes: 16-byte aligned, with 8 spare bytes after the last row for
// kernels that read a little past a row's end.
#ifndef VORLAN_HEVC_PLANE_MEMORY_H
#define VORLAN_HEVC_PLANE_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace vorlan::hevc {

constexpr int plane_alignment = 16;
constexpr int plane_tail_bytes = 8;

// Stride for a plane row of `width` samples, or -1 when it would not fit an int.
int plane_stride_for(int width, int alignment);

// rows x stride + the tail, aligned to 16 bytes; null when out of memory or when
// the size does not fit.
uint8_t* alloc_plane_memory(int rows, int stride);
void free_plane_memory(uint8_t* plane);

}  // namespace vorlan::hevc

#endif
