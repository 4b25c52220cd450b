/*
 * Turns a prediction block's parsed syntax into its motion. A merge block takes its candidate's
 * motion whole, while otherwise each used list adds the coded difference to a predictor. Motion
 * comparison and vector scaling are stateless helpers.
 */
#include "hevc/motion.h"

#include <cstdlib>

namespace vorlan::hevc {

namespace {

int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// mvLX = mvpLX + mvdLX modulo 2^16 (8.5.3.2.1, equations 8-194 to 8-197).
int16_t add_modulo_2_16(int a, int b) { return static_cast<int16_t>(static_cast<uint16_t>(a + b)); }

// Rounds the magnitude and then restores the sign, so opposite vectors scale alike: with factor
// 128, 5 gives 767 >> 8 = 2 and -5 gives -2.
int scale_component(int distScaleFactor, int v) {
  const int p = distScaleFactor * v;
  const int magnitude = (std::abs(p) + 127) >> 8;
  return clip3(-32768, 32767, p < 0 ? -magnitude : magnitude);
}

}  // namespace

bool same_motion(const pb_motion& a, const pb_motion& b) {
  for (int X = 0; X < 2; X++) {
    if (a.predFlag[X] != b.predFlag[X]) return false;
    // An unused list's vector is ignored because merge derivation can clear predFlag[1] and leave
    // mv[1] set.
    if (a.predFlag[X] && (a.refIdx[X] != b.refIdx[X] || a.mv[X].x != b.mv[X].x ||
                          a.mv[X].y != b.mv[X].y))
      return false;
  }
  return true;
}

bool scale_motion_vector(motion_vector* out, motion_vector mv, int td, int tb) {
  td = clip3(-128, 127, td);
  tb = clip3(-128, 127, tb);
  if (td == 0) {
    *out = mv;
    return false;
  }
  const int tx = (16384 + (std::abs(td) >> 1)) / td;
  // 256 stands for 1.0: td = 2, tb = 1 gives tx = 8192 and factor 128, a half.
  const int distScaleFactor = clip3(-4096, 4095, (tb * tx + 32) >> 6);
  out->x = static_cast<int16_t>(scale_component(distScaleFactor, mv.x));
  out->y = static_cast<int16_t>(scale_component(distScaleFactor, mv.y));
  return true;
}

void derive_pb_motion(const inter_slice& slice, picture& pic, const pb_position& pb,
                      const pb_syntax& syntax, pb_motion* out) {
  if (syntax.merge_flag) {
    derive_merge_motion(slice, pic, pb, syntax.merge_idx, out);
    return;
  }
  for (int X = 0; X < 2; X++) {
    // PRED_L0 and PRED_L1 equal their list's index, hence the comparison with X.
    const bool used = syntax.inter_pred_idc == PRED_BI || syntax.inter_pred_idc == X;
    out->predFlag[X] = used;
    out->refIdx[X] = used ? syntax.ref_idx_lX[X] : -1;
    out->mv[X] = {0, 0};
    if (!used) continue;
    const motion_vector mvp =
        derive_amvp_predictor(slice, pic, pb, X, syntax.ref_idx_lX[X], syntax.mvp_lX_flag[X]);
    out->mv[X].x = add_modulo_2_16(mvp.x, syntax.mvd_lX[X].x);
    out->mv[X].y = add_modulo_2_16(mvp.y, syntax.mvd_lX[X].y);
  }
}

}  // namespace vorlan::hevc
