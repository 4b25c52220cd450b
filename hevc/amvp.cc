// Luma motion vector prediction, H.265 8.5.3.2.6 and 8.5.3.2.7.
#include "hevc/inter_warning.h"
#include "hevc/motion.h"

namespace vorlan::hevc {

namespace {

struct spatial_candidate {
  bool available = false;
  motion_vector mv = {0, 0};
};

// The reference that one neighbour's motion offers: list X first, then list Y.
struct offered_reference {
  bool found = false;
  motion_vector mv = {0, 0};
  int poc = 0;
  bool long_term = false;
};

bool same_vector(motion_vector a, motion_vector b) { return a.x == b.x && a.y == b.y; }

class amvp_search {
 public:
  amvp_search(const inter_slice& slice, picture& pic, const pb_position& pb, int X, int refIdxLX)
      : slice_(slice),
        pic_(pic),
        pb_(pb),
        X_(X),
        target_poc_(slice.shdr->RefPicList_POC[X][refIdxLX]),
        target_long_term_(slice.shdr->LongTermRefPic[X][refIdxLX]) {}

  bool available(int xN, int yN) const {
    return pic_.available_pred_blk(pb_.xCb, pb_.yCb, pb_.nCbS, pb_.xPb, pb_.yPb, pb_.nPbW,
                                   pb_.nPbH, pb_.partIdx, xN, yN);
  }

  // First pass: a reference with the target's picture order count, unscaled.
  offered_reference same_poc(int xN, int yN) const {
    return offer(xN, yN, [&](int Y, int refIdx) {
      return slice_.shdr->RefPicList_POC[Y][refIdx] == target_poc_;
    });
  }

  // Second pass: a reference of the target's kind (long-term or short-term).
  offered_reference same_kind(int xN, int yN) const {
    return offer(xN, yN, [&](int Y, int refIdx) {
      return bool(slice_.shdr->LongTermRefPic[Y][refIdx]) == target_long_term_;
    });
  }

  // Scales a second-pass vector by the distances of 8.5.3.2.7 (equations 8-179
  // to 8-183 and 8-186 to 8-190) when both references are short-term.
  motion_vector scaled(const offered_reference& r) const {
    if (r.long_term || target_long_term_) return r.mv;
    motion_vector out;
    if (!scale_motion_vector(&out, r.mv, pic_.PicOrderCntVal - r.poc,
                             pic_.PicOrderCntVal - target_poc_))
      inter_picture_error(slice_, pic_, HEVC_WARNING_INCORRECT_MOTION_VECTOR_SCALING);
    return out;
  }

  int target_poc() const { return target_poc_; }

 private:
  template <typename Accept>
  offered_reference offer(int xN, int yN, Accept accept) const {
    offered_reference r;
    const pb_motion& m = pic_.motion_at(xN, yN);
    for (int Y : {X_, 1 - X_}) {
      if (!m.predFlag[Y] || m.refIdx[Y] < 0 || m.refIdx[Y] >= kMaxRefIdx) continue;
      if (!accept(Y, m.refIdx[Y])) continue;
      r.found = true;
      r.mv = m.mv[Y];
      r.poc = slice_.shdr->RefPicList_POC[Y][m.refIdx[Y]];
      r.long_term = slice_.shdr->LongTermRefPic[Y][m.refIdx[Y]];
      return r;
    }
    return r;
  }

  const inter_slice& slice_;
  picture& pic_;
  const pb_position& pb_;
  const int X_;
  const int target_poc_;
  const bool target_long_term_;
};

// 8.5.3.2.7: candidate A from the left (A0, A1), candidate B from above (B0, B1, B2).
void amvp_spatial_candidates(const amvp_search& search, const pb_position& pb,
                             spatial_candidate* A, spatial_candidate* B) {
  const int xA[2] = {pb.xPb - 1, pb.xPb - 1}, yA[2] = {pb.yPb + pb.nPbH, pb.yPb + pb.nPbH - 1};
  bool availableA[2];
  for (int k = 0; k < 2; k++) availableA[k] = search.available(xA[k], yA[k]);
  const bool isScaledFlag = availableA[0] || availableA[1];

  for (int k = 0; k < 2 && !A->available; k++) {
    if (!availableA[k]) continue;
    const offered_reference r = search.same_poc(xA[k], yA[k]);
    if (r.found) *A = {true, r.mv};
  }
  for (int k = 0; k < 2 && !A->available; k++) {
    if (!availableA[k]) continue;
    const offered_reference r = search.same_kind(xA[k], yA[k]);
    if (r.found) *A = {true, search.scaled(r)};
  }

  const int xB[3] = {pb.xPb + pb.nPbW, pb.xPb + pb.nPbW - 1, pb.xPb - 1};
  const int yB = pb.yPb - 1;
  bool availableB[3];
  for (int k = 0; k < 3; k++) availableB[k] = search.available(xB[k], yB);
  for (int k = 0; k < 3 && !B->available; k++) {
    if (!availableB[k]) continue;
    const offered_reference r = search.same_poc(xB[k], yB);
    if (r.found) *B = {true, r.mv};
  }
  if (isScaledFlag) return;

  // Without left neighbours, A takes the unscaled B, and B is searched again
  // for a scaled vector of any reference of the target's kind.
  if (B->available) *A = *B;
  *B = {};
  for (int k = 0; k < 3 && !B->available; k++) {
    if (!availableB[k]) continue;
    const offered_reference r = search.same_kind(xB[k], yB);
    if (!r.found) continue;
    // A neighbour that already refers to the target distance keeps its vector:
    // scaling td = tb by the rounded factor would not give it back.
    *B = {true, r.poc == search.target_poc() ? r.mv : search.scaled(r)};
  }
}

}  // namespace

motion_vector derive_amvp_predictor(const inter_slice& slice, picture& pic, const pb_position& pb,
                                    int X, int refIdxLX, int mvp_lX_flag) {
  if (refIdxLX < 0 || refIdxLX >= kMaxRefIdx) return {0, 0};
  const amvp_search search(slice, pic, pb, X, refIdxLX);
  spatial_candidate A, B;
  amvp_spatial_candidates(search, pb, &A, &B);

  motion_vector mvpList[2] = {};
  int count = 0;
  if (A.available) mvpList[count++] = A.mv;
  if (B.available && !(A.available && same_vector(A.mv, B.mv))) mvpList[count++] = B.mv;
  if (count < 2) {
    motion_vector mvCol;
    if (derive_temporal_mv(slice, pic, pb.xPb, pb.yPb, pb.nPbW, pb.nPbH, refIdxLX, X, &mvCol))
      mvpList[count++] = mvCol;
  }
  return mvpList[mvp_lX_flag ? 1 : 0];
}

}  // namespace vorlan::hevc
