#include "hevc/encoder/coefficient_buffers.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace vorlan::hevc {

namespace {

// A 16-byte header before the levels holds the size class (log2 size - 2).
constexpr size_t kHeader = 16;
constexpr int kClasses = 4;

struct free_lists {
  std::vector<void*> lists[kClasses];
  size_t made[kClasses] = {};  // buffers of each class in existence
  ~free_lists() {
    for (auto& list : lists)
      for (void* p : list) std::free(p);
  }
};

// The encoder runs on one thread at a time, each encoder on its caller's: one
// set of lists per thread needs no lock.
thread_local free_lists recycled;

int size_class(int size) {
  int c = 0;
  while ((4 << c) < size) c++;
  return c;
}

}  // namespace

int16_t* coefficient_buffer_alloc(int size) {
  const int c = size_class(size);
  std::vector<void*>& list = recycled.lists[c];
  void* block;
  if (!list.empty()) {
    block = list.back();
    list.pop_back();
  } else {
    const size_t bytes = kHeader + sizeof(int16_t) * size_t(4 << c) * size_t(4 << c);
    block = std::aligned_alloc(16, bytes);
    if (!block) throw std::bad_alloc();
    // Room to take every buffer of the class back without allocating.
    try {
      list.reserve(recycled.made[c] + 1);
    } catch (const std::bad_alloc&) {
      std::free(block);
      throw;
    }
    recycled.made[c]++;
    std::memcpy(block, &c, sizeof c);
  }
  return reinterpret_cast<int16_t*>(static_cast<uint8_t*>(block) + kHeader);
}

void coefficient_buffer_free(int16_t* levels) {
  if (!levels) return;
  void* block = reinterpret_cast<uint8_t*>(levels) - kHeader;
  int c;
  std::memcpy(&c, block, sizeof c);
  std::vector<void*>& list = recycled.lists[c];
  // A buffer made on another thread has no room reserved here.
  if (list.size() < list.capacity()) {
    list.push_back(block);
  } else {
    std::free(block);
  }
}

}  // namespace vorlan::hevc
