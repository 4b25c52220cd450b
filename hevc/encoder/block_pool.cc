/*
 * Hands out equal-sized elements from a stack of free pointers, which is refilled one malloc'd
 * block at a time. Requests of another size go to malloc, and free tells the two kinds apart by
 * address, so both come back through the same call. alloc and free hold the mutex while they touch
 * the shared lists.
 */
#include "hevc/encoder/block_pool.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace vorlan::hevc {

fixed_block_pool::fixed_block_pool(size_t size, int per_block, bool grow)
    : element_size(size), elements_per_block(per_block), may_grow(grow) {
  blocks.reserve(8);
  free_list.reserve(size_t(per_block));
  add_block();
}

fixed_block_pool::~fixed_block_pool() {
  for (uint8_t* block : blocks) std::free(block);
}

bool fixed_block_pool::add_block() {
  auto* block = static_cast<uint8_t*>(std::malloc(element_size * size_t(elements_per_block)));
  if (!block) return false;
  try {
    blocks.push_back(block);
    free_list.reserve(free_list.size() + size_t(elements_per_block));
  } catch (const std::bad_alloc&) {
    // Either call above can throw. The block is listed only if reserve failed, and must leave the
    // list before it is freed, or the destructor would free it again.
    if (!blocks.empty() && blocks.back() == block) blocks.pop_back();
    std::free(block);
    return false;
  }
  // Top of the stack is the block's first element, so a fresh block is handed
  // out in increasing address order.
  for (int i = elements_per_block - 1; i >= 0; i--) free_list.push_back(block + size_t(i) * element_size);
  return true;
}

void* fixed_block_pool::alloc(size_t size) {
  if (size != element_size) return std::malloc(size);
  std::lock_guard<std::mutex> guard(lock);
  if (free_list.empty()) {
    if (!may_grow || !add_block()) return nullptr;
    std::fputs("additional block allocated in memory pool\n", stderr);
  }
  void* p = free_list.back();
  free_list.pop_back();
  return p;
}

void fixed_block_pool::free(void* p) {
  if (!p) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto address = reinterpret_cast<uintptr_t>(p);
    for (uint8_t* block : blocks) {
      const auto start = reinterpret_cast<uintptr_t>(block);
      // The end is exclusive: with four 64-byte elements, offsets 0 to 255 belong to this block.
      if (address >= start && address < start + element_size * size_t(elements_per_block)) {
        // Room for every element was reserved when its block was added.
        free_list.push_back(p);
        return;
      }
    }
  }
  std::free(p);
}

}  // namespace vorlan::hevc
