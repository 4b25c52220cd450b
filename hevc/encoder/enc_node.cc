#include "hevc/encoder/enc_node.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "hevc/encoder/block_pool.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/intra_pred.h"
#include "hevc/picture.h"
#include "hevc/transform.h"

namespace vorlan::hevc {

namespace {

// Built before main by the start-up initialisers of this file, destroyed at exit.
fixed_block_pool cb_pool(sizeof(enc_cb), 200, true);
fixed_block_pool tb_pool(sizeof(enc_tb), 1000, true);

}  // namespace

__thread enc_node_cache cb_node_cache;
__thread enc_node_cache tb_node_cache;

namespace {

// The reconstructions that coding blocks keep aside while another candidate
// is tried, each with room for the largest block: a decision saves one for
// every candidate it weighs, so a thread keeps the ones it freed.
constexpr int kMaxSavedLog2Size = 6;
constexpr size_t kSavedSamplesBytes = size_t(3) << (2 * kMaxSavedLog2Size - 1);

struct saved_samples_cache {
  static constexpr int kCapacity = 32;
  int count;
  bool kept;
  uint8_t* buffers[kCapacity];
};

// Trivial, so that reaching it costs no initialisation check; the buffers go
// back to the heap when the thread ends, from the first time it keeps one.
thread_local saved_samples_cache saved_cache;

void give_back(enc_node_cache& cache, fixed_block_pool& pool) {
  while (cache.count > 0) pool.free(cache.nodes[--cache.count]);
  cache.kept = false;
}

struct release_at_thread_exit {
  ~release_at_thread_exit() {
    give_back(cb_node_cache, cb_pool);
    give_back(tb_node_cache, tb_pool);
    while (saved_cache.count > 0) delete[] saved_cache.buffers[--saved_cache.count];
    saved_cache.kept = false;
  }
};

[[gnu::noinline]] void arrange_release_at_thread_exit() {
  [[maybe_unused]] thread_local const release_at_thread_exit release;
  cb_node_cache.kept = tb_node_cache.kept = saved_cache.kept = true;
}

void* alloc_from(fixed_block_pool& pool, size_t size) {
  if (void* p = pool.alloc(size)) return p;
  throw std::bad_alloc();
}

// Where the cache is full or not yet kept; null is ignored. Out of line, so
// that the inline fast paths stay small.
[[gnu::noinline]] void free_to(enc_node_cache& cache, fixed_block_pool& pool, void* p) {
  if (!p) return;
  if (!cache.kept) arrange_release_at_thread_exit();
  if (cache.has_room())
    cache.nodes[cache.count++] = p;
  else
    pool.free(p);
}

uint8_t* alloc_saved_samples() {
  saved_samples_cache& cache = saved_cache;
  if (cache.count > 0) return cache.buffers[--cache.count];
  return new uint8_t[kSavedSamplesBytes];
}

// samples came from alloc_saved_samples (null is ignored).
void free_saved_samples(uint8_t* samples) {
  if (!samples) return;
  saved_samples_cache& cache = saved_cache;
  if (cache.count < saved_samples_cache::kCapacity) {
    if (!cache.kept) arrange_release_at_thread_exit();
    cache.buffers[cache.count++] = samples;
  } else {
    delete[] samples;
  }
}

}  // namespace

fixed_block_pool& enc_cb_pool() { return cb_pool; }
fixed_block_pool& enc_tb_pool() { return tb_pool; }

namespace {

// Rows of a width known when compiling are copied inline, without a library
// call per row.
template <int Width>
void copy_rows(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride) {
#pragma GCC unroll 8
  for (int y = 0; y < Width; y++, dst += dst_stride, src += src_stride) std::memcpy(dst, src, Width);
}

}  // namespace

void copy_square(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int size) {
  switch (size) {
    case 2:
      return copy_rows<2>(dst, dst_stride, src, src_stride);
    case 4:
      return copy_rows<4>(dst, dst_stride, src, src_stride);
    case 8:
      return copy_rows<8>(dst, dst_stride, src, src_stride);
    case 16:
      return copy_rows<16>(dst, dst_stride, src, src_stride);
    case 32:
      return copy_rows<32>(dst, dst_stride, src, src_stride);
    default:
      util_copy_block(dst, int(dst_stride), src, int(src_stride), size, size);
  }
}

namespace {

// The luma block of Size at (x, y) and both chroma blocks at (x/2, y/2), to
// or from a buffer that holds them one after the other: every row copy
// inline, behind one dispatch on the size instead of one per plane.
template <int Size, bool ToBuffer>
void copy_block_planes(std::conditional_t<ToBuffer, uint8_t*, const uint8_t*> buffer, const picture& img, int x,
                       int y) {
  constexpr int chroma = Size / 2;
  auto copy = [&buffer](auto rows, uint8_t* samples, ptrdiff_t stride) {
    constexpr int width = decltype(rows)::value;
    if constexpr (ToBuffer)
      copy_rows<width>(buffer, width, samples, stride);
    else
      copy_rows<width>(samples, stride, buffer, width);
    buffer += width * width;
  };
  copy(std::integral_constant<int, Size>(), img.planes[0] + size_t(y) * img.luma_stride + x, img.luma_stride);
  for (int c = 1; c <= 2; c++)
    copy(std::integral_constant<int, chroma>(), img.planes[c] + size_t(y / 2) * img.chroma_stride + x / 2,
         img.chroma_stride);
}

// The luma block at (x, y) and both chroma blocks at (x/2, y/2), to or from a
// buffer that holds them one after the other.
template <bool ToBuffer>
void copy_block(std::conditional_t<ToBuffer, uint8_t*, const uint8_t*> buffer, const picture& img, int x, int y,
                int log2_size) {
  switch (log2_size) {
    case 3:
      return copy_block_planes<8, ToBuffer>(buffer, img, x, y);
    case 4:
      return copy_block_planes<16, ToBuffer>(buffer, img, x, y);
    case 5:
      return copy_block_planes<32, ToBuffer>(buffer, img, x, y);
    default:
      break;
  }
  for (int c = 0; c < 3; c++) {
    const int size = c ? 1 << (log2_size - 1) : 1 << log2_size;
    const int stride = img.get_stride(c);
    uint8_t* const samples = img.planes[c] + size_t(c ? y / 2 : y) * stride + (c ? x / 2 : x);
    if constexpr (ToBuffer)
      copy_square(buffer, size, samples, stride, size);
    else
      copy_square(samples, stride, buffer, size, size);
    buffer += size * size;
  }
}

void copy_out_block(uint8_t* out, const picture& img, int x, int y, int log2_size) {
  copy_block<true>(out, img, x, y, log2_size);
}

void copy_in_block(picture& img, const uint8_t* in, int x, int y, int log2_size) {
  copy_block<false>(in, img, x, y, log2_size);
}

// Every row copy inline, as in copy_block_planes.
template <int Size>
void copy_planes_from(picture& img, const uint8_t* const src[3], const int src_stride[3], int x, int y) {
  copy_rows<Size>(img.planes[0] + size_t(y) * img.luma_stride + x, img.luma_stride,
                  src[0] + size_t(y) * src_stride[0] + x, src_stride[0]);
  for (int c = 1; c <= 2; c++)
    copy_rows<Size / 2>(img.planes[c] + size_t(y / 2) * img.chroma_stride + x / 2, img.chroma_stride,
                        src[c] + size_t(y / 2) * src_stride[c] + x / 2, src_stride[c]);
}

}  // namespace

void copy_block_from(picture& img, const uint8_t* const src[3], const int src_stride[3], int x, int y,
                     int log2_size) {
  switch (log2_size) {
    case 3:
      return copy_planes_from<8>(img, src, src_stride, x, y);
    case 4:
      return copy_planes_from<16>(img, src, src_stride, x, y);
    case 5:
      return copy_planes_from<32>(img, src, src_stride, x, y);
    default:
      break;
  }
  for (int c = 0; c < 3; c++) {
    const int shift = c ? 1 : 0, px = x >> shift, py = y >> shift;
    copy_square(img.planes[c] + size_t(py) * img.get_stride(c) + px, img.get_stride(c),
                src[c] + size_t(py) * src_stride[c] + px, src_stride[c], (1 << log2_size) >> shift);
  }
}

void saved_block::save(const picture& img, int x, int y, int log2_size) {
  x_ = x;
  y_ = y;
  log2_size_ = log2_size;
  with_chroma_ = true;
  copy_out_block(samples_, img, x, y, log2_size);
}

void saved_block::save_luma(const picture& img, int x, int y, int log2_size) {
  x_ = x;
  y_ = y;
  log2_size_ = log2_size;
  with_chroma_ = false;
  const int size = 1 << log2_size;
  copy_square(samples_, size, img.planes[0] + size_t(y) * img.luma_stride + x, img.luma_stride, size);
}

void saved_block::restore(picture& img) const {
  if (with_chroma_) return copy_in_block(img, samples_, x_, y_, log2_size_);
  const int size = 1 << log2_size_;
  copy_square(img.planes[0] + size_t(y_) * img.luma_stride + x_, img.luma_stride, samples_, size, size);
}

// Both node classes are final: every node has its pool's element size.
void* enc_cb::alloc_uncached(size_t size) { return alloc_from(cb_pool, size); }
void enc_cb::free_uncached(void* p) { free_to(cb_node_cache, cb_pool, p); }
void* enc_tb::alloc_uncached(size_t size) { return alloc_from(tb_pool, size); }
void enc_tb::free_uncached(void* p) { free_to(tb_node_cache, tb_pool, p); }

void enc_cb::release() {
  if (split_cu_flag) {
    for (enc_cb* child : children) delete child;
  } else {
    delete transform_tree;
  }
  free_saved_samples(saved_reconstruction);
}

void enc_cb::save_reconstruction(const picture& img) {
  // "max-cb-size" keeps every coding block within 64x64; a larger one would
  // overrun the buffer.
  if (log2_size > kMaxSavedLog2Size) throw std::length_error("coding block above 64x64");
  if (!saved_reconstruction) saved_reconstruction = alloc_saved_samples();
  copy_out_block(saved_reconstruction, img, x, y, log2_size);
}

void enc_cb::restore_reconstruction(picture& img) const {
  copy_in_block(img, saved_reconstruction, x, y, log2_size);
  write_metadata(img);
}

void enc_cb::write_metadata(picture& img) const {
  if (split_cu_flag) {
    for (const enc_cb* child : children)
      if (child) child->write_metadata(img);
    return;
  }
  const int size = 1 << log2_size;
  img.set_coding_block(x, y, log2_size, ct_depth, part_mode, qp, pred_mode, pcm_flag, cu_transquant_bypass);
  if (pred_mode != MODE_INTRA) {
    img.set_block_motion(x, y, log2_size, inter[0].motion);
  } else if (part_mode == PART_NxN) {
    const int half = size >> 1;
    for (int i = 0; i < 4; i++)
      img.set_intra_pred_mode(x + (i & 1) * half, y + (i >> 1) * half, log2_size - 1, intra_pred_mode[i]);
  } else {
    img.set_intra_pred_mode(x, y, log2_size, intra_pred_mode[0]);
  }
}

void enc_tb::release() {
  if (split_transform_flag) {
    for (enc_tb* child : children) delete child;
    return;
  }
  // Nothing is reset: the node is gone.
  if (buffered_levels & 1) coefficient_buffer_free(coeff[0]);
  if (buffered_levels & 2) coefficient_buffer_free(coeff[1]);
  if (buffered_levels & 4) coefficient_buffer_free(coeff[2]);
}

namespace {

// Residual, forward transform and quantisation of component cIdx of a leaf
// whose prediction is in the picture; (px, py) in that component's samples,
// qp the component's. Inline in both callers: a call per component costs more
// than the code twice.
[[gnu::always_inline]] inline void transform_predicted_component(encoder_context* ectx, enc_tb* tb,
                                                                 const picture& input, int px, int py, int log2_size,
                                                                 int qp, int cIdx) {
  const picture& img = *ectx->img;
  const int in_stride = input.get_stride(cIdx), pred_stride = img.get_stride(cIdx);
  const uint8_t* in = input.planes[cIdx] + size_t(py) * in_stride + px;
  const uint8_t* pred = img.planes[cIdx] + size_t(py) * pred_stride + px;
  alloc_tb_coefficients(tb, cIdx, 1 << log2_size);
  const int trType = cIdx == 0 && log2_size == 2 ? 1 : 0;
  tb->cbf[cIdx] = transform_quant_residual_block(ectx->dsp, tb->coeff[cIdx], log2_size, trType, in, in_stride, pred,
                                                 pred_stride, qp, true);
}

// Luma, every trial's first step, at a size known when compiling: the
// component index, the block size, the transform type, the kernel and the
// level buffer fold, and a prediction from the hint is copied inline.
template <int Log2Size>
void tb_transform_luma(encoder_context* ectx, enc_tb* tb, const picture& input, int x, int y, int qp) {
  constexpr int N = 1 << Log2Size;
  picture& img = *ectx->img;
  const int mode = img.intra_pred_mode_at(x, y);
  intra_prediction_hint& hint = ectx->luma_prediction;
  if (hint.matches(x, y, Log2Size, mode)) {
    copy_rows<N>(img.planes[0] + size_t(y) * img.luma_stride + x, img.luma_stride, hint.samples, N);
    // Used once, so that a prediction can never outlive the samples it was made from.
    hint.armed = false;
  } else {
    intra_predict_block(ectx->dsp, img, x, y, mode, N, 0);
  }
  transform_predicted_component(ectx, tb, input, x, y, Log2Size, qp, 0);
}

}  // namespace

void tb_transform_component(encoder_context* ectx, enc_tb* tb, const picture& input, int x, int y,
                            int log2_size, const enc_cb* cb, int cIdx) {
  if (cIdx) {
    const int N = 1 << log2_size;
    intra_predict_block(ectx->dsp, *ectx->img, x / 2, y / 2, cb->intra_pred_mode_chroma, N, cIdx);
    transform_predicted_component(ectx, tb, input, x / 2, y / 2, log2_size, chroma_qp_mapping(cb->qp), cIdx);
    return;
  }
  switch (log2_size) {
    case 2:
      return tb_transform_luma<2>(ectx, tb, input, x, y, cb->qp);
    case 3:
      return tb_transform_luma<3>(ectx, tb, input, x, y, cb->qp);
    case 4:
      return tb_transform_luma<4>(ectx, tb, input, x, y, cb->qp);
    default:
      return tb_transform_luma<5>(ectx, tb, input, x, y, cb->qp);
  }
}

void tb_transform_chroma(encoder_context* ectx, enc_tb* tb, const picture& input, int x, int y, int log2_size,
                         const enc_cb* cb) {
  const int px = x / 2, py = y / 2;
  intra_predict_chroma_blocks(ectx->dsp, *ectx->img, px, py, cb->intra_pred_mode_chroma, 1 << log2_size);
  const int qp = chroma_qp_mapping(cb->qp);
  if (log2_size == 2) {
    // The most frequent size: both planes in one kernel call.
    const picture& img = *ectx->img;
    const size_t in_offset = size_t(py) * input.chroma_stride + px, pred_offset = size_t(py) * img.chroma_stride + px;
    alloc_tb_coefficients(tb, 1, 4);
    alloc_tb_coefficients(tb, 2, 4);
    const chroma_pair_blocks blocks = {{input.planes[1] + in_offset, input.planes[2] + in_offset},
                                       {img.planes[1] + pred_offset, img.planes[2] + pred_offset},
                                       {tb->coeff[1], tb->coeff[2]},
                                       input.chroma_stride,
                                       img.chroma_stride};
    const int coded = transform_quant_residual_pair4(ectx->dsp, blocks, qp, true);
    tb->cbf[1] = uint8_t(coded & 1);
    tb->cbf[2] = uint8_t(coded >> 1);
    return;
  }
  // Written out, so that each component's index folds.
  transform_predicted_component(ectx, tb, input, px, py, log2_size, qp, 1);
  transform_predicted_component(ectx, tb, input, px, py, log2_size, qp, 2);
}

}  // namespace vorlan::hevc
