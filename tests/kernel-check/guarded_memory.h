// Buffers with an inaccessible page right before or right after the usable
// bytes, so that any read or write past the allowed area faults at once.
#ifndef VORLAN_TESTS_KERNEL_CHECK_GUARDED_MEMORY_H
#define VORLAN_TESTS_KERNEL_CHECK_GUARDED_MEMORY_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

enum class guard_side { before, after };

class guarded_memory {
 public:
  // bytes usable bytes; with guard_side::after they end exactly at the guard page
  // (keep bytes a multiple of 16 for 16-byte aligned data).
  guarded_memory(size_t bytes, guard_side side) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (bytes + page - 1) / page;
    size_ = (pages + 1) * page;
    void* base = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
      std::perror("mmap");
      std::exit(2);
    }
    base_ = static_cast<uint8_t*>(base);
    if (side == guard_side::after) {
      mprotect(base_ + pages * page, page, PROT_NONE);
      data_ = base_ + pages * page - bytes;
    } else {
      mprotect(base_, page, PROT_NONE);
      data_ = base_ + page;
    }
  }
  ~guarded_memory() { munmap(base_, size_); }
  guarded_memory(const guarded_memory&) = delete;
  guarded_memory& operator=(const guarded_memory&) = delete;

  uint8_t* data() const { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

#endif
