// Temporal motion vector prediction, H.265 8.5.3.2.8 and 8.5.3.2.9.
#include <algorithm>

#include "hevc/inter_warning.h"
#include "hevc/motion.h"

namespace vorlan::hevc {

namespace {

// Asks for the stored motion and prediction modes that the blocks of the CTB
// at (x_ctb, y_ctb) read from the collocated picture: one entry on every
// 16th row and column, a pattern the hardware prefetchers do not follow, so
// that each read would otherwise wait for memory. Kept out of the caller's
// hot path, and out of GCC's interprocedural analysis, which finds a function
// made of prefetches free of side effects and drops calls to it (Clang, which
// keeps them, has no such attribute).
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
void prefetch_collocated_ctb(const picture& col, int x_ctb, int y_ctb, int ctb_size) {
  if (x_ctb >= col.width || y_ctb >= col.height) return;
  const int x_last = (std::min(x_ctb + ctb_size, col.width) - 1) & ~15;
  const int y_last = (std::min(y_ctb + ctb_size, col.height) - 1) & ~15;
  if (!col.motion.contains(x_last, y_last) || !col.cb.contains(x_last, y_last)) return;
  for (int y = y_ctb; y <= y_last; y += 16) {
    const char* first = reinterpret_cast<const char*>(&col.motion_at(x_ctb, y));
    const char* last = reinterpret_cast<const char*>(&col.motion_at(x_last, y));
    for (const char* p = first; p < last; p += 64) __builtin_prefetch(p);
    __builtin_prefetch(last);
    __builtin_prefetch(&col.cb_at(x_ctb, y));
    __builtin_prefetch(&col.cb_at(x_last, y));
  }
}

// 8.5.3.2.9 for the collocated block covering (xCol, yCol), a position already
// rounded to the 16x16 grid of stored motion.
bool derive_collocated_mv(const inter_slice& slice, picture& pic, const picture& col, int xCol,
                          int yCol, int X, int refIdxLX, motion_vector* mv) {
  col.wait_for_reference_motion(xCol, yCol);
  // A generated stand-in for a missing reference carries no motion.
  if (col.integrity == 1 || col.cb_at(xCol, yCol).pred_mode() == MODE_INTRA) return false;
  const int header_index = col.ctb_at(xCol, yCol).slice_header_index;
  if (header_index >= slice.collocated_list_count) return false;
  const ref_list_info& col_lists = slice.collocated_lists[header_index];

  const pb_motion& m = col.motion_at(xCol, yCol);
  int listCol;
  if (!m.predFlag[0])
    listCol = 1;
  else if (!m.predFlag[1])
    listCol = 0;
  else
    listCol = slice.NoBackwardPredFlag ? X : collocated_from_l0(*slice.shdr);
  const int refIdxCol = m.refIdx[listCol];
  if (!m.predFlag[listCol] || refIdxCol < 0 || refIdxCol >= kMaxRefIdx) return false;

  const bool col_long_term = col_lists.LongTermRefPic[listCol][refIdxCol];
  const bool curr_long_term = slice.shdr->LongTermRefPic[X][refIdxLX];
  if (col_long_term != curr_long_term) return false;

  const motion_vector mvCol = m.mv[listCol];
  const int colPocDiff = col.PicOrderCntVal - col_lists.PicOrderCnt[listCol][refIdxCol];
  const int currPocDiff = pic.PicOrderCntVal - slice.shdr->RefPicList_POC[X][refIdxLX];
  if (curr_long_term || colPocDiff == currPocDiff) {
    *mv = mvCol;
  } else if (!scale_motion_vector(mv, mvCol, colPocDiff, currPocDiff)) {
    inter_picture_error(slice, pic, HEVC_WARNING_INCORRECT_MOTION_VECTOR_SCALING);
  }
  return true;
}

}  // namespace

bool derive_temporal_mv(const inter_slice& slice, picture& pic, int xPb, int yPb, int nPbW,
                        int nPbH, int refIdxLX, int X, motion_vector* mv) {
  *mv = {0, 0};
  if (!slice.shdr->slice_temporal_mvp_enabled_flag) return false;
  const picture* col = collocated_picture(slice);
  if (!col) {
    inter_warning(slice, HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED);
    return false;
  }

  // The bottom-right candidate stays within the CTB row, so that stored motion
  // of only one collocated CTB row is needed at a time.
  const int log2_ctb = pic.layout.CtbLog2SizeY;
  // A CTB's first block asks for what the next CTB will read, a CTB's decoding
  // ahead of it.
  const int ctb_mask = (1 << log2_ctb) - 1;
  if ((xPb & ctb_mask) == 0 && (yPb & ctb_mask) == 0 && X == 0)
    prefetch_collocated_ctb(*col, xPb + (1 << log2_ctb), yPb, 1 << log2_ctb);
  const int xColBr = xPb + nPbW, yColBr = yPb + nPbH;
  if ((yPb >> log2_ctb) == (yColBr >> log2_ctb) && yColBr < pic.height && xColBr < pic.width &&
      derive_collocated_mv(slice, pic, *col, xColBr & ~15, yColBr & ~15, X, refIdxLX, mv))
    return true;
  const int xColCtr = xPb + (nPbW >> 1), yColCtr = yPb + (nPbH >> 1);
  if (derive_collocated_mv(slice, pic, *col, xColCtr & ~15, yColCtr & ~15, X, refIdxLX, mv))
    return true;
  *mv = {0, 0};
  return false;
}

}  // namespace vorlan::hevc
