// What inter prediction reads from one slice segment: its type and counts, its
// reference lists with each entry resolved once to a picture that matches the
// current one, the prediction weights, and where warnings go. The slice decoder
// (or the encoder) fills it once per slice segment, so that the per-block paths
// never look a picture up, never test a slot and never meet a picture of
// another size or block grid.
#ifndef VORLAN_HEVC_INTER_SLICE_H
#define VORLAN_HEVC_INTER_SLICE_H

#include <cstdint>

class error_queue;
struct dsp_function_table;
struct picture;

constexpr int kMaxRefIdx = 16;

enum slice_type_code { SLICE_B = 0, SLICE_P = 1, SLICE_I = 2 };

// The reference lists of one slice segment as motion prediction compares them:
// by picture order count and long-term flag (8.5.3.2), which stay known even
// when the picture itself is missing. Collocated pictures keep one record per
// slice segment header, indexed like ctb_info::slice_header_index.
struct ref_list_info {
  int num_ref_idx_active[2] = {};
  int PicOrderCnt[2][kMaxRefIdx] = {};
  uint8_t LongTermRefPic[2][kMaxRefIdx] = {};
};

// pred_weight_table() with the derived weights of 7.4.7.3, for 8-bit samples
// (offsets need no shift by BitDepth - 8).
struct pred_weight_table {
  int luma_log2_weight_denom = 0;
  int ChromaLog2WeightDenom = 0;
  int16_t LumaWeight[2][kMaxRefIdx] = {};
  int8_t luma_offset[2][kMaxRefIdx] = {};
  int16_t ChromaWeight[2][kMaxRefIdx][2] = {};
  int8_t ChromaOffset[2][kMaxRefIdx][2] = {};
};

struct inter_slice {
  int slice_type = SLICE_I;
  int MaxNumMergeCand = 5;
  uint8_t slice_temporal_mvp_enabled_flag = 0;
  uint8_t collocated_from_l0_flag = 1;
  int collocated_ref_idx = 0;
  int Log2ParMrgLevel = 2;
  // weighted_pred_flag in P slices, weighted_bipred_flag in B slices.
  bool explicit_weighting = false;
  pred_weight_table weights;

  ref_list_info lists;
  // RefPicListX[i] as the slice header holds it (what base_context::get_picture
  // takes); two entries name the same picture when their ids are equal.
  int RefPicList[2][kMaxRefIdx] = {};
  // The picture of each active entry, or null when it is missing: no picture for
  // the id, or one whose size, chroma format or block grid differs from the
  // current picture's (see reference_matches_picture).
  const picture* ref_pic[2][kMaxRefIdx] = {};

  // The collocated picture's per-slice-segment lists, indexed by the
  // slice_header_index of its ctb_info; blocks whose index is not below the
  // count have no temporal candidate.
  const ref_list_info* collocated_lists = nullptr;
  int collocated_list_count = 0;

  // Every picture of both lists has a POC not above the current one (8.5.3.2.9).
  bool NoBackwardPredFlag = false;

  error_queue* errors = nullptr;
  const dsp_function_table* dsp = nullptr;
};

// True when ref can serve as a reference of cur: it has planes, and its size,
// chroma format and metadata grids equal cur's.
bool reference_matches_picture(const picture& ref, const picture& cur);

// Fills entry i of list X from the slice header's list (the id, its POC and
// long-term flag) and the picture that the id names, or null when there is
// none; a picture that does not match cur is kept out. Entries at or past
// kMaxRefIdx are ignored.
void set_ref_list_entry(inter_slice* slice, int X, int i, int id, int poc, bool long_term,
                        const picture* ref, const picture& cur);

// NoBackwardPredFlag from the active entries of both lists and the current POC.
bool derive_no_backward_pred_flag(const ref_list_info& lists, int current_poc);

#endif
