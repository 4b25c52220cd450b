// Slice-data syntax of a decided CTB (H.265 7.3.8, binarisations of 9.3.3,
// contexts of 9.3.4.2) for intra and skipped coding units, and the
// reconstruction of a transform tree in a decoder's order. Everything goes to
// the encoder's current writer with its current context table, so the same
// functions write the bitstream and estimate the rate of candidates.
#ifndef VORLAN_HEVC_ENCODER_CODING_TREE_WRITER_H
#define VORLAN_HEVC_ENCODER_CODING_TREE_WRITER_H

#include "hevc/encoder/tb_position.h"

namespace vorlan::hevc {

struct encoder_context;
struct picture;
class enc_cb;
class enc_tb;

void write_ctb(encoder_context* ectx, const enc_cb* tree, int ctb_x, int ctb_y);
// With recurse false, a split node writes only its own flag.
void write_coding_quadtree(encoder_context* ectx, const enc_cb* node, int x0, int y0, int log2CbSize,
                           int cqtDepth, bool recurse);
void write_split_cu_flag(encoder_context* ectx, int x0, int y0, int cqtDepth, int value);
// Without the transform tree: the prediction syntax alone.
void write_coding_unit(encoder_context* ectx, const enc_cb* cb, int x0, int y0, int log2CbSize,
                       bool with_transform_tree);
void write_cu_skip_flag(encoder_context* ectx, int x0, int y0, int value);
void write_merge_idx(encoder_context* ectx, int merge_idx);
void write_transform_tree(encoder_context* ectx, const enc_tb* tb, const enc_cb* cb, const tb_position& pos,
                          bool recurse);
void write_residual_coding(encoder_context* ectx, const enc_tb* tb, const enc_cb* cb, int x0, int y0,
                           int log2TrafoSize, int cIdx);
void write_last_sig_coeff_prefix(encoder_context* ectx, int log2TrafoSize, int cIdx, int prefix,
                                 int context_base);
void write_coeff_abs_level_remaining(encoder_context* ectx, int cRiceParam, int value);

// Predicts and adds the residual of every leaf, luma before the chroma a leaf codes.
void reconstruct_tb_tree(encoder_context* ectx, const enc_tb* tb, picture& img, const enc_cb* cb,
                         int blkIdx);
// A leaf whose predictions tb_transform_component has just written into img
// (nothing has touched them since): only the residuals are added.
void add_tb_leaf_residuals(encoder_context* ectx, const enc_tb* tb, picture& img, const enc_cb* cb, int blkIdx);
// predicted: the intra prediction is already in img.
void reconstruct_tb_component(encoder_context* ectx, const enc_tb* tb, picture& img, int x, int y,
                              int log2_size, const enc_cb* cb, int cIdx, bool predicted = false);

}  // namespace vorlan::hevc

#endif
