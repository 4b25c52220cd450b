/*
 * Holds the out-of-line paths behind the inline alloc and free: a heap allocation when a class's
 * list is empty, and the give-back that registers the thread-exit release.
 */
#include "hevc/encoder/coefficient_buffers.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace vorlan::hevc {

__thread coefficient_buffer_lists recycled_coefficient_buffers;

namespace {

struct release_at_thread_exit {
  ~release_at_thread_exit() {
    // The exchange reads next out of the block before free releases it.
    for (coefficient_buffer_header*& head : recycled_coefficient_buffers.head)
      while (head) std::free(std::exchange(head, head->next));
    recycled_coefficient_buffers.kept = false;
  }
};

}  // namespace

int16_t* coefficient_buffer_alloc_new(int size_class) {
  // Class 3 gives side 32, so 16 + 2 * 1024 = 2064 bytes, a multiple of the alignment.
  const size_t side = size_t(4) << size_class;
  auto* block = static_cast<coefficient_buffer_header*>(
      std::aligned_alloc(16, kCoefficientBufferHeader + sizeof(int16_t) * side * side));
  if (!block) throw std::bad_alloc();
  // Freeing sees only the levels pointer and finds the list through this field.
  block->size_class = size_class;
  return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(block) + kCoefficientBufferHeader);
}

void coefficient_buffer_keep_first(coefficient_buffer_header* block) {
  // Constructed when the thread first passes here, which registers its destructor.
  [[maybe_unused]] thread_local const release_at_thread_exit release;
  recycled_coefficient_buffers.kept = true;
  block->next = recycled_coefficient_buffers.head[block->size_class];
  recycled_coefficient_buffers.head[block->size_class] = block;
}

}  // namespace vorlan::hevc
