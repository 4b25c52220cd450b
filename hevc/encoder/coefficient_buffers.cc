#include "hevc/encoder/coefficient_buffers.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace vorlan::hevc {

namespace {

constexpr int kClasses = 4;

// Before the levels, in 16 bytes that keep them aligned: the size class
// (log2 size - 2), and while the buffer waits for reuse, the next one waiting.
struct buffer_header {
  int size_class;
  buffer_header* next;
};
constexpr size_t kHeader = 16;
static_assert(sizeof(buffer_header) <= kHeader);

// The encoder runs on one thread at a time, each encoder on its caller's: one
// set of lists per thread needs no lock. Trivial, so that reaching it costs no
// initialisation check; what it holds goes back to the heap when the thread
// ends, from the first time the thread keeps a buffer.
struct free_lists {
  buffer_header* head[kClasses];
  bool released_at_exit;
};
thread_local free_lists recycled;

struct release_at_thread_exit {
  ~release_at_thread_exit() {
    for (buffer_header*& head : recycled.head)
      while (head) std::free(std::exchange(head, head->next));
    recycled.released_at_exit = false;
  }
};

[[gnu::noinline]] void arrange_release_at_thread_exit() {
  [[maybe_unused]] thread_local const release_at_thread_exit release;
  recycled.released_at_exit = true;
}

int size_class(int size) { return __builtin_ctz(unsigned(size)) - 2; }

}  // namespace

int16_t* coefficient_buffer_alloc(int size) {
  const int c = size_class(size);
  buffer_header* block = recycled.head[c];
  if (block) {
    recycled.head[c] = block->next;
  } else {
    const size_t bytes = kHeader + sizeof(int16_t) * size_t(4 << c) * size_t(4 << c);
    block = static_cast<buffer_header*>(std::aligned_alloc(16, bytes));
    if (!block) throw std::bad_alloc();
    block->size_class = c;
  }
  return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(block) + kHeader);
}

void coefficient_buffer_free(int16_t* levels) {
  if (!levels) return;
  auto* block = reinterpret_cast<buffer_header*>(reinterpret_cast<uint8_t*>(levels) - kHeader);
  if (!recycled.released_at_exit) arrange_release_at_thread_exit();
  block->next = recycled.head[block->size_class];
  recycled.head[block->size_class] = block;
}

}  // namespace vorlan::hevc
