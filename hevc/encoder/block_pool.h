// Equal-sized elements carved out of large blocks and recycled through a free
// list: the storage of the encoder's tree nodes, which the decisions create and
// destroy far more often than anything else. Blocks are kept until exit.
#ifndef VORLAN_HEVC_ENCODER_BLOCK_POOL_H
#define VORLAN_HEVC_ENCODER_BLOCK_POOL_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vorlan::hevc {

class fixed_block_pool {
 public:
  fixed_block_pool(size_t element_size, int elements_per_block, bool may_grow);
  ~fixed_block_pool();
  fixed_block_pool(const fixed_block_pool&) = delete;
  fixed_block_pool& operator=(const fixed_block_pool&) = delete;

  // Null when the pool may not grow and is exhausted, or memory runs out.
  void* alloc(size_t size);
  void free(void* p);

  size_t block_count() const { return blocks.size(); }

 private:
  bool add_block();

  size_t element_size;
  int elements_per_block;
  bool may_grow;
  std::vector<uint8_t*> blocks;
  std::vector<void*> free_list;
  // Encoders on different capture threads share the process-wide pools.
  std::mutex lock;
};

// The pools of enc_cb and enc_tb nodes, made before main and kept until exit.
fixed_block_pool& enc_cb_pool();
fixed_block_pool& enc_tb_pool();

}  // namespace vorlan::hevc

#endif
