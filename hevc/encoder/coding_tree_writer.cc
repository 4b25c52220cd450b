#include "hevc/encoder/coding_tree_writer.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/encoder/residual_writer_tables.h"
#include "hevc/intra_pred.h"
#include "hevc/picture.h"
#include "hevc/scan.h"
#include "hevc/transform.h"

namespace vorlan::hevc {

namespace {

// picture::neighbour_available for the left and the upper neighbour of a
// block inside the picture, with its common case inline: only the picture's
// left or top edge cuts them off when the picture is one slice of one tile.
bool left_available(const picture& img, int x0, int y0) {
  return x0 > 0 && (img.single_slice_and_tile || img.neighbour_available(x0, y0, x0 - 1, y0));
}

bool up_available(const picture& img, int x0, int y0) {
  return y0 > 0 && (img.single_slice_and_tile || img.neighbour_available(x0, y0, x0, y0 - 1));
}

// The coding blocks left of and above a block, null where unavailable: the
// skip flag's context and the first prediction block's MPM candidates both
// read them.
struct cb_neighbours {
  const cb_info* left;
  const cb_info* up;
};

[[gnu::always_inline]] inline cb_neighbours neighbours_of(const picture& img, int x0, int y0) {
  return {left_available(img, x0, y0) ? &img.cb_at(x0 - 1, y0) : nullptr,
          up_available(img, x0, y0) ? &img.cb_at(x0, y0 - 1) : nullptr};
}

[[gnu::always_inline]] inline int skip_flag_context(const cb_neighbours& n) {
  return (n.left && n.left->pred_mode() == MODE_SKIP) + (n.up && n.up->pred_mode() == MODE_SKIP);
}

// intra_derive_mpm_candidates for the prediction block at a CB's corner
// (x0, y0), from the neighbours at hand.
[[gnu::always_inline]] inline void corner_mpm_candidates(int candModeList[3], const picture& img,
                                                         const cb_neighbours& n, int y0, int map_index) {
  const int candA =
      n.left && intra_mpm_neighbour_usable(*n.left) ? img.intra_mode[size_t(map_index) - 1] : INTRA_DC;
  // The row above the current CTB is not kept for mode prediction.
  const bool up_in_ctb = (y0 & ((1 << img.layout.CtbLog2SizeY) - 1)) != 0;
  const int candB = n.up && up_in_ctb && intra_mpm_neighbour_usable(*n.up)
                        ? img.intra_mode[size_t(map_index) - size_t(img.intra_mode.width_in_units())]
                        : INTRA_DC;
  intra_mpm_candidate_list(candModeList, candA, candB);
}

// intra_mpm_index_or_rem with the candidates inline. The estimator prices a
// rem's five bypass bins the same whatever its value, so it gets ~0.
template <typename Out>
[[gnu::always_inline]] inline int mpm_index_or_rem(int mode, int candModeList[3]) {
  if (mode == candModeList[0]) return 0;
  if (mode == candModeList[1]) return 1;
  if (mode == candModeList[2]) return 2;
  if constexpr (std::is_same_v<Out, CABAC_encoder_estim>)
    return ~0;
  else
    return intra_mpm_index_or_rem(mode, candModeList);
}

bool inside_picture(const encoder_context* ectx, int x, int y, int size) {
  return x + size <= ectx->sps.pic_width_in_luma_samples && y + size <= ectx->sps.pic_height_in_luma_samples;
}

// The binarisation of last_sig_coeff_x/y (9.3.3.1): the group of a position
// and the first position of each group.
int last_position_prefix(int v) {
  static const uint8_t kGroup[32] = {0, 1, 2, 3, 4, 4, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7,
                                     8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9};
  return kGroup[v];
}

int last_position_group_start(int prefix) {
  static const uint8_t kStart[10] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24};
  return kStart[prefix];
}

// Calls residual(x0, y0, log2TrafoSize, cIdx) for each coded component of a
// leaf, in the order the leaf codes them.
template <typename Residual>
[[gnu::always_inline]] inline void for_each_coded_residual(const enc_tb* tb, const tb_position& pos,
                                                           Residual&& residual) {
  const int log2TrafoSize = pos.log2TrafoSize;
  if (tb->cbf[0]) residual(pos.x0, pos.y0, log2TrafoSize, 0);
  if (log2TrafoSize > 2) {
    for (int c = 1; c <= 2; c++)
      if (tb->cbf[c]) residual(pos.x0, pos.y0, log2TrafoSize - 1, c);
  } else if (pos.blkIdx == 3) {
    for (int c = 1; c <= 2; c++)
      if (tb->cbf[c]) residual(pos.xBase, pos.yBase, 2, c);
  }
}

// The residuals of a leaf with any, each to write_residual_coding, which picks
// its own form of the writer; an estimator's cost there adds to the caller's.
[[gnu::always_inline]] inline void write_transform_unit(encoder_context* ectx, const enc_tb* tb, const enc_cb* cb,
                                                        const tb_position& pos) {
  for_each_coded_residual(tb, pos, [&](int x0, int y0, int log2TrafoSize, int cIdx) {
    write_residual_coding(ectx, tb, cb, x0, y0, log2TrafoSize, cIdx);
  });
}

// Adds the cost of component cIdx's residual_coding to ectx's writer, which
// is an estimator.
[[gnu::always_inline]] inline void price_residual_coding(encoder_context* ectx, const enc_tb* tb, const enc_cb* cb,
                                                         int x0, int y0, int log2TrafoSize, int cIdx);

// The coding-tree syntax, templated on the writer as the residual writer is:
// the search prices it on the estimator and the final pass writes it on the
// bit writer, each bin without a virtual call.
template <typename Out>
class tree_syntax {
 public:
  tree_syntax(encoder_context* ectx, Out& out) : ectx_(ectx), out_(out), models_(ectx->ctx_model->model) {}

  void coding_quadtree(const enc_cb* node, int x0, int y0, int log2CbSize, int cqtDepth, bool recurse);
  void split_cu_flag(int x0, int y0, int cqtDepth, int value);
  void coding_unit(const enc_cb* cb, int x0, int y0, int log2CbSize, bool with_transform_tree);
  void cu_skip_flag(int x0, int y0, int value);
  void merge_idx(int merge_idx);
  // Inline in its callers; a split node's children go through transform_subtree.
  [[gnu::always_inline]] inline void transform_tree(const enc_tb* tb, const enc_cb* cb, const tb_position& pos,
                                                    bool recurse);
  // The prediction flags and the MPM indices or rems of the CB's kBlocks luma prediction blocks.
  template <int kBlocks>
  [[gnu::always_inline]] inline void luma_modes(const enc_cb* cb, int x0, int y0, int log2CbSize,
                                                const cb_neighbours& neighbours);
  // The split and cbf flags of one node, which come before its residuals and its children.
  [[gnu::always_inline]] inline void transform_tree_flags(const enc_tb* tb, const enc_cb* cb, const tb_position& pos);

 private:
  [[gnu::noinline]] void transform_subtree(const enc_tb* tb, const enc_cb* cb, const tb_position& pos) {
    transform_tree(tb, cb, pos, true);
  }
  void bin(int ctxIdx, int bin) { out_.encode_bin(models_[ctxIdx], bin); }

  encoder_context* const ectx_;
  Out& out_;
  context_model* const models_;
};

// Runs write on the encoder's current writer as its own type.
template <typename Write>
[[gnu::always_inline]] inline void with_current_writer(encoder_context* ectx, Write write) {
  CABAC_encoder& out = *ectx->cabac_encoder;
  if (out.kind == CABAC_encoder::writer_kind::estimator)
    write(tree_syntax<CABAC_encoder_estim>(ectx, static_cast<CABAC_encoder_estim&>(out)));
  else if (out.kind == CABAC_encoder::writer_kind::bit_writer)
    write(tree_syntax<CABAC_encoder_bitwriter>(ectx, static_cast<CABAC_encoder_bitwriter&>(out)));
  else
    write(tree_syntax<CABAC_encoder>(ectx, out));
}

template <typename Out>
void tree_syntax<Out>::coding_quadtree(const enc_cb* node, int x0, int y0, int log2CbSize, int cqtDepth,
                                       bool recurse) {
  const seq_parameter_set& sps = ectx_->sps;
  const int size = 1 << log2CbSize;
  int split;
  if (inside_picture(ectx_, x0, y0, size) && log2CbSize > sps.MinCbLog2SizeY) {
    split = node->split_cu_flag;
    split_cu_flag(x0, y0, cqtDepth, split);
  } else {
    split = log2CbSize > sps.MinCbLog2SizeY;
  }
  if (!split) {
    coding_unit(node, x0, y0, log2CbSize, true);
    return;
  }
  if (!recurse) return;
  const int x1 = x0 + size / 2, y1 = y0 + size / 2;
  const int w = sps.pic_width_in_luma_samples, h = sps.pic_height_in_luma_samples;
  coding_quadtree(node->children[0], x0, y0, log2CbSize - 1, cqtDepth + 1, true);
  if (x1 < w) coding_quadtree(node->children[1], x1, y0, log2CbSize - 1, cqtDepth + 1, true);
  if (y1 < h) coding_quadtree(node->children[2], x0, y1, log2CbSize - 1, cqtDepth + 1, true);
  if (x1 < w && y1 < h) coding_quadtree(node->children[3], x1, y1, log2CbSize - 1, cqtDepth + 1, true);
}

template <typename Out>
void tree_syntax<Out>::split_cu_flag(int x0, int y0, int cqtDepth, int value) {
  const picture& img = *ectx_->img;
  const int condL = left_available(img, x0, y0) && img.cb_at(x0 - 1, y0).ct_depth() > cqtDepth;
  const int condA = up_available(img, x0, y0) && img.cb_at(x0, y0 - 1).ct_depth() > cqtDepth;
  bin(CONTEXT_MODEL_SPLIT_CU_FLAG + condL + condA, value);
}

template <typename Out>
void tree_syntax<Out>::cu_skip_flag(int x0, int y0, int value) {
  bin(CONTEXT_MODEL_CU_SKIP_FLAG + skip_flag_context(neighbours_of(*ectx_->img, x0, y0)), value);
}

template <typename Out>
void tree_syntax<Out>::merge_idx(int merge_idx) {
  const int MaxNumMergeCand = ectx_->shdr->MaxNumMergeCand;
  if (MaxNumMergeCand <= 1) return;
  bin(CONTEXT_MODEL_MERGE_IDX, merge_idx > 0);
  for (int i = 1; i < MaxNumMergeCand - 1 && merge_idx >= i; i++) out_.encode_bypass(merge_idx > i);
}

template <typename Out>
void tree_syntax<Out>::coding_unit(const enc_cb* cb, int x0, int y0, int log2CbSize, bool with_transform_tree) {
  const seq_parameter_set& sps = ectx_->sps;
  const picture& img = *ectx_->img;
  const bool intra_slice = ectx_->shdr->is_intra();

  const cb_neighbours neighbours = neighbours_of(img, x0, y0);
  if (!intra_slice) bin(CONTEXT_MODEL_CU_SKIP_FLAG + skip_flag_context(neighbours), cb->pred_mode == MODE_SKIP);
  if (cb->pred_mode == MODE_SKIP) {
    merge_idx(cb->inter[0].merge_idx);
    return;
  }
  if (!intra_slice) bin(CONTEXT_MODEL_PRED_MODE_FLAG, 1);
  if (log2CbSize == sps.MinCbLog2SizeY) bin(CONTEXT_MODEL_PART_MODE, cb->part_mode == PART_2Nx2N);

  if (cb->part_mode == PART_NxN)
    luma_modes<4>(cb, x0, y0, log2CbSize, neighbours);
  else
    luma_modes<1>(cb, x0, y0, log2CbSize, neighbours);

  if (cb->intra_pred_mode_chroma == cb->intra_pred_mode[0]) {
    bin(CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE, 0);
  } else {
    bin(CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE, 1);
    // The inverse of Table 8-2: mode 34 stands for the luma mode it replaces.
    const int m = cb->intra_pred_mode_chroma == 34 ? cb->intra_pred_mode[0] : cb->intra_pred_mode_chroma;
    out_.encode_fl_bypass(m == 0 ? 0 : m == 26 ? 1 : m == 10 ? 2 : 3, 2);
  }

  if (with_transform_tree) {
    const int IntraSplitFlag = cb->part_mode == PART_NxN;
    const int MaxTrafoDepth = sps.max_transform_hierarchy_depth_intra + IntraSplitFlag;
    const tb_position root = {x0, y0, x0, y0, log2CbSize, 0, 0, MaxTrafoDepth, IntraSplitFlag};
    transform_tree(cb->transform_tree, cb, root, true);
  }
}

template <typename Out>
template <int kBlocks>
inline void tree_syntax<Out>::luma_modes(const enc_cb* cb, int x0, int y0, int log2CbSize,
                                         const cb_neighbours& neighbours) {
  const picture& img = *ectx_->img;
  const int pb_offset = (1 << log2CbSize) / 2;
  const int map_log2 = img.intra_mode.log2_unit_size();
  int mpm_idx_or_rem[kBlocks];
  for (int i = 0; i < kBlocks; i++) {
    const int x = x0 + (i & 1) * pb_offset, y = y0 + (i >> 1) * pb_offset;
    const int map_index = (y >> map_log2) * img.intra_mode.width_in_units() + (x >> map_log2);
    int candModeList[3];
    if (i == 0)
      corner_mpm_candidates(candModeList, img, neighbours, y0, map_index);
    else
      intra_derive_mpm_candidates(candModeList, x, y, map_index, neighbours.left || x > x0,
                                  neighbours.up || y > y0, img);
    mpm_idx_or_rem[i] = mpm_index_or_rem<Out>(cb->intra_pred_mode[i], candModeList);
    bin(CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG, mpm_idx_or_rem[i] >= 0);
  }
  for (int i = 0; i < kBlocks; i++) {
    if (mpm_idx_or_rem[i] >= 0)
      out_.encode_tu_bypass(mpm_idx_or_rem[i], 2);
    else
      out_.encode_fl_bypass(~mpm_idx_or_rem[i], 5);
  }
}

template <typename Out>
inline void tree_syntax<Out>::transform_tree_flags(const enc_tb* tb, const enc_cb* cb, const tb_position& pos) {
  const seq_parameter_set& sps = ectx_->sps;
  const int log2TrafoSize = pos.log2TrafoSize, trafoDepth = pos.trafoDepth;
  if (log2TrafoSize <= sps.Log2MaxTrafoSize && log2TrafoSize > sps.Log2MinTrafoSize &&
      trafoDepth < pos.MaxTrafoDepth && !(pos.IntraSplitFlag && trafoDepth == 0))
    bin(CONTEXT_MODEL_SPLIT_TRANSFORM_FLAG + 5 - log2TrafoSize, tb->split_transform_flag);

  if (log2TrafoSize > 2) {
    const enc_tb* parent = tb->parent;
    for (int c = 1; c <= 2; c++)
      if (trafoDepth == 0 || parent->cbf[c]) bin(CONTEXT_MODEL_CBF_CHROMA + trafoDepth, tb->cbf[c]);
  }
  if (!tb->split_transform_flag && (cb->pred_mode == MODE_INTRA || trafoDepth != 0 || tb->cbf[1] || tb->cbf[2]))
    bin(CONTEXT_MODEL_CBF_LUMA + (trafoDepth == 0 ? 1 : 0), tb->cbf[0]);
}

template <typename Out>
inline void tree_syntax<Out>::transform_tree(const enc_tb* tb, const enc_cb* cb, const tb_position& pos,
                                             bool recurse) {
  transform_tree_flags(tb, cb, pos);
  if (tb->split_transform_flag) {
    if (!recurse) return;
    for (int i = 0; i < 4; i++) transform_subtree(tb->children[i], cb, pos.child(i));
    return;
  }
  if (tb->cbf[0] | tb->cbf[1] | tb->cbf[2]) write_transform_unit(ectx_, tb, cb, pos);
}

// The node the search prices most, a leaf on the estimator, in a function of
// its own: inline with the rest of the tree it would take that one's larger
// frame.
[[gnu::noinline]] void price_transform_leaf(encoder_context* ectx, CABAC_encoder_estim& out, const enc_tb* tb,
                                            const enc_cb* cb, const tb_position& pos) {
  tree_syntax<CABAC_encoder_estim>(ectx, out).transform_tree_flags(tb, cb, pos);
  if (!(tb->cbf[0] | tb->cbf[1] | tb->cbf[2])) return;
  // The writer is known here: straight to the estimator's pricing.
  for_each_coded_residual(tb, pos, [&](int x0, int y0, int log2TrafoSize, int cIdx) {
    price_residual_coding(ectx, tb, cb, x0, y0, log2TrafoSize, cIdx);
  });
}

[[gnu::noinline]] void write_transform_tree_on_current(encoder_context* ectx, const enc_tb* tb, const enc_cb* cb,
                                                       const tb_position& pos, bool recurse) {
  with_current_writer(ectx, [&](auto syntax) { syntax.transform_tree(tb, cb, pos, recurse); });
}

}  // namespace

void write_ctb(encoder_context* ectx, const enc_cb* tree, int ctb_x, int ctb_y) {
  const int log2 = ectx->sps.CtbLog2SizeY;
  write_coding_quadtree(ectx, tree, ctb_x << log2, ctb_y << log2, log2, 0, true);
}

void write_coding_quadtree(encoder_context* ectx, const enc_cb* node, int x0, int y0, int log2CbSize,
                           int cqtDepth, bool recurse) {
  with_current_writer(ectx, [&](auto syntax) { syntax.coding_quadtree(node, x0, y0, log2CbSize, cqtDepth, recurse); });
}

void write_split_cu_flag(encoder_context* ectx, int x0, int y0, int cqtDepth, int value) {
  with_current_writer(ectx, [&](auto syntax) { syntax.split_cu_flag(x0, y0, cqtDepth, value); });
}

void write_cu_skip_flag(encoder_context* ectx, int x0, int y0, int value) {
  with_current_writer(ectx, [&](auto syntax) { syntax.cu_skip_flag(x0, y0, value); });
}

void write_merge_idx(encoder_context* ectx, int merge_idx) {
  with_current_writer(ectx, [&](auto syntax) { syntax.merge_idx(merge_idx); });
}

void write_coding_unit(encoder_context* ectx, const enc_cb* cb, int x0, int y0, int log2CbSize,
                       bool with_transform_tree) {
  with_current_writer(ectx, [&](auto syntax) { syntax.coding_unit(cb, x0, y0, log2CbSize, with_transform_tree); });
}

void write_transform_tree(encoder_context* ectx, const enc_tb* tb, const enc_cb* cb, const tb_position& pos,
                          bool recurse) {
  CABAC_encoder& out = *ectx->cabac_encoder;
  if (out.kind == CABAC_encoder::writer_kind::estimator && !tb->split_transform_flag)
    price_transform_leaf(ectx, static_cast<CABAC_encoder_estim&>(out), tb, cb, pos);
  else
    write_transform_tree_on_current(ectx, tb, cb, pos, recurse);
}

namespace {

// The residual writer's helpers, templated on the writer so that the final
// estimator and bit writer code their bins without a virtual call each; inline,
// so that the estimator's cost can stay in a register.
template <typename Out>
[[gnu::always_inline]] inline void write_last_sig_coeff_prefix_to(Out& out, context_model* models, int log2TrafoSize,
                                                                  int cIdx, int prefix, int context_base) {
  // prefix ones, then a zero below cMax.
  const uint8_t* const ctxInc = residual_writer_lookups.last_prefix_ctx[log2TrafoSize - 2][cIdx != 0];
  context_model* const prefix_models = models + context_base;
  for (int binIdx = 0; binIdx < prefix; binIdx++) out.encode_bin(prefix_models[ctxInc[binIdx]], 1);
  if (prefix < (log2TrafoSize << 1) - 1) out.encode_bin(prefix_models[ctxInc[prefix]], 0);
}

// The bins of last_sig_coeff_x/y_prefix of a block above 4x4 as a run per
// context, each context's bins as (1 << len) | bins, the first in bit 0: the
// contexts follow each other from first_context, each for 1 << ctxShift bins.
// contexts is 0 where a context would take more bins than one table step
// holds (chroma 32x32, which 4:2:0 never codes).
struct last_prefix_runs {
  uint8_t first_context;
  uint8_t contexts;
  std::array<std::array<uint8_t, 5>, 10> run;  // [prefix][context - first_context]
};

constexpr last_prefix_runs make_last_prefix_runs(int log2TrafoSize, bool chroma) {
  last_prefix_runs r{};
  const int ctxShift = chroma ? log2TrafoSize - 2 : (log2TrafoSize + 1) >> 2;
  const int cMax = (log2TrafoSize << 1) - 1;
  r.first_context = uint8_t(chroma ? 15 : 3 * (log2TrafoSize - 2) + ((log2TrafoSize - 1) >> 2));
  r.contexts = ctxShift > 2 ? 0 : uint8_t(((cMax - 1) >> ctxShift) + 1);
  for (int prefix = 0; prefix <= cMax; prefix++) {
    int len[5] = {}, bins[5] = {};
    for (int binIdx = 0; binIdx < std::min(prefix + 1, cMax) && r.contexts; binIdx++) {
      const int ctx = binIdx >> ctxShift;
      bins[ctx] |= int(binIdx < prefix) << len[ctx]++;
    }
    for (int ctx = 0; ctx < 5; ctx++) r.run[prefix][ctx] = uint8_t(1 << len[ctx] | bins[ctx]);
  }
  return r;
}

// [log2TrafoSize - 3][chroma]
constexpr last_prefix_runs kLastPrefixRuns[3][2] = {
    {make_last_prefix_runs(3, false), make_last_prefix_runs(3, true)},
    {make_last_prefix_runs(4, false), make_last_prefix_runs(4, true)},
    {make_last_prefix_runs(5, false), make_last_prefix_runs(5, true)},
};
static_assert(kLastPrefixRuns[0][0].contexts == 3 && kLastPrefixRuns[0][1].contexts == 3);

// The estimator's prefix of a block above 4x4, a run per context: the
// contexts evolve apart, so that this costs what the bins in their order cost.
[[gnu::always_inline]] inline void write_last_sig_coeff_prefix_runs(CABAC_encoder_estim& out,
                                                                    context_model* prefix_models,
                                                                    const std::array<uint8_t, 5>& runs,
                                                                    int contexts) {
  for (int ctx = 0; ctx < contexts; ctx++) out.encode_bin_run_of(prefix_models[ctx], runs[ctx]);
}

// As bsr computes it: 31 - clz would cost two more instructions.
int floor_log2(unsigned value) { return __builtin_clz(value) ^ 31; }

// The prefix and suffix of 9.3.3.11 as whole fixed-length runs of bypass bins,
// so that the estimator counts them and the bit writer codes them in batches.
template <typename Out>
[[gnu::always_inline]] inline void write_coeff_abs_level_remaining_to(Out& out, int cRiceParam, int value) {
  if (value < (4 << cRiceParam)) {
    // prefix ones and a zero, then the cRiceParam low bits.
    const int prefix = value >> cRiceParam;
    out.encode_fl_bypass((((2 << prefix) - 2) << cRiceParam) | (value & ((1 << cRiceParam) - 1)),
                         prefix + 1 + cRiceParam);
    return;
  }
  // Four ones, then the EGk code of the rest with k = cRiceParam + 1 (9.3.3.3):
  // ones ones for the groups of 2^k, 2^(k+1), ... that it passes, a zero, and
  // k + ones bits of what is left.
  const unsigned rest = unsigned(value - (4 << cRiceParam));
  const int k = cRiceParam + 1;
  const int ones = floor_log2((rest >> k) + 1);
  out.encode_fl_bypass((1 << (5 + ones)) - 2, 5 + ones);
  out.encode_fl_bypass(int(rest - (((1u << ones) - 1) << k)), k + ones);
}

// The base of level k is 1 plus the flags a level of that index may have had:
// greater1 for the first eight, greater2 for the first greater one. A level
// that reaches its base is followed by the rest.
int base_level(int k, int firstGreater1Idx) { return k < 8 ? 2 + (k == firstGreater1Idx) : 1; }

template <typename Out>
void write_remaining_levels_to(Out& out, const uint16_t* abs_level, int count, int firstGreater1Idx) {
  int cRiceParam = 0;
  for (int k = 0; k < count; k++) {
    const int baseLevel = base_level(k, firstGreater1Idx);
    if (abs_level[k] < baseLevel) continue;
    write_coeff_abs_level_remaining_to(out, cRiceParam, abs_level[k] - baseLevel);
    if (abs_level[k] > 3 * (1 << cRiceParam)) cRiceParam = std::min(cRiceParam + 1, 4);
  }
}

// The estimator's, which needs only how many bypass bins each level takes:
// the levels before the first greater one are 1 and have none, and the
// levels from the ninth on have base 1, which each reaches. Inline, as a call
// per coded sub-block costs more than the loop.
[[gnu::always_inline]] inline void write_remaining_levels_to(CABAC_encoder_estim& out, const uint16_t* abs_level,
                                                             int count, int firstGreater1Idx) {
  int cRiceParam = 0;
  unsigned bins = 0;
  auto price = [&](int level, int baseLevel) {
    const int value = level - baseLevel;
    if (value < (4 << cRiceParam)) {
      bins += unsigned((value >> cRiceParam) + 1 + cRiceParam);
    } else {
      // As write_coeff_abs_level_remaining_to: 5 + ones prefix and k + ones suffix bins.
      const int k = cRiceParam + 1;
      bins += unsigned(5 + k + 2 * floor_log2((unsigned(value - (4 << cRiceParam)) >> k) + 1));
    }
    if (level > 3 * (1 << cRiceParam)) cRiceParam = std::min(cRiceParam + 1, 4);
  };
  int k = firstGreater1Idx;
  const int flagged = std::min(count, 8);
  if (k < flagged && abs_level[k] >= 3) price(abs_level[k], 3);
  if (k < flagged) k++;
  for (; k < flagged; k++)
    if (abs_level[k] >= 2) price(abs_level[k], 2);
  for (; k < count; k++) price(abs_level[k], 1);
  out.encode_fl_bypass(0, int(bins));
}

}  // namespace

void write_last_sig_coeff_prefix(encoder_context* ectx, int log2TrafoSize, int cIdx, int prefix,
                                 int context_base) {
  write_last_sig_coeff_prefix_to(*ectx->cabac_encoder, ectx->ctx_model->model, log2TrafoSize, cIdx, prefix,
                                 context_base);
}

void write_coeff_abs_level_remaining(encoder_context* ectx, int cRiceParam, int value) {
  write_coeff_abs_level_remaining_to(*ectx->cabac_encoder, cRiceParam, value);
}

namespace {

// The sig_coeff_flag bins of scan positions top down to bottom with the
// contexts ctxInc of the positions.
template <typename Out>
[[gnu::always_inline]] inline void write_sig_coeff_flag_bins(Out& out, context_model* sig_models,
                                                             const uint8_t* ctxInc, unsigned sig, int top,
                                                             int bottom) {
  for (int n = top; n >= bottom; n--) out.encode_bin(sig_models[ctxInc[n]], (sig >> n) & 1);
}

// The bit writer's sig_coeff_flag bins: as write_sig_coeff_flag_bins, with
// each bin in turn the top bit of a register, which needs neither the
// position's shift count nor a mask, and the bytes they complete written out
// after every few bins, so that the loop coding them makes no call and keeps
// its values in registers. Neighbouring positions often share a context: its
// state then passes to the next bin in a register and goes to memory only
// when the context changes. The next position's state is loaded ahead of the
// bin, so that a change does not wait for memory either.
[[gnu::always_inline]] inline void write_sig_coeff_flag_bins_from_top(CABAC_encoder_bitwriter::engine& out,
                                                                      context_model* sig_models,
                                                                      const uint8_t* ctxInc, unsigned sig, int top,
                                                                      int bottom) {
  if (top < bottom) return;
  constexpr int kBinsPerWriteOut = CABAC_encoder_bitwriter::engine::kBinsPerWriteOut;
  uint32_t bins = sig << (31 - top);
  const uint8_t* position = ctxInc + top;
  context_model* model = &sig_models[*position];
  uint32_t state = cabac_bin_coding_offset(model->state);
  // The bins before the last, each with a next position to look at.
  for (int left = top - bottom; left > 0; left -= kBinsPerWriteOut) {
    const uint8_t* const end = position - std::min(left, kBinsPerWriteOut);
    for (; position != end; position--, bins <<= 1) {
      context_model* const next = &sig_models[position[-1]];
      const uint32_t next_stored = cabac_bin_coding_offset(next->state);
      const cabac_bin_coding& coded = out.code_bin_at(state, int(bins >> 31));
      if (next == model) {
        state = coded.next_offset;
      } else {
        model->state = coded.next_state;
        state = next_stored;
        model = next;
      }
    }
    out.write_out_bytes();
  }
  model->state = out.code_bin_at(state, int(bins >> 31)).next_state;
  out.write_out_bytes();
}

// The estimator's sig_coeff_flag bins of a 4x4 block, scan positions top down
// to 0: unrolled, so that each bin's position and context are constants and
// the loop control goes, with one jump to the first. sig_models include the
// chroma offset.
template <int kScanIdx>
[[gnu::always_inline]] inline void write_sig_coeff_flag_bins_4x4(CABAC_encoder_estim& out, context_model* sig_models,
                                                                 unsigned sig, int top) {
  constexpr auto& ctxInc = residual_writer_tables::sig_ctx_4x4[kScanIdx];
  auto bin = [&](int n) { out.encode_bin(sig_models[ctxInc[n]], (sig >> n) & 1); };
  switch (top) {
    case 14: bin(14); [[fallthrough]];
    case 13: bin(13); [[fallthrough]];
    case 12: bin(12); [[fallthrough]];
    case 11: bin(11); [[fallthrough]];
    case 10: bin(10); [[fallthrough]];
    case 9: bin(9); [[fallthrough]];
    case 8: bin(8); [[fallthrough]];
    case 7: bin(7); [[fallthrough]];
    case 6: bin(6); [[fallthrough]];
    case 5: bin(5); [[fallthrough]];
    case 4: bin(4); [[fallthrough]];
    case 3: bin(3); [[fallthrough]];
    case 2: bin(2); [[fallthrough]];
    case 1: bin(1); [[fallthrough]];
    case 0: bin(0); [[fallthrough]];
    default: break;
  }
}

// The estimator's sig_coeff_flag bins of scan positions top down to bottom, a
// run per context: above 4x4 blocks, whose sub-blocks have long runs of one
// context, the chain of updates of a context goes through a register and four
// bins at a time instead of through memory bin by bin. The chunks of the
// positions are laid out beforehand, which leaves one table step per chunk.
[[gnu::always_inline]] inline void write_sig_coeff_flag_runs(CABAC_encoder_estim& out, context_model* sig_models,
                                                             const sig_ctx_groups& groups, unsigned sig, int top,
                                                             int bottom) {
  const unsigned bins = residual_writer_tables::to_group_order(groups.group_bits, sig);
  const sig_bin_chunks& chunks = groups.chunk_rows[residual_writer_tables::chunk_row(top, bottom)];
  for (int c = 0; c < chunks.count; c++) {
    const sig_bin_chunk chunk = chunks.chunk[c];
    out.encode_bin_chunk(sig_models[groups.ctxInc[chunk.group]], (bins >> chunk.shift) & chunk.mask, chunk.marker);
  }
}

// The estimator's coeff_abs_level_greater1_flag bins k from 0 to flagged - 1:
// k = 0 with context 1; up to the first greater one, k = 1 with context 2 and
// the others with 3, all 0 but a last 1; after it all with context 0.
[[gnu::always_inline]] inline void write_greater1_flag_runs(CABAC_encoder_estim& out, context_model* models,
                                                            unsigned greater1_bits, int flagged,
                                                            int firstGreater1Idx) {
  out.encode_bin(models[1], firstGreater1Idx == 0);
  if (firstGreater1Idx >= 1 && flagged > 1) {
    out.encode_bin(models[2], firstGreater1Idx == 1);
    const int last_with_3 = std::min(firstGreater1Idx, flagged - 1);
    if (last_with_3 >= 2)
      out.encode_bin_run(models[3], unsigned(firstGreater1Idx < flagged) << (last_with_3 - 2), last_with_3 - 1);
  }
  if (firstGreater1Idx + 1 < flagged)
    out.encode_bin_run(models[0], greater1_bits >> (firstGreater1Idx + 1), flagged - 1 - firstGreater1Idx);
}

// The bit writer's coeff_abs_level_greater1_flag bins in the same runs, a
// context's state in a register through each and the bytes written out after
// each run instead of after each bin.
[[gnu::always_inline]] inline void write_greater1_flag_runs(CABAC_encoder_bitwriter::engine& out,
                                                            context_model* models, unsigned greater1_bits,
                                                            int flagged, int firstGreater1Idx) {
  out.code_bin(models[1], firstGreater1Idx == 0);
  if (firstGreater1Idx >= 1 && flagged > 1) {
    out.code_bin(models[2], firstGreater1Idx == 1);
    const int last_with_3 = std::min(firstGreater1Idx, flagged - 1);
    if (last_with_3 >= 2) {
      out.write_out_bytes();
      out.encode_bin_run(models[3], unsigned(firstGreater1Idx < flagged) << (last_with_3 - 2), last_with_3 - 1);
    }
  }
  out.write_out_bytes();
  if (firstGreater1Idx + 1 < flagged)
    out.encode_bin_run(models[0], greater1_bits >> (firstGreater1Idx + 1), flagged - 1 - firstGreater1Idx);
}

// Inline in write_residual_coding, where the estimator is a local.
// kLog2TrafoSize, when not 0, is log2TrafoSize fixed at compile time.
template <int kLog2TrafoSize, typename Out>
[[gnu::always_inline]] inline void write_residual_coding_to(Out& out, context_model* models, encoder_context* ectx,
                                                            const enc_tb* tb, const enc_cb* cb, int x0, int y0,
                                                            int log2TrafoSize, int cIdx) {
  if constexpr (kLog2TrafoSize != 0) log2TrafoSize = kLog2TrafoSize;
  const int16_t* coeff = tb->coeff[cIdx];
  const int nT = 1 << log2TrafoSize;
  const bool chroma = cIdx != 0;

  const residual_writer_tables& tables = residual_writer_lookups;
  int scanIdx = 0;
  if (cb->pred_mode == MODE_INTRA) {
    const uint8_t mode = uint8_t(chroma ? cb->intra_pred_mode_chroma : ectx->img->intra_pred_mode_at(x0, y0));
    scanIdx = tables.intra_scan_idx[log2TrafoSize - 2][chroma][mode];
  }
  const sub_block_place* const places = tables.sub_block_places[log2TrafoSize - 2][scanIdx];
  // A 4x4 block is its only sub-block.
  auto sub_block_levels = [&](int i) { return kLog2TrafoSize == 2 ? coeff : coeff + places[i].offset; };
  // A sub-block's significance, magnitudes, signs and greater-1 bits at once.
  const scan_sub_block_fn scan_sub_block = ectx->dsp.scan_sub_block;
  const sub_block_significance_fn sub_block_significance = ectx->dsp.sub_block_significance;
  sub_block_scan levels;
  // The significance of a sub-block, with its levels for the rest. The
  // estimator takes most sub-blocks, those of levels of at most 1, from the
  // lighter kernel, with only their count: what it needs of their levels
  // follows from that.
  int small_levels = 0;  // the count of such a sub-block, else 0
  auto scan = [&](const int16_t* sub_block) {
    if constexpr (std::is_same_v<Out, CABAC_encoder_estim>) {
      const uint32_t small = sub_block_significance(sub_block, nT, scanIdx);
      small_levels = small != kSubBlockHasLargerLevels ? int(small >> 16) : 0;
      if (small_levels) return unsigned(small & 0xFFFF);
    }
    scan_sub_block(&levels, sub_block, nT, scanIdx);
    return unsigned(levels.significant);
  };

  // The last significant coefficient in scan order; the caller codes only
  // blocks with one.
  int lastSubBlock = (1 << (2 * (log2TrafoSize - 2))) - 1;
  while (lastSubBlock > 0 && !sub_block_has_levels(sub_block_levels(lastSubBlock), nT)) lastSubBlock--;
  unsigned sig = scan(sub_block_levels(lastSubBlock));
  if (sig == 0) return;
  const int lastScanPos = floor_log2(sig);

  // A 4x4 block is its only sub-block, without neighbours.
  constexpr int kSubBlocksWide = kLog2TrafoSize != 0 ? 1 << (kLog2TrafoSize - 2) : 8;
  const scan_position last_in_sub_block = tables.last_position[scanIdx][lastScanPos];
  int LastX = last_in_sub_block.x, LastY = last_in_sub_block.y;
  if constexpr (kSubBlocksWide > 1) {
    LastX += places[lastSubBlock].last_x;
    LastY += places[lastSubBlock].last_y;
  }
  if constexpr (kLog2TrafoSize == 2) {
    // Each position below 4 is its own prefix, without a suffix.
    write_last_sig_coeff_prefix_to(out, models, 2, cIdx, LastX, CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX);
    write_last_sig_coeff_prefix_to(out, models, 2, cIdx, LastY, CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX);
  } else if constexpr (std::is_same_v<Out, CABAC_encoder_estim>) {
    const int prefix_x = last_position_prefix(LastX), prefix_y = last_position_prefix(LastY);
    const last_prefix_runs& r = kLastPrefixRuns[log2TrafoSize - 3][chroma];
    // An 8x8 block's prefix bins have three contexts.
    const int contexts = kLog2TrafoSize == 3 ? 3 : r.contexts;
    if (kLog2TrafoSize == 3 || contexts) {
      write_last_sig_coeff_prefix_runs(out, models + CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX + r.first_context,
                                       r.run[prefix_x], contexts);
      write_last_sig_coeff_prefix_runs(out, models + CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX + r.first_context,
                                       r.run[prefix_y], contexts);
    } else {
      write_last_sig_coeff_prefix_to(out, models, log2TrafoSize, cIdx, prefix_x, CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX);
      write_last_sig_coeff_prefix_to(out, models, log2TrafoSize, cIdx, prefix_y, CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX);
    }
    if (prefix_x > 3) out.encode_fl_bypass(LastX - last_position_group_start(prefix_x), (prefix_x >> 1) - 1);
    if (prefix_y > 3) out.encode_fl_bypass(LastY - last_position_group_start(prefix_y), (prefix_y >> 1) - 1);
  } else {
    const int prefix_x = last_position_prefix(LastX), prefix_y = last_position_prefix(LastY);
    write_last_sig_coeff_prefix_to(out, models, log2TrafoSize, cIdx, prefix_x, CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX);
    write_last_sig_coeff_prefix_to(out, models, log2TrafoSize, cIdx, prefix_y, CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX);
    if (prefix_x > 3) out.encode_fl_bypass(LastX - last_position_group_start(prefix_x), (prefix_x >> 1) - 1);
    if (prefix_y > 3) out.encode_fl_bypass(LastY - last_position_group_start(prefix_y), (prefix_y >> 1) - 1);
  }

  context_model* const sig_models = models + CONTEXT_MODEL_SIG_COEFF_FLAG;
  const auto& sig_ctx = tables.sig_ctx[log2TrafoSize - 2][chroma][scanIdx];
  const auto& sig_groups = tables.sig_groups[log2TrafoSize - 2][chroma][scanIdx];
  // Per sub-block (sub_block_place): bit 0 when the right neighbour is coded, bit 1 the lower one.
  uint8_t neighbour_csbf[kSubBlocksWide * kSubBlocksWide + 1] = {};
  // The last sub-block with levels had a coeff_abs_level_greater1_flag of 1.
  bool previous_greater1 = false;
  context_model* const csbf_models = models + CONTEXT_MODEL_CODED_SUB_BLOCK_FLAG + (chroma ? 2 : 0);
  // ctxSet 0 (plus previous_greater1) for the first sub-block and chroma, else 2.
  const int other_ctxSet = chroma ? 0 : 2;
  context_model* const greater1_set_models = models + CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG + (chroma ? 16 : 0);
  context_model* const greater2_set_models = models + CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER2_FLAG + (chroma ? 4 : 0);

  for (int i = lastSubBlock; i >= 0; i--) {
    const int prevCsbf = kSubBlocksWide > 1 ? neighbour_csbf[places[i].flags] : 0;

    // sig_coeff_flag for the scan positions from top down to bottom.
    int top = 15, bottom = 0;
    if (i == lastSubBlock) {
      top = lastScanPos - 1;
    } else {
      // Most sub-blocks of a larger block hold no level: those take a cheaper test.
      sig = 0;
      if (sub_block_has_levels(sub_block_levels(i), nT)) sig = scan(sub_block_levels(i));
      if (i > 0) {
        out.encode_bin(csbf_models[prevCsbf != 0], sig != 0);
        if (sig == 0) continue;
        // A coded sub-block whose levels all lie at DC: its flag is inferred.
        if (sig == 1) bottom = 1;
      }
    }
    if constexpr (kSubBlocksWide > 1) {
      neighbour_csbf[places[i].left_flags] |= 1;
      neighbour_csbf[places[i].upper_flags] |= 2;
    }

    const uint8_t* const ctxInc = sig_ctx[prevCsbf][i > 0];
    if constexpr (std::is_same_v<Out, CABAC_encoder_estim>) {
      // A 4x4 block is its only sub-block, the last: its bins go down to 0.
      // Larger ones take the runs.
      if constexpr (kLog2TrafoSize == 2) {
        context_model* const block_sig_models = sig_models + (chroma ? 27 : 0);
        if (scanIdx == 0)
          write_sig_coeff_flag_bins_4x4<0>(out, block_sig_models, sig, top);
        else if (scanIdx == 1)
          write_sig_coeff_flag_bins_4x4<1>(out, block_sig_models, sig, top);
        else
          write_sig_coeff_flag_bins_4x4<2>(out, block_sig_models, sig, top);
      } else {
        write_sig_coeff_flag_runs(out, sig_models, sig_groups[prevCsbf][i > 0], sig, top, bottom);
      }
    } else if constexpr (std::is_same_v<Out, CABAC_encoder_bitwriter::engine>) {
      write_sig_coeff_flag_bins_from_top(out, sig_models, ctxInc, sig, top, bottom);
    } else {
      write_sig_coeff_flag_bins(out, sig_models, ctxInc, sig, top, bottom);
    }
    if (sig == 0) continue;

    const int ctxSet = (i == 0 ? 0 : other_ctxSet) + previous_greater1;
    context_model* const greater1_models = greater1_set_models + ctxSet * 4;
    if constexpr (std::is_same_v<Out, CABAC_encoder_estim>) {
      if (small_levels) {
        // None greater than 1: greater-1 flags of 0 and no greater-2 flag;
        // a sign bin each, and from the ninth on a remaining level of 0, one
        // bin each.
        const int count = small_levels;
        write_greater1_flag_runs(out, greater1_models, 0, std::min(count, 8), 8);
        previous_greater1 = false;
        out.encode_fl_bypass(0, count + std::max(count - 8, 0));
        continue;
      }
    }

    // The significant levels in decreasing scan order.
    const uint16_t* const abs_level = levels.abs_level;
    const int count = int(levels.count);
    // coeff_abs_level_greater1_flag for the first eight: the context counts the
    // levels before the first greater one, up to 3, and is 0 after it. The
    // scan sets no greater1 bit from the count on.
    const int flagged = std::min(count, 8);
    const unsigned greater1_bits = levels.greater1 & 0xFF;
    const int firstGreater1Idx = greater1_bits ? __builtin_ctz(greater1_bits) : 8;
    if constexpr (std::is_same_v<Out, CABAC_encoder_estim> || std::is_same_v<Out, CABAC_encoder_bitwriter::engine>) {
      write_greater1_flag_runs(out, greater1_models, greater1_bits, flagged, firstGreater1Idx);
    } else {
      // Up to the first greater one, zeros and then its one; after it, all with context 0.
      const int head = std::min(firstGreater1Idx + 1, flagged);
      for (int k = 0; k < head; k++) out.encode_bin(greater1_models[std::min(3, k + 1)], k == firstGreater1Idx);
      for (int k = head; k < flagged; k++) out.encode_bin(greater1_models[0], (greater1_bits >> k) & 1);
    }
    previous_greater1 = greater1_bits != 0;
    if (greater1_bits)
      out.encode_bin(greater2_set_models[ctxSet], abs_level[firstGreater1Idx] > 2);
    // sign_data_hiding_enabled_flag is 0 in this encoder's PPS: every sign is
    // coded, the first one first.
    out.encode_fl_bypass(int(tables.reversed_bits(levels.negative, count)), count);
    // Up to eight levels of 1 have none.
    if (count > 8 || greater1_bits) write_remaining_levels_to(out, abs_level, count, firstGreater1Idx);
  }
}

// The writers but the estimator apart from it, so that their code does not
// change how the estimator's, which the search runs far more often, compiles.
template <typename Out>
[[gnu::noinline]] void write_residual_coding_apart(Out& out, context_model* models, encoder_context* ectx,
                                                   const enc_tb* tb, const enc_cb* cb, int x0, int y0,
                                                   int log2TrafoSize, int cIdx) {
  write_residual_coding_to<0>(out, models, ectx, tb, cb, x0, y0, log2TrafoSize, cIdx);
}

[[gnu::noinline]] void write_residual_coding_bits(CABAC_encoder_bitwriter& writer, context_model* models,
                                                  encoder_context* ectx, const enc_tb* tb, const enc_cb* cb, int x0,
                                                  int y0, int log2TrafoSize, int cIdx) {
  CABAC_encoder_bitwriter::engine engine(writer);
  write_residual_coding_to<0>(engine, models, ectx, tb, cb, x0, y0, log2TrafoSize, cIdx);
}

// At a known size the sub-block loops and lookups fold: 4x4 blocks, the most
// frequent, are one sub-block, and 8x8 ones four. kLog2TrafoSize 0 takes the
// larger ones.
template <int kLog2TrafoSize>
[[gnu::noinline]] void price_residual_coding_at(encoder_context* ectx, const enc_tb* tb, const enc_cb* cb, int x0,
                                                int y0, int log2TrafoSize, int cIdx) {
  // A local estimator keeps the cost in a register: a store to a context
  // byte could alias the caller's.
  CABAC_encoder_estim estim;
  write_residual_coding_to<kLog2TrafoSize>(estim, ectx->ctx_model->model, ectx, tb, cb, x0, y0, log2TrafoSize, cIdx);
  static_cast<CABAC_encoder_estim*>(ectx->cabac_encoder)->cost += estim.cost;
}

[[gnu::always_inline]] inline void price_residual_coding(encoder_context* ectx, const enc_tb* tb, const enc_cb* cb,
                                                         int x0, int y0, int log2TrafoSize, int cIdx) {
  if (log2TrafoSize == 2)
    price_residual_coding_at<2>(ectx, tb, cb, x0, y0, log2TrafoSize, cIdx);
  else if (log2TrafoSize == 3)
    price_residual_coding_at<3>(ectx, tb, cb, x0, y0, log2TrafoSize, cIdx);
  else
    price_residual_coding_at<0>(ectx, tb, cb, x0, y0, log2TrafoSize, cIdx);
}

}  // namespace

void write_residual_coding(encoder_context* ectx, const enc_tb* tb, const enc_cb* cb, int x0, int y0,
                           int log2TrafoSize, int cIdx) {
  CABAC_encoder& out = *ectx->cabac_encoder;
  context_model* const models = ectx->ctx_model->model;
  if (out.kind == CABAC_encoder::writer_kind::estimator) {
    price_residual_coding(ectx, tb, cb, x0, y0, log2TrafoSize, cIdx);
  } else if (out.kind == CABAC_encoder::writer_kind::bit_writer) {
    write_residual_coding_bits(static_cast<CABAC_encoder_bitwriter&>(out), models, ectx, tb, cb, x0, y0,
                               log2TrafoSize, cIdx);
  } else {
    write_residual_coding_apart(out, models, ectx, tb, cb, x0, y0, log2TrafoSize, cIdx);
  }
}

namespace {

// Component cIdx of a leaf at luma position (x, y), qp the component's.
// Inline in both callers, so that a leaf's components fold their index.
[[gnu::always_inline]] inline void reconstruct_component(encoder_context* ectx, const enc_tb* tb, picture& img, int x,
                                                         int y, int log2_size, const enc_cb* cb, int cIdx,
                                                         bool predicted, int qp) {
  const int px = cIdx ? x / 2 : x, py = cIdx ? y / 2 : y;
  if (cb->pred_mode == MODE_INTRA && !predicted) {
    const int mode = cIdx ? cb->intra_pred_mode_chroma : img.intra_pred_mode_at(x, y);
    intra_predict_block(ectx->dsp, img, px, py, mode, 1 << log2_size, cIdx);
  }
  if (!tb->cbf[cIdx]) return;
  const int stride = img.get_stride(cIdx);
  const int trType = cIdx == 0 && log2_size == 2 && cb->pred_mode == MODE_INTRA ? 1 : 0;
  transform_dequant_add_block(ectx->dsp, img.planes[cIdx] + size_t(py) * stride + px, stride, tb->coeff[cIdx],
                              log2_size, trType, qp);
}

// The residuals of both 4x4 chroma blocks at luma position (x, y), each with
// levels, over their prediction in place: one kernel call for the pair.
[[gnu::always_inline]] inline void add_chroma_pair_residuals4(encoder_context* ectx, const enc_tb* tb, picture& img,
                                                              int x, int y, int qp) {
  const size_t offset = size_t(y / 2) * img.chroma_stride + x / 2;
  ectx->dsp.dequantize_add_pair4(img.planes[1] + offset, img.planes[2] + offset, img.chroma_stride, tb->coeff[1],
                                 tb->coeff[2], flat_qp_scales_by_qp[size_t(qp)].level_scale);
}

// Over a prediction already in place, a component without levels leaves
// nothing to do.
[[gnu::always_inline]] inline void reconstruct_leaf(encoder_context* ectx, const enc_tb* tb, picture& img,
                                                    const enc_cb* cb, int blkIdx, bool predicted) {
  if (!predicted || tb->cbf[0])
    reconstruct_component(ectx, tb, img, tb->x, tb->y, tb->log2_size, cb, 0, predicted, cb->qp);
  int x = tb->x, y = tb->y, log2_size = tb->log2_size - 1;
  if (tb->log2_size == 2) {
    if (blkIdx != 3) return;
    x -= 4;
    y -= 4;
    log2_size = 2;
  }
  if (predicted && !tb->cbf[1] && !tb->cbf[2]) return;
  const int qp = chroma_qp_mapping(cb->qp);
  if (predicted && log2_size == 2 && tb->cbf[1] && tb->cbf[2]) {
    add_chroma_pair_residuals4(ectx, tb, img, x, y, qp);
    return;
  }
  for (int c = 1; c <= 2; c++)
    if (!predicted || tb->cbf[c]) reconstruct_component(ectx, tb, img, x, y, log2_size, cb, c, predicted, qp);
}

}  // namespace

void reconstruct_tb_component(encoder_context* ectx, const enc_tb* tb, picture& img, int x, int y,
                              int log2_size, const enc_cb* cb, int cIdx, bool predicted) {
  reconstruct_component(ectx, tb, img, x, y, log2_size, cb, cIdx, predicted,
                        cIdx ? chroma_qp_mapping(cb->qp) : cb->qp);
}

void reconstruct_tb_tree(encoder_context* ectx, const enc_tb* tb, picture& img, const enc_cb* cb, int blkIdx) {
  if (tb->split_transform_flag) {
    for (int i = 0; i < 4; i++) reconstruct_tb_tree(ectx, tb->children[i], img, cb, i);
    return;
  }
  reconstruct_leaf(ectx, tb, img, cb, blkIdx, false);
}

void add_tb_leaf_residuals(encoder_context* ectx, const enc_tb* tb, picture& img, const enc_cb* cb, int blkIdx) {
  reconstruct_leaf(ectx, tb, img, cb, blkIdx, true);
}

}  // namespace vorlan::hevc
