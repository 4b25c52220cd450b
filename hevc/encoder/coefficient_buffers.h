// Storage of the coefficient levels of the encoder's transform blocks: every
// decision creates and drops them by the thousand, so they are recycled on the
// encoding thread by size instead of going back to the heap.
#ifndef VORLAN_HEVC_ENCODER_COEFFICIENT_BUFFERS_H
#define VORLAN_HEVC_ENCODER_COEFFICIENT_BUFFERS_H

#include <cstddef>
#include <cstdint>

namespace vorlan::hevc {

// Before the levels, in 16 bytes that keep them aligned: the size class
// (log2 size - 2), and while the buffer waits for reuse, the next one waiting.
struct coefficient_buffer_header {
  int size_class;
  coefficient_buffer_header* next;
};
constexpr size_t kCoefficientBufferHeader = 16;
static_assert(sizeof(coefficient_buffer_header) <= kCoefficientBufferHeader);

// The buffers a thread freed, by size class. The encoder runs on one thread at
// a time, each encoder on its caller's: one set of lists per thread needs no
// lock. A __thread variable is trivial and reached without a call, so taking
// and giving back a buffer stay inline; kept is set once the thread has
// arranged to give its buffers back to the heap when it ends.
struct coefficient_buffer_lists {
  static constexpr int kClasses = 4;
  coefficient_buffer_header* head[kClasses];
  bool kept;
};
extern __thread coefficient_buffer_lists recycled_coefficient_buffers;

// Where no buffer of the class waits: a new one from the heap.
int16_t* coefficient_buffer_alloc_new(int size_class);
// The first buffer a thread gives back, once it has arranged the release.
void coefficient_buffer_keep_first(coefficient_buffer_header* block);

// size x size levels (size 4, 8, 16 or 32), 16-byte aligned; throws
// std::bad_alloc when memory runs out.
inline int16_t* coefficient_buffer_alloc(int size) {
  const int c = __builtin_ctz(unsigned(size)) - 2;
  coefficient_buffer_header*& head = recycled_coefficient_buffers.head[c];
  coefficient_buffer_header* block = head;
  if (!block) return coefficient_buffer_alloc_new(c);
  head = block->next;
  return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(block) + kCoefficientBufferHeader);
}

// Takes back a buffer of coefficient_buffer_alloc (null is ignored).
inline void coefficient_buffer_free(int16_t* levels) {
  if (!levels) return;
  auto* block =
      reinterpret_cast<coefficient_buffer_header*>(reinterpret_cast<uint8_t*>(levels) - kCoefficientBufferHeader);
  coefficient_buffer_lists& lists = recycled_coefficient_buffers;
  if (!lists.kept) return coefficient_buffer_keep_first(block);
  block->next = lists.head[block->size_class];
  lists.head[block->size_class] = block;
}

}  // namespace vorlan::hevc

#endif
