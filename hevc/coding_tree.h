// The syntax below the CTU (H.265 7.3.8.4 to 7.3.8.10, 7.3.8.12, 4:2:0 only):
// coding quadtree, coding unit with its prediction units, intra modes or PCM
// samples, transform tree and transform unit. Every block is reconstructed as
// soon as its syntax is known.
#ifndef VORLAN_HEVC_CODING_TREE_H
#define VORLAN_HEVC_CODING_TREE_H

namespace vorlan::hevc {

struct thread_context;

void read_coding_quadtree(thread_context* tctx, int x0, int y0, int log2CbSize, int cqtDepth);
void read_coding_unit(thread_context* tctx, int x0, int y0, int log2CbSize, int ctDepth);
void read_prediction_unit(thread_context* tctx, int xCb, int yCb, int xOff, int yOff, int nPbW,
                          int nPbH, int ctDepth, int nCbS, int partIdx);
void read_mvd_coding(thread_context* tctx, int x, int y, int list);
void read_pcm_samples(thread_context* tctx, int x0, int y0, int log2CbSize);

void read_transform_tree(thread_context* tctx, int x0, int y0, int xBase, int yBase, int xCUBase,
                         int yCUBase, int log2TrafoSize, int trafoDepth, int blkIdx,
                         int MaxTrafoDepth, int IntraSplitFlag, bool inter, int parent_cbf_cb,
                         int parent_cbf_cr);
// residual_coding() of one transform block into tctx's list for cIdx, and the
// mark of luma blocks with coefficients.
int residual_coding(thread_context* tctx, int x0, int y0, int log2TrafoSize, int cIdx);

int read_transform_unit(thread_context* tctx, int x0, int y0, int xBase, int yBase, int xCUBase,
                        int yCUBase, int log2TrafoSize, int trafoDepth, int blkIdx, int cbf_luma,
                        int cbf_cb, int cbf_cr);

// Syntax element decoders (binarisations and context selection of 9.3.4.2).
int decode_split_cu_flag(thread_context* tctx, int x0, int y0, int cqtDepth);
int decode_cu_skip_flag(thread_context* tctx, int x0, int y0);
int decode_part_mode(thread_context* tctx, bool inter, int log2CbSize);
int decode_merge_idx(thread_context* tctx);
int decode_ref_idx(thread_context* tctx, int num_ref_idx_active);
int decode_cu_qp_delta_abs(thread_context* tctx);

}  // namespace vorlan::hevc

#endif
