// The sample filters of the deblocking filter (H.265 8.7.2.5) for 8-bit
// samples: the luma decisions with the strong and normal filters, the chroma
// filter, and the tables and QP mapping that give their thresholds.
#ifndef VORLAN_HEVC_DEBLOCK_FILTER_H
#define VORLAN_HEVC_DEBLOCK_FILTER_H

#include <cstddef>
#include <cstdint>

namespace vorlan::hevc {

// beta' and tC' of 8.7.2.5.3, indexed by Q.
extern const uint8_t deblock_beta_table[52];
extern const uint8_t deblock_tc_table[54];

// beta and tC of a luma edge (8.7.2.5.3) from qPL, Bs and the doubled offsets of
// the slice containing q0,0.
int deblock_luma_beta(int qPL, int beta_offset);
int deblock_luma_tc(int qPL, int bS, int tc_offset);
// tC of a chroma edge (8.7.2.5.5) from QpC (chroma_qp_mapping of the average
// QpY plus the PPS offset, not clipped) and the doubled tC offset.
int deblock_chroma_tc(int QpC, int tc_offset);

// One edge segment of four lines. q0 points at sample q0 of the first line;
// `across` steps from p0 to q0 (1 for a vertical edge, the stride for a
// horizontal one) and `along` from one line to the next. A side whose flag is
// false keeps its samples (pcm and transquant-bypass blocks).
void deblock_luma_segment(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, int beta, int tc, bool filter_p,
                          bool filter_q);

// The thresholds and side flags of one luma segment; beta 0 leaves it alone.
struct deblock_luma_params {
  int beta = 0, tc = 0;
  bool filter_p = false, filter_q = false;
};

// Two segments that follow each other along one edge (lines 0-3 and 4-7),
// filtered together, each as deblock_luma_segment filters it.
void deblock_luma_segment_pair(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const deblock_luma_params& first,
                               const deblock_luma_params& second);
void deblock_chroma_segment(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, int tc, bool filter_p,
                            bool filter_q);
// The segments at the same place in Cb and Cr, filtered together, each with
// its own tC and the sides' flags of both.
void deblock_chroma_segment_cb_cr(uint8_t* cb_q0, uint8_t* cr_q0, ptrdiff_t across, ptrdiff_t along, int tc_cb,
                                  int tc_cr, bool filter_p, bool filter_q);

}  // namespace vorlan::hevc

#endif
