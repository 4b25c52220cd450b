// Motion of a prediction block from its syntax (H.265 8.5.3.2): merge
// candidates, luma motion vector prediction, temporal candidates from the
// collocated picture, and motion vector scaling by picture order distances.
#ifndef VORLAN_HEVC_MOTION_H
#define VORLAN_HEVC_MOTION_H

#include <cstdint>

#include "hevc/block_metadata.h"
#include "hevc/inter_slice.h"

namespace vorlan::hevc {

enum inter_pred_idc_code { PRED_L0 = 0, PRED_L1 = 1, PRED_BI = 2 };

// PartMode values of H.265 Table 7-10.
enum part_mode_code {
  PART_2Nx2N = 0,
  PART_2NxN = 1,
  PART_Nx2N = 2,
  PART_NxN = 3,
  PART_2NxnU = 4,
  PART_2NxnD = 5,
  PART_nLx2N = 6,
  PART_nRx2N = 7,
};

// The motion syntax of one prediction_unit() (7.3.8.6), as parsed: merge_flag
// (1 also for a skipped coding unit), ref_idx_lX within 0..15 (its
// binarisation's cMax), and the mvd components, whose range (7.4.9.9) fits
// 16 bits.
struct pb_syntax {
  uint8_t merge_flag = 0;
  uint8_t merge_idx = 0;
  uint8_t inter_pred_idc = PRED_L0;
  uint8_t mvp_lX_flag[2] = {};
  int8_t ref_idx_lX[2] = {};
  motion_vector mvd_lX[2] = {};
};

// The prediction block being derived: the coding block and the block inside it.
struct pb_position {
  int xCb, yCb, nCbS;
  int xPb, yPb, nPbW, nPbH;
  int partIdx;
};

// True when both flags are equal and every used list has the same reference
// index and vector.
bool same_motion(const pb_motion& a, const pb_motion& b);

// 8.5.3.2.8 scaling by distances td and tb (each clipped to -128..127). Returns
// false, with the vector unchanged, when td clips to 0.
bool scale_motion_vector(motion_vector* out, motion_vector mv, int td, int tb);

// Merge mode (8.5.3.2.2); pic is the current picture with the motion of every
// earlier block of the slice already stored.
void derive_merge_motion(const inter_slice& slice, picture& pic, const pb_position& pb,
                         int merge_idx, pb_motion* out);

// The luma motion vector predictor of list X (8.5.3.2.6).
motion_vector derive_amvp_predictor(const inter_slice& slice, picture& pic, const pb_position& pb,
                                    int X, int refIdxLX, int mvp_lX_flag);

// The temporal candidate of list X for refIdxLX (8.5.3.2.8).
bool derive_temporal_mv(const inter_slice& slice, picture& pic, int xPb, int yPb, int nPbW,
                        int nPbH, int refIdxLX, int X, motion_vector* mv);

// The motion of one prediction block from its syntax (8.5.3.2.1).
void derive_pb_motion(const inter_slice& slice, picture& pic, const pb_position& pb,
                      const pb_syntax& syntax, pb_motion* out);

}  // namespace vorlan::hevc

#endif
