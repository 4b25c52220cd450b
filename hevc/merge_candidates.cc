// Merge mode, H.265 8.5.3.2.2 to 8.5.3.2.5.
#include <algorithm>

#include "hevc/motion.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

constexpr int kMaxMergeCand = 5;

struct merge_list {
  pb_motion cand[kMaxMergeCand];
  int count = 0;
  void add(const pb_motion& m) { cand[count++] = m; }
};

// A spatial neighbour after the merge-region and partition exclusions of
// 8.5.3.2.3: the raw availability that pruning compares against.
struct neighbour {
  bool available = false;
  pb_motion motion = {};
};

neighbour spatial_neighbour(const picture& pic, const pb_position& pb, int Log2ParMrgLevel,
                            int xN, int yN, bool excluded_by_partition) {
  neighbour n;
  if (excluded_by_partition) return n;
  if ((pb.xPb >> Log2ParMrgLevel) == (xN >> Log2ParMrgLevel) &&
      (pb.yPb >> Log2ParMrgLevel) == (yN >> Log2ParMrgLevel))
    return n;
  if (!pic.available_pred_blk(pb.xCb, pb.yCb, pb.nCbS, pb.xPb, pb.yPb, pb.nPbW, pb.nPbH,
                              pb.partIdx, xN, yN))
    return n;
  n.available = true;
  n.motion = pic.motion_at(xN, yN);
  return n;
}

// Candidates are only ever appended, so the list stops growing once it holds
// the one at merge_idx: the neighbours after it cannot change the result.
void add_spatial_candidates(const inter_slice& slice, const picture& pic, const pb_position& pb,
                            int merge_idx, merge_list* list) {
  const int part_mode = pic.cb_at(pb.xCb, pb.yCb).part_mode();
  const bool second = pb.partIdx == 1;
  const bool vertical_split =
      part_mode == PART_Nx2N || part_mode == PART_nLx2N || part_mode == PART_nRx2N;
  const bool horizontal_split =
      part_mode == PART_2NxN || part_mode == PART_2NxnU || part_mode == PART_2NxnD;
  const int L = slice.Log2ParMrgLevel;
  const int x = pb.xPb, y = pb.yPb, w = pb.nPbW, h = pb.nPbH;
  auto complete = [&]() { return list->count > merge_idx; };

  // The second block of a vertical split would merge into the first one's
  // motion through A1, which a 2Nx2N block could code directly; likewise B1.
  const neighbour A1 = spatial_neighbour(pic, pb, L, x - 1, y + h - 1, second && vertical_split);
  const bool flagA1 = A1.available;
  if (flagA1) list->add(A1.motion);
  if (complete()) return;
  const neighbour B1 = spatial_neighbour(pic, pb, L, x + w - 1, y - 1, second && horizontal_split);
  const bool flagB1 = B1.available && !(A1.available && same_motion(A1.motion, B1.motion));
  if (flagB1) list->add(B1.motion);
  if (complete()) return;
  const neighbour B0 = spatial_neighbour(pic, pb, L, x + w, y - 1, false);
  const bool flagB0 = B0.available && !(B1.available && same_motion(B1.motion, B0.motion));
  if (flagB0) list->add(B0.motion);
  if (complete()) return;
  const neighbour A0 = spatial_neighbour(pic, pb, L, x - 1, y + h, false);
  const bool flagA0 = A0.available && !(A1.available && same_motion(A1.motion, A0.motion));
  if (flagA0) list->add(A0.motion);
  if (complete()) return;
  const neighbour B2 = spatial_neighbour(pic, pb, L, x - 1, y - 1, false);
  const bool flagB2 = B2.available && !(A1.available && same_motion(A1.motion, B2.motion)) &&
                      !(B1.available && same_motion(B1.motion, B2.motion)) &&
                      !(flagA0 && flagA1 && flagB0 && flagB1);
  if (flagB2) list->add(B2.motion);
}

void add_temporal_candidate(const inter_slice& slice, picture& pic, const pb_position& pb,
                            merge_list* list) {
  pb_motion m = {};
  m.refIdx[0] = m.refIdx[1] = 0;
  m.predFlag[0] = derive_temporal_mv(slice, pic, pb.xPb, pb.yPb, pb.nPbW, pb.nPbH, 0, 0, &m.mv[0]);
  if (slice.shdr->slice_type == SLICE_TYPE_B)
    m.predFlag[1] =
        derive_temporal_mv(slice, pic, pb.xPb, pb.yPb, pb.nPbW, pb.nPbH, 0, 1, &m.mv[1]);
  if (m.predFlag[0] || m.predFlag[1]) list->add(m);
}

// 8.5.3.2.4: pairs of the original candidates, list 0 of one with list 1 of the other.
void add_combined_bipredictive_candidates(const inter_slice& slice, int MaxNumMergeCand,
                                          merge_list* list) {
  static constexpr int l0CandIdx[12] = {0, 1, 0, 2, 1, 2, 0, 3, 1, 3, 2, 3};
  static constexpr int l1CandIdx[12] = {1, 0, 2, 0, 2, 1, 3, 0, 3, 1, 3, 2};
  const int numOrigMergeCand = list->count;
  if (slice.shdr->slice_type != SLICE_TYPE_B || numOrigMergeCand < 2 ||
      numOrigMergeCand >= MaxNumMergeCand)
    return;
  const auto& poc = slice.shdr->RefPicList_POC;
  for (int combIdx = 0;
       combIdx < numOrigMergeCand * (numOrigMergeCand - 1) && list->count < MaxNumMergeCand;
       combIdx++) {
    const pb_motion& l0Cand = list->cand[l0CandIdx[combIdx]];
    const pb_motion& l1Cand = list->cand[l1CandIdx[combIdx]];
    if (!l0Cand.predFlag[0] || !l1Cand.predFlag[1]) continue;
    const bool same_picture = poc[0][l0Cand.refIdx[0]] == poc[1][l1Cand.refIdx[1]];
    const bool same_vector =
        l0Cand.mv[0].x == l1Cand.mv[1].x && l0Cand.mv[0].y == l1Cand.mv[1].y;
    if (same_picture && same_vector) continue;
    pb_motion m;
    m.predFlag[0] = m.predFlag[1] = 1;
    m.refIdx[0] = l0Cand.refIdx[0];
    m.refIdx[1] = l1Cand.refIdx[1];
    m.mv[0] = l0Cand.mv[0];
    m.mv[1] = l1Cand.mv[1];
    list->add(m);
  }
}

// 8.5.3.2.5.
void add_zero_candidates(const inter_slice& slice, int MaxNumMergeCand, merge_list* list) {
  const slice_segment_header& shdr = *slice.shdr;
  const bool is_b = shdr.slice_type == SLICE_TYPE_B;
  const int numRefIdx = is_b ? std::min(shdr.num_ref_idx_l0_active, shdr.num_ref_idx_l1_active)
                             : shdr.num_ref_idx_l0_active;
  for (int zeroIdx = 0; list->count < MaxNumMergeCand; zeroIdx++) {
    const int8_t r = static_cast<int8_t>(zeroIdx < numRefIdx ? zeroIdx : 0);
    pb_motion m = {};
    m.predFlag[0] = 1;
    m.predFlag[1] = is_b;
    m.refIdx[0] = r;
    m.refIdx[1] = is_b ? r : -1;
    list->add(m);
  }
}

}  // namespace

void derive_merge_motion(const inter_slice& slice, picture& pic, const pb_position& pb_in,
                         int merge_idx, pb_motion* out) {
  pb_position pb = pb_in;
  // With a parallel merge level above 4x4, an 8x8 coding block builds one list
  // for all its prediction blocks, as if it were a single block.
  if (slice.Log2ParMrgLevel > 2 && pb.nCbS == 8) {
    pb.xPb = pb.xCb;
    pb.yPb = pb.yCb;
    pb.nPbW = pb.nPbH = pb.nCbS;
    pb.partIdx = 0;
  }
  // The header reader keeps MaxNumMergeCand in 1..5 and merge_idx below it;
  // the clamps only keep the list inside its storage.
  const int MaxNumMergeCand = std::clamp(slice.shdr->MaxNumMergeCand, 1, kMaxMergeCand);
  if (merge_idx >= MaxNumMergeCand) merge_idx = MaxNumMergeCand - 1;

  merge_list list;
  add_spatial_candidates(slice, pic, pb, merge_idx, &list);
  // The temporal candidate runs even when the list is already complete: the
  // warnings it raises on damaged streams count per block.
  add_temporal_candidate(slice, pic, pb, &list);
  if (list.count <= merge_idx) {
    add_combined_bipredictive_candidates(slice, MaxNumMergeCand, &list);
    add_zero_candidates(slice, MaxNumMergeCand, &list);
  }

  *out = list.cand[merge_idx];
  // 8x4 and 4x8 blocks are never bi-predicted (8.5.3.2.2, equation 8-107 on).
  if (out->predFlag[0] && out->predFlag[1] && pb_in.nPbW + pb_in.nPbH == 12) {
    out->predFlag[1] = 0;
    out->refIdx[1] = -1;
  }
}

}  // namespace vorlan::hevc
