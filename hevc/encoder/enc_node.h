// The nodes of a candidate coding tree: coding blocks (enc_cb) and transform
// blocks (enc_tb) with the decided syntax values, the candidate's distortion
// and rate, quantised levels, and a saved copy of the reconstruction where one
// candidate must survive another's trial. Both come from process-wide pools.
#ifndef VORLAN_HEVC_ENCODER_ENC_NODE_H
#define VORLAN_HEVC_ENCODER_ENC_NODE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hevc/block_metadata.h"
#include "hevc/encoder/coefficient_buffers.h"

namespace vorlan::hevc {

struct encoder_context;
struct picture;

// Where a node sits. Not polymorphic: a transform block, the most frequent
// node, is built and destroyed without a table pointer or a virtual call.
class enc_node {
 public:
  uint16_t x = 0, y = 0;
  uint8_t log2_size = 0;
};

struct enc_pb_inter {
  uint8_t merge_flag = 0;
  uint8_t merge_idx = 0;
  pb_motion motion = {};
};

class enc_tb;

// The nodes of one kind a thread freed, handed out again to its next
// allocations without the pool's lock: the decisions make and drop a node
// for every candidate. A __thread variable is trivial and reached without a
// call, so the node operators stay inline; kept is set once the thread has
// arranged to give its nodes back to their pool when it ends.
struct enc_node_cache {
  static constexpr int kCapacity = 512;
  int count;
  bool kept;
  void* nodes[kCapacity];

  // False where the node must come from the pool or go back to it.
  bool has_one() const { return count > 0; }
  bool has_room() const { return kept && count < kCapacity; }
};
extern __thread enc_node_cache cb_node_cache;
extern __thread enc_node_cache tb_node_cache;

class enc_cb final : public enc_node {
 public:
  enc_cb() = default;
  // Member by member; the decisions copy only blocks without a saved
  // reconstruction or a transform tree, so no buffer is shared.
  enc_cb(const enc_cb& other) = default;
  enc_cb& operator=(const enc_cb&) = delete;
  // A skipped block owns nothing: one test, inline.
  ~enc_cb() {
    if (split_cu_flag || transform_tree || saved_reconstruction) release();
  }

  // Copies the luma block at (x, y) and both chroma blocks at (x/2, y/2).
  void save_reconstruction(const picture& img);
  // Puts the saved samples and the block's metadata back.
  void restore_reconstruction(picture& img) const;
  // Writes the block's decisions into the picture's block metadata.
  void write_metadata(picture& img) const;

  static void* operator new(size_t size) {
    enc_node_cache& cache = cb_node_cache;
    return cache.has_one() ? cache.nodes[--cache.count] : alloc_uncached(size);
  }
  static void operator delete(void* p, size_t) {
    enc_node_cache& cache = cb_node_cache;
    if (p && cache.has_room())
      cache.nodes[cache.count++] = p;
    else
      free_uncached(p);
  }

  uint8_t split_cu_flag = 0;
  uint8_t ct_depth = 0;
  enc_cb* children[4] = {};  // owned when split; null for quarters outside the picture

  uint8_t qp = 0;
  uint8_t cu_transquant_bypass = 0;
  uint8_t pcm_flag = 0;
  int pred_mode = MODE_INTRA;
  int part_mode = 0;
  int intra_pred_mode[4] = {};
  int intra_pred_mode_chroma = 0;
  enc_pb_inter inter[4];
  uint8_t rqt_root_cbf = 0;
  enc_tb* transform_tree = nullptr;  // owned

  float distortion = 0;
  float rate = 0;
  uint8_t* saved_reconstruction = nullptr;  // owned

 private:
  // Frees the children or the transform tree, and the saved samples.
  void release();
  static void* alloc_uncached(size_t size);
  static void free_uncached(void* p);
};

class enc_tb final : public enc_node {
 public:
  enc_tb() = default;
  enc_tb(const enc_tb&) = delete;
  enc_tb& operator=(const enc_tb&) = delete;
  // Most nodes are leaves with their levels inside: one test, inline.
  ~enc_tb() {
    if (split_transform_flag | buffered_levels) release();
  }

  static void* operator new(size_t size) {
    enc_node_cache& cache = tb_node_cache;
    return cache.has_one() ? cache.nodes[--cache.count] : alloc_uncached(size);
  }
  static void operator delete(void* p, size_t) {
    enc_node_cache& cache = tb_node_cache;
    if (p && cache.has_room())
      cache.nodes[cache.count++] = p;
    else
      free_uncached(p);
  }

  enc_tb* parent = nullptr;
  uint8_t split_transform_flag = 0;
  uint8_t cbf[3] = {};
  enc_tb* children[4] = {};  // owned when split
  int16_t* coeff[3] = {};    // owned by a leaf: levels in raster order, null when not coded
  uint8_t buffered_levels = 0;  // bit cIdx set where coeff[cIdx] is a buffer, not levels_4x4

  float distortion = 0;
  float rate = 0;

  // Where the levels of a 4x4 component are kept: most leaves are that
  // small, and then need no buffer of their own.
  alignas(16) int16_t levels_4x4[3][16];

 private:
  // The children of a split node, the level buffers of a leaf.
  void release();
  static void* alloc_uncached(size_t size);
  static void free_uncached(void* p);
};

// The reconstruction of a luma block of at most 32 x 32 and of its two chroma
// blocks, kept aside while another candidate of the same block is tried:
// putting it back costs a copy, where rebuilding it costs the predictions and
// inverse transforms of every leaf.
class saved_block {
 public:
  static constexpr int kMaxLog2Size = 5;

  void save(const picture& img, int x, int y, int log2_size);
  // For a trial known to leave the chroma blocks as they are.
  void save_luma(const picture& img, int x, int y, int log2_size);
  void restore(picture& img) const;

 private:
  int x_ = 0, y_ = 0, log2_size_ = 0;
  bool with_chroma_ = true;
  alignas(16) uint8_t samples_[(3 << (2 * kMaxLog2Size)) / 2];
};

// A square block of samples; the sizes 2 to 32 without a library call per row.
void copy_square(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int size);

// The luma block at (x, y) and both chroma blocks at (x/2, y/2) of another
// picture's planes (src[c], rows src_stride[c] apart), into img at the same
// place.
void copy_block_from(picture& img, const uint8_t* const src[3], const int src_stride[3], int x, int y,
                     int log2_size);

// A component's array of size x size levels, 16-byte aligned. Inline, as it
// runs for every component of every leaf trial.
inline void alloc_tb_coefficients(enc_tb* tb, int cIdx, int size) {
  const auto bit = uint8_t(1 << cIdx);
  if (tb->buffered_levels & bit) coefficient_buffer_free(tb->coeff[cIdx]);
  if (size == 4) {
    tb->coeff[cIdx] = tb->levels_4x4[cIdx];
    tb->buffered_levels &= uint8_t(~bit);
  } else {
    tb->coeff[cIdx] = coefficient_buffer_alloc(size);
    tb->buffered_levels |= bit;
  }
}
// Component cIdx's levels (size x size) and coded flag of from, into tb.
// Inline: most copies are of the 4x4 chroma that a block's mode trials share,
// and a fixed size is copied in a few instructions.
inline void copy_tb_levels(enc_tb* tb, const enc_tb* from, int cIdx, int size) {
  if (from->coeff[cIdx]) {
    alloc_tb_coefficients(tb, cIdx, size);
    if (size == 4)
      std::memcpy(tb->coeff[cIdx], from->coeff[cIdx], sizeof(tb->levels_4x4[cIdx]));
    else
      std::memcpy(tb->coeff[cIdx], from->coeff[cIdx], sizeof(int16_t) * size_t(size * size));
  } else {
    if (tb->buffered_levels & (1 << cIdx)) coefficient_buffer_free(tb->coeff[cIdx]);
    tb->buffered_levels &= uint8_t(~(1 << cIdx));
    tb->coeff[cIdx] = nullptr;
  }
  tb->cbf[cIdx] = from->cbf[cIdx];
}

// Prediction, residual, forward transform and quantisation of component cIdx of
// a leaf at luma position (x, y); log2_size is that component's block size.
void tb_transform_component(encoder_context* ectx, enc_tb* tb, const picture& input, int x, int y,
                            int log2_size, const enc_cb* cb, int cIdx);
// The same for both chroma components, whose predictions share the work of
// gathering their reference samples.
void tb_transform_chroma(encoder_context* ectx, enc_tb* tb, const picture& input, int x, int y, int log2_size,
                         const enc_cb* cb);

}  // namespace vorlan::hevc

#endif
