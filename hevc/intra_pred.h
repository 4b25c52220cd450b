// Intra sample prediction of H.265 8.4.4.2 for 8-bit 4:2:0 pictures, the luma
// most probable modes (8.4.2), the chroma mode (8.4.3) and the intra scan index
// choice (7.4.9.11).
#ifndef VORLAN_HEVC_INTRA_PRED_H
#define VORLAN_HEVC_INTRA_PRED_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "hevc/block_metadata.h"

namespace vorlan::hevc {

struct picture;
struct dsp_function_table;

constexpr int INTRA_PLANAR = 0;
constexpr int INTRA_DC = 1;
constexpr int INTRA_ANGULAR10 = 10;
constexpr int INTRA_ANGULAR26 = 26;

// intraPredAngle of Table 8-4, modes 2..34.
inline constexpr int8_t intra_pred_angle[35] = {0,   0,   32,  26,  21,  17,  13,  9,  5,  2,  0,  -2,
                                                -5,  -9,  -13, -17, -21, -26, -32, -26, -21, -17, -13, -9,
                                                -5,  -2,  0,   2,   5,   9,   13,  17,  21,  26,  32};

// invAngle of Table 8-5, modes 11..25.
inline constexpr int16_t intra_inv_angle[15] = {-4096, -1638, -910, -630, -482, -390, -315, -256,
                                                -315,  -390,  -482, -630, -910, -1638, -4096};

// Reference samples of an N x N block around a centre entry: [0] is p[-1][-1],
// [1..2N] the row above left to right, [-1..-2N] the column on the left top to
// bottom. Read from -2N to 2N this is the substitution order of 8.4.4.2.2.
constexpr int intra_max_reference = 2 * 32;

// Predicts the N x N block of plane cIdx at (x, y) (chroma positions in chroma
// samples) into the picture; angular modes through the kernel table.
void intra_predict_block(const dsp_function_table& dsp, picture& pic, int x, int y, int mode, int N, int cIdx);
// The same for the N x N blocks of both chroma planes at (x, y) in one mode:
// their reference samples are available alike, which is decided once.
void intra_predict_chroma_blocks(const dsp_function_table& dsp, picture& pic, int x, int y, int mode, int N);

void intra_gather_reference_samples(const picture& pic, int x, int y, int N, int cIdx, uint8_t* ref);
// Whether mode filters the reference samples of an N x N luma block (8.4.4.2.3);
// the filter itself depends on nothing else of the mode. Inline: the mode
// estimates ask it for every mode of every block.
inline bool intra_reference_filtered(int N, int mode) {
  if (mode == INTRA_DC || N == 4) return false;
  const int d = std::min(std::abs(mode - 26), std::abs(mode - 10));
  const int threshold = N == 8 ? 7 : N == 16 ? 1 : 0;
  return d > threshold;
}
void intra_filter_reference_samples(const picture& pic, uint8_t* ref, int N, int mode);
// The references of an N x N luma block as every mode that filters them sees
// them, into filtered (another buffer of the same layout); at N = 4, where no
// mode filters, a copy.
void intra_filtered_reference_samples(const picture& pic, const uint8_t* ref, uint8_t* filtered, int N);
void intra_predict_planar(uint8_t* dst, int stride, const uint8_t* ref, int N);
void intra_predict_dc(uint8_t* dst, int stride, const uint8_t* ref, int N, int cIdx);
void intra_predict_angular(uint8_t* dst, int stride, const uint8_t* ref, int N, int mode, int cIdx);

// Whether a neighbouring coding block gives its luma mode as an MPM candidate.
inline bool intra_mpm_neighbour_usable(const cb_info& n) { return n.pred_mode() == MODE_INTRA && !n.pcm_flag(); }

// The three luma MPM candidates from candA and candB, the left and the upper
// neighbour's modes (INTRA_DC where a neighbour gives none).
inline void intra_mpm_candidate_list(int candModeList[3], int candA, int candB) {
  if (candA != candB) {
    candModeList[0] = candA;
    candModeList[1] = candB;
    candModeList[2] = candA != INTRA_PLANAR && candB != INTRA_PLANAR ? INTRA_PLANAR
                      : candA != INTRA_DC && candB != INTRA_DC       ? INTRA_DC
                                                                     : INTRA_ANGULAR26;
  } else if (candA < 2) {
    candModeList[0] = INTRA_PLANAR;
    candModeList[1] = INTRA_DC;
    candModeList[2] = INTRA_ANGULAR26;
  } else {
    candModeList[0] = candA;
    candModeList[1] = 2 + ((candA + 29) % 32);
    candModeList[2] = 2 + ((candA - 2 + 1) % 32);
  }
}

// The three luma MPM candidates of the prediction block at (xPb, yPb);
// map_index is that position's entry in the picture's intra-mode map.
void intra_derive_mpm_candidates(int candModeList[3], int xPb, int yPb, int map_index,
                                 bool availableA, bool availableB, const picture& pic);

// The MPM index (0..2) of mode, or, when the mode is not a candidate, ~rem_intra_luma_pred_mode
// (always negative) after sorting the list ascending.
int intra_mpm_index_or_rem(int mode, int candModeList[3]);

// IntraPredModeC from intra_chroma_pred_mode (0..4) and the luma mode (4:2:0).
int intra_chroma_mode(int intra_chroma_pred_mode, int IntraPredModeY);

// scanIdx of an intra block: 0 diagonal, 1 horizontal, 2 vertical.
int scan_index_intra_luma(int log2_size, int mode);
int scan_index_intra_chroma(int log2_size, int mode);

}  // namespace vorlan::hevc

#endif
