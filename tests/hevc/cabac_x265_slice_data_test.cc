// The entropy decoding of real x265 pictures: a walker over the slice data
// syntax of I, P and B slices (7.3.8: SAO, coding quadtree, coding unit,
// prediction units, transform tree, residual coding) that decodes every bin
// with the CABAC engine, the contexts of all three initTypes and
// decode_residual_block. One wrong initValue, table entry or context selection
// desynchronises the arithmetic decoder, so the check is that every picture
// ends exactly where its slice data ends, with end_of_slice_segment_flag 1
// after the last CTB and 0 after every other.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/cabac_decoder.h"
#include "hevc/context_model.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/nal.h"
#include "hevc/nal_parser.h"
#include "hevc/pps.h"
#include "hevc/ref_pic_set.h"
#include "hevc/residual_coding.h"
#include "hevc/sps.h"
#include "x265_stream.h"

using namespace vorlan::hevc;

namespace {

// The values are the slice_type codes as read_slice_header takes them from the stream, and the
// test also uses them as indices into slices_of_type, so they can't be renumbered.
enum slice_type_value { SLICE_B = 0, SLICE_P = 1, SLICE_I = 2 };

struct slice_header_fields {
  int slice_type = SLICE_I;
  int slice_qp_delta = 0;
  bool slice_sao_luma_flag = false;
  bool slice_sao_chroma_flag = false;
  int num_ref_idx_active[2] = {0, 0};
  bool mvd_l1_zero_flag = false;
  bool cabac_init_flag = false;
  int MaxNumMergeCand = 5;

  int initType() const {
    if (slice_type == SLICE_I) return 0;
    if (slice_type == SLICE_P) return cabac_init_flag ? 2 : 1;
    return cabac_init_flag ? 1 : 2;
  }
};

// Smallest n with 2^n >= v, which is the length of a fixed-length index into v entries: 5 gives 3,
// 4 gives 2, and 1 gives 0, so an index into a single entry takes no bits.
int ceil_log2(int v) {
  int n = 0;
  while ((1 << n) < v) n++;
  return n;
}

// 7.3.6.3
void skip_pred_weight_table(bit_reader& r, const seq_parameter_set& sps, const slice_header_fields& h) {
  r.get_uvlc();  // luma_log2_weight_denom
  if (sps.ChromaArrayType != 0) r.get_svlc();
  for (int list = 0; list < (h.slice_type == SLICE_B ? 2 : 1); list++) {
    const int n = h.num_ref_idx_active[list];
    // All luma flags of a list precede its chroma flags, and both precede the weights, so the
    // flags are kept until the loop that reads the weights. chroma stays zero for monochrome,
    // which skips its values below.
    int luma[16] = {}, chroma[16] = {};
    for (int i = 0; i < n; i++) luma[i] = r.get_bits(1);
    if (sps.ChromaArrayType != 0) {
      for (int i = 0; i < n; i++) chroma[i] = r.get_bits(1);
    }
    for (int i = 0; i < n; i++) {
      if (luma[i]) {
        r.get_svlc();
        r.get_svlc();
      }
      if (chroma[i]) {
        // Four values per entry: a weight and an offset for each of Cb and Cr. Luma has one such
        // pair.
        for (int j = 0; j < 4; j++) r.get_svlc();
      }
    }
  }
}

// 7.3.6.1 for a picture coded as one slice segment, without long-term
// pictures, tiles or wavefronts.
bool read_slice_header(bit_reader& r, int nal_unit_type, const seq_parameter_set& sps, const pic_parameter_set& pps,
                       slice_header_fields* h) {
  // The walker starts at CTB 0 with fresh contexts, so only a segment that opens its picture can
  // be walked.
  if (r.get_bits(1) != 1) return false;  // first_slice_segment_in_pic_flag
  if (is_irap(nal_unit_type)) r.get_bits(1);
  r.get_uvlc();  // slice_pic_parameter_set_id
  r.skip_bits(pps.num_extra_slice_header_bits);
  h->slice_type = r.get_uvlc();
  if (pps.output_flag_present_flag) r.get_bits(1);
  bool slice_temporal_mvp_enabled_flag = false;
  int NumPicTotalCurr = 0;
  // IDR pictures carry neither a picture order count nor a reference picture set, so
  // NumPicTotalCurr stays 0 and the temporal motion vector flag stays false for them.
  if (!is_idr(nal_unit_type)) {
    r.get_bits(sps.log2_max_pic_order_cnt_lsb);
    ref_pic_set slice_set;
    const ref_pic_set* rps = &slice_set;
    error_queue errors;
    // A 0 means the set is coded right here. It is read with the index one past the last set of
    // the SPS, since a set in a slice header may be predicted from those sets.
    if (!r.get_bits(1)) {
      if (!read_short_term_ref_pic_set(errors, sps, r, &slice_set, sps.num_short_term_ref_pic_sets(),
                                       sps.ref_pic_sets, true)) {
        return false;
      }
    } else {
      // The index into the SPS sets has just enough bits for their number: three sets take 2 bits.
      // With one set nothing is coded and the index is 0.
      const int bits = ceil_log2(sps.num_short_term_ref_pic_sets());
      rps = &sps.ref_pic_sets[bits > 0 ? r.get_bits(bits) : 0];
    }
    NumPicTotalCurr = rps->NumUsedByCurrPic;
    if (sps.long_term_ref_pics_present_flag) return false;
    if (sps.sps_temporal_mvp_enabled_flag) slice_temporal_mvp_enabled_flag = r.get_bits(1);
  }
  if (sps.sample_adaptive_offset_enabled_flag) {
    h->slice_sao_luma_flag = r.get_bits(1);
    h->slice_sao_chroma_flag = r.get_bits(1);
  }
  if (h->slice_type != SLICE_I) {
    // The PPS defaults apply unless the override flag that follows is 1. List 1 is active in B
    // slices only.
    h->num_ref_idx_active[0] = pps.num_ref_idx_l0_default_active;
    h->num_ref_idx_active[1] = h->slice_type == SLICE_B ? pps.num_ref_idx_l1_default_active : 0;
    if (r.get_bits(1)) {
      h->num_ref_idx_active[0] = r.get_uvlc() + 1;
      if (h->slice_type == SLICE_B) h->num_ref_idx_active[1] = r.get_uvlc() + 1;
    }
    // With a single usable picture there is nothing to reorder, and the modification flags are
    // absent. Otherwise each entry takes ceil_log2(NumPicTotalCurr) bits, for example 2 bits for
    // three pictures.
    if (pps.lists_modification_present_flag && NumPicTotalCurr > 1) {
      for (int list = 0; list < (h->slice_type == SLICE_B ? 2 : 1); list++) {
        if (r.get_bits(1)) {
          for (int i = 0; i < h->num_ref_idx_active[list]; i++) r.get_bits(ceil_log2(NumPicTotalCurr));
        }
      }
    }
    if (h->slice_type == SLICE_B) h->mvd_l1_zero_flag = r.get_bits(1);
    if (pps.cabac_init_present_flag) h->cabac_init_flag = r.get_bits(1);
    if (slice_temporal_mvp_enabled_flag) {
      // P slices have only list 0, so the flag is inferred as true for them. The collocated index
      // that follows is coded only if the chosen list has more than one entry.
      bool collocated_from_l0_flag = true;
      if (h->slice_type == SLICE_B) collocated_from_l0_flag = r.get_bits(1);
      if (h->num_ref_idx_active[collocated_from_l0_flag ? 0 : 1] > 1) r.get_uvlc();
    }
    if ((pps.weighted_pred_flag && h->slice_type == SLICE_P) || (pps.weighted_bipred_flag && h->slice_type == SLICE_B)) {
      skip_pred_weight_table(r, sps, *h);
    }
    // The stream holds the distance from 5, so a coded 3 leaves two merge candidates. merge_idx()
    // depends on this count.
    h->MaxNumMergeCand = 5 - r.get_uvlc();
  }
  h->slice_qp_delta = r.get_svlc();
  if (pps.pps_slice_chroma_qp_offsets_present_flag) {
    r.get_svlc();
    r.get_svlc();
  }
  // Starts from the PPS value, which a slice may override. The result decides whether the loop
  // filter flag further down is present, so it has to be tracked even though nothing is filtered
  // here.
  bool deblocking_disabled = pps.pps_deblocking_filter_disabled_flag;
  if (pps.deblocking_filter_override_enabled_flag && r.get_bits(1)) {
    deblocking_disabled = r.get_bits(1);
    if (!deblocking_disabled) {
      r.get_svlc();
      r.get_svlc();
    }
  }
  // The flag is coded only when some in-loop filter, SAO or deblocking, is active in this slice.
  // Reading it otherwise would shift all that follows.
  if (pps.pps_loop_filter_across_slices_enabled_flag &&
      (h->slice_sao_luma_flag || h->slice_sao_chroma_flag || !deblocking_disabled)) {
    r.get_bits(1);
  }
  // Tiles and wavefronts would put entry points into the header and restart the arithmetic decoder
  // inside the slice data, which slice_walker does not handle.
  if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) return false;
  if (pps.slice_segment_header_extension_present_flag) r.skip_bits(8 * r.get_uvlc());
  // The alignment starts with a 1 bit. After prepare_for_cabac the caller takes r.data as the
  // first byte of the slice data.
  if (r.get_bits(1) != 1) return false;  // byte_alignment
  r.prepare_for_cabac();
  return true;
}

// Parses the slice data of one picture without reconstructing samples. Decoded values are dropped
// unless later parsing needs them: quadtree depths and skip flags select contexts, and intra modes
// select candidate modes and coefficient scans. The parameter sets and the header are held by
// reference and must outlive the walker. walk() runs once, and consumed() and coefficients() are
// meaningful after it.
class slice_walker {
 public:
  // The maps hold one entry per 4x4 luma block. Modes start as 1, DC, the value that stands for a
  // neighbour without an intra mode.
  slice_walker(const seq_parameter_set& sps, const pic_parameter_set& pps, const slice_header_fields& h,
               const uint8_t* data, int length)
      : sps_(sps), pps_(pps), header_(h),
        width4_(sps.pic_width_in_luma_samples / 4), height4_(sps.pic_height_in_luma_samples / 4),
        depth_(width4_ * height4_, 0), mode_(width4_ * height4_, 1), skip_(width4_ * height4_, 0) {
    cabac_decoder_init(&d_, data, length);
    cabac_decoder_start(&d_);
    // The initial context states depend on both the initType and the slice QP, so an error in
    // either desynchronises the decoder.
    m_.init(h.initType(), pps.pic_init_qp + h.slice_qp_delta);
  }

  // CTBs decoded before end_of_slice_segment_flag was 1; -1 when it came early
  // or never.
  int walk() {
    const int ctbs = sps_.PicSizeInCtbsY;
    for (int ctb = 0; ctb < ctbs; ctb++) {
      // CTBs run in raster order: with 3 CTBs per row, CTB 7 is at rx 1, ry 2.
      const int rx = ctb % sps_.PicWidthInCtbsY, ry = ctb / sps_.PicWidthInCtbsY;
      if (header_.slice_sao_luma_flag || header_.slice_sao_chroma_flag) sao(rx, ry);
      coding_quadtree(rx << sps_.CtbLog2SizeY, ry << sps_.CtbLog2SizeY, sps_.CtbLog2SizeY, 0);
      const int end_of_slice_segment_flag = cabac_decode_terminate(&d_);
      // The flag must be 1 at the last CTB and 0 before it; either mismatch gives -1, so the rest
      // of a desynchronised slice is not parsed.
      if (end_of_slice_segment_flag != (ctb == ctbs - 1)) return -1;
    }
    return ctbs;
  }
  int consumed() const { return static_cast<int>(cabac_decoder_position(&d_) - d_.start); }
  long coefficients() const { return coefficients_; }

 private:
  // Each call advances the arithmetic decoder and adapts the context. Calls whose result is
  // ignored are therefore still needed, and their order must follow the syntax exactly.
  int bin(int ctxIdx) { return cabac_decode_bin(&d_, &m_[ctxIdx]); }

  // 7.3.8.3
  void sao(int rx, int ry) {
    // A CTB that merges takes all SAO parameters from its left or upper neighbour, so nothing more
    // is coded for it. The first column has no left flag and the first row no upper flag.
    if (rx > 0 && bin(CONTEXT_MODEL_SAO_MERGE_FLAG)) return;
    if (ry > 0 && bin(CONTEXT_MODEL_SAO_MERGE_FLAG)) return;
    // Declared outside the loop because Cr has no type of its own and reuses the one decoded for
    // Cb.
    int type = 0;
    for (int cIdx = 0; cIdx < 3; cIdx++) {
      if (!(cIdx == 0 ? header_.slice_sao_luma_flag : header_.slice_sao_chroma_flag)) continue;
      if (cIdx < 2) {
        type = bin(CONTEXT_MODEL_SAO_TYPE_IDX) ? 1 + cabac_decode_bypass(&d_) : 0;
      }
      if (type == 0) continue;
      int offset_abs[4];
      // The largest offset grows with the bit depth up to 10 bits: 8-bit video gives (1 << 3) - 1
      // = 7, 10-bit gives 31.
      for (int& a : offset_abs) a = cabac_decode_tu_bypass(&d_, (1 << (std::min(sps_.BitDepthY, 10) - 5)) - 1);
      // Type 1 is the band offset: signs for the nonzero offsets only, then a 5-bit band position.
      // Type 2 is the edge offset, whose signs are implied; its 2-bit class is coded for luma and
      // Cb, and Cr shares the one of Cb.
      if (type == 1) {
        for (int a : offset_abs) {
          if (a != 0) cabac_decode_bypass(&d_);
        }
        cabac_decode_fl_bypass(&d_, 5);
      } else if (cIdx < 2) {
        cabac_decode_fl_bypass(&d_, 2);
      }
    }
  }

  int& depth_at(int x, int y) { return depth_[(x >> 2) + (y >> 2) * width4_]; }
  int& mode_at(int x, int y) { return mode_[(x >> 2) + (y >> 2) * width4_]; }
  uint8_t& skip_at(int x, int y) { return skip_[(x >> 2) + (y >> 2) * width4_]; }

  // Writes one value over the picture part of a block of the 4x4 maps.
  template <typename T>
  void fill(std::vector<T>& map, int x0, int y0, int w, int h, T value) {
    // Steps of 4 samples touch each map entry once, and the picture bounds keep the writes inside
    // the maps.
    for (int y = y0; y < y0 + h && y < sps_.pic_height_in_luma_samples; y += 4) {
      for (int x = x0; x < x0 + w && x < sps_.pic_width_in_luma_samples; x += 4) map[(x >> 2) + (y >> 2) * width4_] = value;
    }
  }

  // Recurses in z-order down to the coding units. The order matters because each unit reads the
  // map entries that the units to its left and above have written.
  void coding_quadtree(int x0, int y0, int log2CbSize, int cqtDepth) {
    const int size = 1 << log2CbSize;
    int split_cu_flag;
    if (x0 + size <= sps_.pic_width_in_luma_samples && y0 + size <= sps_.pic_height_in_luma_samples &&
        log2CbSize > sps_.MinCbLog2SizeY) {
      // Each neighbour that is split deeper than this level raises the context by one. At cqtDepth
      // 1 a left neighbour of depth 2 and an upper one of depth 1 give offset 1.
      const int condL = x0 > 0 && depth_at(x0 - 1, y0) > cqtDepth;
      const int condA = y0 > 0 && depth_at(x0, y0 - 1) > cqtDepth;
      split_cu_flag = bin(CONTEXT_MODEL_SPLIT_CU_FLAG + condL + condA);
    } else {
      // No bin is coded here. A block that crosses the picture edge is split until it fits, and a
      // block of the minimum size is not split. In a 200x120 picture with 64x64 CTBs, the one at
      // (192, 64) is split this way.
      split_cu_flag = log2CbSize > sps_.MinCbLog2SizeY;
    }
    // Starts a new quantization group, which may code one QP delta. Smaller blocks leave the flag
    // alone, so the coding units within one group share a single delta.
    if (pps_.cu_qp_delta_enabled_flag && log2CbSize >= pps_.Log2MinCuQpDeltaSize) IsCuQpDeltaCoded_ = false;
    if (split_cu_flag) {
      const int half = size / 2;
      for (int i = 0; i < 4; i++) {
        const int x = x0 + (i & 1) * half, y = y0 + (i >> 1) * half;
        // Quarters that start outside the picture have no syntax at all.
        if (x < sps_.pic_width_in_luma_samples && y < sps_.pic_height_in_luma_samples) {
          coding_quadtree(x, y, log2CbSize - 1, cqtDepth + 1);
        }
      }
      return;
    }
    fill(depth_, x0, y0, size, size, cqtDepth);
    coding_unit(x0, y0, log2CbSize, cqtDepth);
  }

  // 8.4.2
  int luma_mode(int xPb, int yPb, int prev_intra_luma_pred_flag, int mpm_idx, int rem) {
    // A neighbour outside the picture counts as DC. Inter and skipped units need no special case
    // because coding_unit writes 1 into the map for them.
    const int A = xPb > 0 ? mode_at(xPb - 1, yPb) : 1;
    // The upper neighbour is used only inside the same CTB. With 32x32 CTBs, a block at yPb 32 has
    // 31 >= 32 false and takes DC in its place.
    const bool above_in_ctb = yPb - 1 >= ((yPb >> sps_.CtbLog2SizeY) << sps_.CtbLog2SizeY);
    const int B = yPb > 0 && above_in_ctb ? mode_at(xPb, yPb - 1) : 1;
    int cand[3];
    if (A == B) {
      if (A < 2) {
        cand[0] = 0, cand[1] = 1, cand[2] = 26;
      } else {
        // The two angular modes next to A, wrapping around within 2..34: A = 10 gives 9 and 11,
        // and A = 2 gives 33 and 3.
        cand[0] = A, cand[1] = 2 + ((A + 29) % 32), cand[2] = 2 + ((A - 2 + 1) % 32);
      }
    } else {
      cand[0] = A, cand[1] = B;
      // The third candidate is the first of planar (0), DC (1) and vertical (26) that is neither A
      // nor B.
      cand[2] = (A != 0 && B != 0) ? 0 : (A != 1 && B != 1) ? 1 : 26;
    }
    if (prev_intra_luma_pred_flag) return cand[mpm_idx];
    // rem counts only the modes that are not candidates, so each candidate at or below the running
    // value moves it up by one, which works only in ascending order. With candidates 0, 1, 26, rem
    // 23 becomes 25, while rem 24 reaches 26 and moves on to 27.
    std::sort(cand, cand + 3);
    int mode = rem;
    for (int c : cand) mode += mode >= c;
    return mode;
  }

  void coding_unit(int x0, int y0, int log2CbSize, int ctDepth) {
    cu_transquant_bypass_flag_ = pps_.transquant_bypass_enabled_flag && bin(CONTEXT_MODEL_CU_TRANSQUANT_BYPASS_FLAG);
    const int size = 1 << log2CbSize;
    bool cu_skip_flag = false;
    if (header_.slice_type != SLICE_I) {
      // The context offset is the number of skipped neighbours, 0 to 2. This is why the skip map
      // is written for every unit, including those that are not skipped.
      const int condL = x0 > 0 && skip_at(x0 - 1, y0);
      const int condA = y0 > 0 && skip_at(x0, y0 - 1);
      cu_skip_flag = bin(CONTEXT_MODEL_CU_SKIP_FLAG + condL + condA);
    }
    fill<uint8_t>(skip_, x0, y0, size, size, cu_skip_flag);
    if (cu_skip_flag) {
      // Later intra blocks read this map for their candidates and must see DC here.
      fill(mode_, x0, y0, size, size, 1);
      merge_idx();
      return;
    }
    const bool intra = header_.slice_type == SLICE_I || bin(CONTEXT_MODEL_PRED_MODE_FLAG);
    if (!intra) {
      fill(mode_, x0, y0, size, size, 1);
      const int part = inter_part_mode(log2CbSize);
      bool merge_2Nx2N = false;
      // The asymmetric partitions cut at a quarter of the size: a 32x32 unit with part 4 has a
      // 32x8 unit followed by a 32x24 one. The units are parsed in that order.
      const int half = size / 2, quarter = size / 4;
      switch (part) {
        case 0: merge_2Nx2N = prediction_unit(size, size, ctDepth); break;
        case 1: prediction_unit(size, half, ctDepth), prediction_unit(size, half, ctDepth); break;
        case 2: prediction_unit(half, size, ctDepth), prediction_unit(half, size, ctDepth); break;
        case 3:
          for (int i = 0; i < 4; i++) prediction_unit(half, half, ctDepth);
          break;
        case 4: prediction_unit(size, quarter, ctDepth), prediction_unit(size, size - quarter, ctDepth); break;
        case 5: prediction_unit(size, size - quarter, ctDepth), prediction_unit(size, quarter, ctDepth); break;
        case 6: prediction_unit(quarter, size, ctDepth), prediction_unit(size - quarter, size, ctDepth); break;
        case 7: prediction_unit(size - quarter, size, ctDepth), prediction_unit(quarter, size, ctDepth); break;
      }
      // A merged 2Nx2N unit without residual would have been coded as skipped, so rqt_root_cbf is
      // not sent for it and counts as 1. In other cases a 0 ends the unit without a transform
      // tree.
      if (!merge_2Nx2N && !bin(CONTEXT_MODEL_RQT_ROOT_CBF)) return;
      IntraSplitFlag_ = false;
      // When the SPS allows no inter transform hierarchy, a unit with more than one partition is
      // still split once, without a flag.
      interSplitFlag_ = sps_.max_transform_hierarchy_depth_inter == 0 && part != 0;
      MaxTrafoDepth_ = sps_.max_transform_hierarchy_depth_inter;
      cu_intra_ = false;
      transform_tree(x0, y0, x0, y0, log2CbSize, 0, 0, false, false);
      return;
    }
    bool NxN = false;
    // Intra units can be split into four only at the minimum coding block size. At larger sizes no
    // bin is present.
    if (log2CbSize == sps_.MinCbLog2SizeY) NxN = bin(CONTEXT_MODEL_PART_MODE) == 0;
    const int pb = NxN ? size / 2 : size, parts = NxN ? 4 : 1;
    int prev[4];
    for (int& p : prev) p = 0;
    // The flags of all partitions come before the first mpm_idx or remaining mode, so this loop
    // can't be joined with the next one.
    for (int i = 0; i < parts; i++) prev[i] = bin(CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG);
    for (int i = 0; i < parts; i++) {
      const int xPb = x0 + (i & 1) * pb, yPb = y0 + (i >> 1) * pb;
      int mpm_idx = 0, rem = 0;
      if (prev[i]) {
        mpm_idx = cabac_decode_tu_bypass(&d_, 2);
      } else {
        rem = static_cast<int>(cabac_decode_fl_bypass(&d_, 5));
      }
      // The mode is stored before the next partition is parsed, because that partition may use it
      // as its left or upper neighbour.
      fill(mode_, xPb, yPb, pb, pb, luma_mode(xPb, yPb, prev[i], mpm_idx, rem));
    }
    const int intra_chroma_pred_mode =
        bin(CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE) ? static_cast<int>(cabac_decode_fl_bypass(&d_, 2)) : 4;
    // Chroma has one mode per coding unit here, derived from the first luma partition.
    const int luma = mode_at(x0, y0);
    if (intra_chroma_pred_mode == 4) {
      IntraPredModeC_ = luma;
    } else {
      static const int kModes[4] = {0, 26, 10, 1};
      // An explicit mode equal to the luma mode would duplicate the derived mode 4, so it stands
      // for 34: luma 26 with a coded 1 gives 34. The scan of the chroma blocks depends on the
      // result.
      IntraPredModeC_ = kModes[intra_chroma_pred_mode] == luma ? 34 : kModes[intra_chroma_pred_mode];
    }
    IntraSplitFlag_ = NxN;
    interSplitFlag_ = false;
    // The forced split of an NxN unit does not use up the hierarchy depth, so one more level is
    // allowed.
    MaxTrafoDepth_ = sps_.max_transform_hierarchy_depth_intra + IntraSplitFlag_;
    cu_intra_ = true;
    transform_tree(x0, y0, x0, y0, log2CbSize, 0, 0, false, false);
  }

  // 9.3.3.7 and Table 9-41: 0 2Nx2N, 1 2NxN, 2 Nx2N, 3 NxN, 4 2NxnU, 5 2NxnD,
  // 6 nLx2N, 7 nRx2N.
  int inter_part_mode(int log2CbSize) {
    if (bin(CONTEXT_MODEL_PART_MODE)) return 0;
    const bool horizontal = bin(CONTEXT_MODEL_PART_MODE + 1);
    // At the minimum size there are no asymmetric shapes. An 8x8 unit can't be NxN, so its second
    // bin already settles Nx2N; larger units need a third bin to tell the two apart.
    if (log2CbSize == sps_.MinCbLog2SizeY) {
      if (horizontal) return 1;
      if (log2CbSize == 3) return 2;
      return bin(CONTEXT_MODEL_PART_MODE + 2) ? 2 : 3;
    }
    if (!sps_.amp_enabled_flag) return horizontal ? 1 : 2;
    // A 1 means the symmetric shape. Otherwise a bypass bin picks the position of the cut: bins 0,
    // 1, 0 and then bypass 1 give 4 + 1 = 5, 2NxnD.
    if (bin(CONTEXT_MODEL_PART_MODE + 3)) return horizontal ? 1 : 2;
    const int position = cabac_decode_bypass(&d_);
    return horizontal ? 4 + position : 6 + position;
  }

  void merge_idx() {
    // Only the first bin has a context; the rest are bypass bins. With a single candidate the
    // index is 0 and nothing is coded.
    if (header_.MaxNumMergeCand > 1 && bin(CONTEXT_MODEL_MERGE_IDX)) {
      cabac_decode_tu_bypass(&d_, header_.MaxNumMergeCand - 2);
    }
  }

  // 7.3.8.6; returns merge_flag.
  bool prediction_unit(int nPbW, int nPbH, int ctDepth) {
    // A merged unit inherits its motion, so no direction, reference index or vector difference
    // follows.
    if (bin(CONTEXT_MODEL_MERGE_FLAG)) {
      merge_idx();
      return true;
    }
    int inter_pred_idc = 0;  // PRED_L0
    if (header_.slice_type == SLICE_B) {
      // A sum of 12 means 8x4 or 4x8. Those blocks can't be bi-predicted, so the first bin is
      // absent for them.
      if (nPbW + nPbH != 12 && bin(CONTEXT_MODEL_INTER_PRED_IDC + ctDepth)) {
        inter_pred_idc = 2;  // PRED_BI
      } else {
        inter_pred_idc = bin(CONTEXT_MODEL_INTER_PRED_IDC + 4);
      }
    }
    for (int list = 0; list < 2; list++) {
      // Skips list 0 when the unit predicts from list 1 only, and list 1 when it predicts from
      // list 0 only. The value 2 skips neither.
      if (inter_pred_idc == 1 - list) continue;
      const int cMax = header_.num_ref_idx_active[list] - 1;
      if (cMax > 0) {
        int ref_idx = 0;
        // Truncated unary with contexts for the first two bins only. At cMax there is no closing
        // 0: with four references, index 3 is coded as 1, 1, 1.
        while (ref_idx < cMax && (ref_idx >= 2 ? cabac_decode_bypass(&d_) : bin(CONTEXT_MODEL_REF_IDX + ref_idx))) {
          ref_idx++;
        }
      }
      // With mvd_l1_zero_flag the list 1 difference of a bi-predicted unit is zero and is not
      // coded, but its mvp flag still is.
      if (!(list == 1 && header_.mvd_l1_zero_flag && inter_pred_idc == 2)) mvd_coding();
      bin(CONTEXT_MODEL_MVP_FLAG);
    }
    return false;
  }

  // 7.3.8.9
  void mvd_coding() {
    // Braces guarantee left-to-right evaluation, so the horizontal flag is decoded before the
    // vertical one. Both components interleave: the greater0 flags, the greater1 flags, then
    // remainder and sign for each component.
    const int greater0[2] = {bin(CONTEXT_MODEL_ABS_MVD_GREATER0_FLAG), bin(CONTEXT_MODEL_ABS_MVD_GREATER0_FLAG)};
    int greater1[2] = {0, 0};
    for (int c = 0; c < 2; c++) {
      if (greater0[c]) greater1[c] = bin(CONTEXT_MODEL_ABS_MVD_GREATER1_FLAG);
    }
    for (int c = 0; c < 2; c++) {
      if (!greater0[c]) continue;
      if (greater1[c]) cabac_decode_egk_bypass(&d_, 1);
      cabac_decode_bypass(&d_);
    }
  }

  void transform_tree(int x0, int y0, int xBase, int yBase, int log2TrafoSize, int trafoDepth, int blkIdx,
                      bool parent_cbf_cb, bool parent_cbf_cr) {
    int split_transform_flag;
    // The flag is coded only where there is a real choice: the size is within the transform
    // limits, depth is left, and no split is forced at the top level.
    if (log2TrafoSize <= sps_.Log2MaxTrafoSize && log2TrafoSize > sps_.Log2MinTrafoSize &&
        trafoDepth < MaxTrafoDepth_ && !(IntraSplitFlag_ && trafoDepth == 0) &&
        !(interSplitFlag_ && trafoDepth == 0)) {
      // Larger blocks use lower contexts: 32x32 has offset 0 and 8x8 has offset 2.
      split_transform_flag = bin(CONTEXT_MODEL_SPLIT_TRANSFORM_FLAG + 5 - log2TrafoSize);
    } else {
      // Without a flag, a block above the largest transform size is split, as is the top level of
      // a unit with a forced split. Anything else is a leaf.
      split_transform_flag = log2TrafoSize > sps_.Log2MaxTrafoSize || ((IntraSplitFlag_ || interSplitFlag_) && trafoDepth == 0);
    }
    bool cbf_cb = false, cbf_cr = false;
    if (log2TrafoSize > 2) {
      // A chroma flag of 0 covers the whole subtree, so children read their own flag only if the
      // parent had it set.
      if (trafoDepth == 0 || parent_cbf_cb) cbf_cb = bin(CONTEXT_MODEL_CBF_CHROMA + trafoDepth);
      if (trafoDepth == 0 || parent_cbf_cr) cbf_cr = bin(CONTEXT_MODEL_CBF_CHROMA + trafoDepth);
    } else {
      // 4x4 luma blocks share the chroma block of their 8x8 parent.
      cbf_cb = parent_cbf_cb;
      cbf_cr = parent_cbf_cr;
    }
    if (split_transform_flag) {
      const int half = 1 << (log2TrafoSize - 1);
      for (int i = 0; i < 4; i++) {
        transform_tree(x0 + (i & 1) * half, y0 + (i >> 1) * half, x0, y0, log2TrafoSize - 1, trafoDepth + 1, i,
                       cbf_cb, cbf_cr);
      }
      return;
    }
    // An inter unit that reaches this point unsplit and without chroma coefficients must have luma
    // ones, since its root flag said there is a residual. The flag is then inferred as 1.
    const int cbf_luma =
        cu_intra_ || trafoDepth != 0 || cbf_cb || cbf_cr ? bin(CONTEXT_MODEL_CBF_LUMA + (trafoDepth == 0 ? 1 : 0)) : 1;
    if (!cbf_luma && !cbf_cb && !cbf_cr) return;
    // The delta comes with the first block of the group that has any coefficients. For 4x4 luma
    // blocks the chroma flags are those of the parent, so it can come with a block that has no
    // residual of its own.
    if (pps_.cu_qp_delta_enabled_flag && !IsCuQpDeltaCoded_) {
      int cu_qp_delta_abs = 0;
      while (cu_qp_delta_abs < 5 && bin(CONTEXT_MODEL_CU_QP_DELTA_ABS + (cu_qp_delta_abs > 0))) cu_qp_delta_abs++;
      // The prefix has at most five 1 bins, and only a full prefix is followed by an Exp-Golomb
      // suffix: 7 is five 1 bins plus a suffix of 2.
      if (cu_qp_delta_abs == 5) cu_qp_delta_abs += cabac_decode_egk_bypass(&d_, 0);
      if (cu_qp_delta_abs > 0) cabac_decode_bypass(&d_);
      IsCuQpDeltaCoded_ = true;
    }
    if (cbf_luma) residual(log2TrafoSize, 0, cu_intra_ ? mode_at(x0, y0) : -1);
    if (log2TrafoSize > 2) {
      if (cbf_cb) residual(log2TrafoSize - 1, 1, cu_intra_ ? IntraPredModeC_ : -1);
      if (cbf_cr) residual(log2TrafoSize - 1, 2, cu_intra_ ? IntraPredModeC_ : -1);
    } else if (blkIdx == 3) {
      // The 4x4 chroma blocks of an 8x8 area follow its fourth luma block, so blocks 0 to 2 read
      // none although their flags may be set.
      if (cbf_cb) residual(2, 1, cu_intra_ ? IntraPredModeC_ : -1);
      if (cbf_cr) residual(2, 2, cu_intra_ ? IntraPredModeC_ : -1);
    }
    (void)xBase;
    (void)yBase;
  }

  // 7.4.9.11: mode-dependent scans for intra 4x4 blocks and 8x8 luma blocks
  // (predModeIntra -1 for inter blocks).
  void residual(int log2TrafoSize, int cIdx, int predModeIntra) {
    int scanIdx = 0;
    if (log2TrafoSize == 2 || (log2TrafoSize == 3 && cIdx == 0)) {
      // Modes around horizontal (10) use the vertical scan 2, and modes around vertical (26) use
      // the horizontal scan 1. Everything else, including inter blocks with -1, keeps the diagonal
      // scan 0.
      if (predModeIntra >= 6 && predModeIntra <= 14) scanIdx = 2;
      if (predModeIntra >= 22 && predModeIntra <= 30) scanIdx = 1;
    }
    const residual_block_params params{log2TrafoSize,
                                       cIdx,
                                       scanIdx,
                                       pps_.transform_skip_enabled_flag != 0,
                                       cu_transquant_bypass_flag_,
                                       pps_.sign_data_hiding_enabled_flag != 0};
    decode_residual_block(&d_, &m_, params, &coeffs_);
    coefficients_ += coeffs_.count;
  }

  const seq_parameter_set& sps_;
  const pic_parameter_set& pps_;
  const slice_header_fields& header_;
  // Must stay declared before the maps: members are initialised in declaration order, and the map
  // sizes are computed from these two.
  int width4_, height4_;
  std::vector<int> depth_, mode_;
  std::vector<uint8_t> skip_;
  cabac_decoder d_;
  context_model_table m_;
  coeff_list coeffs_;
  long coefficients_ = 0;
  // Belongs to the quantization group, not to the coding unit. coding_quadtree clears it and
  // transform_tree sets it.
  bool IsCuQpDeltaCoded_ = false;
  bool cu_transquant_bypass_flag_ = false;
  // From here to IntraPredModeC_ the members describe the current coding unit. coding_unit sets
  // those that apply before it calls transform_tree, which reads them at every level.
  bool IntraSplitFlag_ = false;
  bool interSplitFlag_ = false;
  bool cu_intra_ = true;
  int MaxTrafoDepth_ = 0;
  int IntraPredModeC_ = 0;
};

// One encoder run. The name becomes part of the test name, so it may hold only letters, digits and
// underscores and must be unique.
struct stream_case {
  const char* name;
  int width, height, frames;
  const char* source;
  const char* x265;
};

class SliceData : public ::testing::TestWithParam<stream_case> {
 protected:
  void SetUp() override { ASSERT_EQ(hevc_lib_init(), 0); }
  void TearDown() override { hevc_lib_free(); }
};

TEST_P(SliceData, EveryPictureEndsWhereItsSliceDataEnds) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not installed";
  const stream_case& c = GetParam();
  x265_stream::options o;
  o.width = c.width;
  o.height = c.height;
  o.frames = c.frames;
  o.source = c.source;
  o.x265 = std::string("--no-open-gop ") + c.x265;
  x265_stream::stream s(o);
  ASSERT_TRUE(s.ok()) << s.log();
  const std::vector<uint8_t> bytes = s.bytes();

  nal_parser parser;
  // The whole stream goes in at once. The flush is needed for the last NAL unit, which no further
  // start code delimits.
  parser.push_data(bytes.data(), static_cast<int>(bytes.size()), 0, nullptr);
  parser.flush_data();
  error_queue errors;
  // The sizes cover the id ranges of the standard, 0 to 15 for SPS and 0 to 63 for PPS, so the ids
  // index the tables directly.
  auto sps_table = std::make_unique<seq_parameter_set[]>(16);
  auto pps_table = std::make_unique<pic_parameter_set[]>(64);
  int pictures = 0;
  int slices_of_type[3] = {0, 0, 0};
  long coefficients = 0;
  while (std::unique_ptr<nal_unit> unit = parser.pop()) {
    bit_reader r;
    r.init(unit->data.get(), unit->size);
    nal_header header;
    header.read(r);
    if (header.nal_unit_type == NAL_SPS) {
      seq_parameter_set sps;
      ASSERT_EQ(sps.read(errors, r), 0);
      sps_table[sps.seq_parameter_set_id] = sps;
    } else if (header.nal_unit_type == NAL_PPS) {
      pic_parameter_set pps;
      // Reads against the SPS table, so the SPS has to be stored before its PPS arrives.
      ASSERT_TRUE(pps.read(errors, r, sps_table.get()));
      pps_table[pps.pps_pic_parameter_set_id] = pps;
    } else if (header.nal_unit_type <= NAL_CRA_NUT) {
      SCOPED_TRACE(::testing::Message() << "picture " << pictures << " NAL type " << int(header.nal_unit_type));
      // slice_pic_parameter_set_id follows one flag, or two in IRAP pictures.
      bit_reader peek = r;
      // Works on a copy of the reader: the PPS must be known before the header can be parsed, and
      // read_slice_header starts again from the first bit.
      peek.get_bits(is_irap(header.nal_unit_type) ? 2 : 1);
      pic_parameter_set& pps = pps_table[peek.get_uvlc()];
      const seq_parameter_set& sps = sps_table[pps.pps_seq_parameter_set_id];
      ASSERT_TRUE(pps.compute_derived_values(sps));
      slice_header_fields h;
      ASSERT_TRUE(read_slice_header(r, header.nal_unit_type, sps, pps, &h));
      // Keeps the index into slices_of_type below its three entries.
      ASSERT_LE(h.slice_type, 2);
      slices_of_type[h.slice_type]++;
      // A NAL unit never ends in a zero byte (7.4.2); one before a four-byte
      // start code belongs to that start code.
      int length = static_cast<int>(unit->data.get() + unit->size - r.data);
      while (length > 0 && r.data[length - 1] == 0) length--;
      std::vector<uint8_t> slice_data(r.data, r.data + length);  // exactly the bytes, for the sanitizers
      slice_walker walker(sps, pps, h, slice_data.data(), length);
      EXPECT_EQ(walker.walk(), sps.PicSizeInCtbsY);
      // Must come after walk(). A wrong table entry may still produce plausible end flags, but it
      // is unlikely to stop at exactly the last byte as well.
      EXPECT_EQ(walker.consumed(), length);
      coefficients += walker.coefficients();
      pictures++;
    }
    parser.free_unit(std::move(unit));
  }
  // Each picture is a single slice segment, so the slices walked must equal the frames encoded.
  EXPECT_EQ(pictures, c.frames);
  // Guards against streams so empty that they would hardly exercise the residual decoding.
  EXPECT_GT(coefficients, 100);
  // The space after the 1 keeps a value such as 12 from matching. Cases without this option must
  // contain inter slices, or the inter syntax would go untested.
  if (std::string(c.x265).find("--keyint 1 ") == std::string::npos) {
    EXPECT_GT(slices_of_type[SLICE_P] + slices_of_type[SLICE_B], 0);
  }
}

// The 200x120 cases with 64x64 CTBs have 4x2 CTBs, the last column 8 samples wide and the last row
// 56 high, which exercises the inferred splits at the picture edge.
const stream_case kStreamCases[] = {
    // Intra pictures: initType 0.
    {"intra_ctu16_min8_qp30", 64, 64, 3, "testsrc2", "--keyint 1 --ctu 16 --min-cu-size 8 --qp 30 --no-sao"},
    {"intra_ctu32_qp12_sao", 96, 64, 3, "mandelbrot", "--keyint 1 --ctu 32 --qp 12 --sao"},
    {"intra_ctu64_qp40_sao_odd_size", 200, 120, 3, "testsrc2", "--keyint 1 --ctu 64 --qp 40 --sao"},
    {"intra_signhide_tskip_qp20", 64, 64, 3, "mandelbrot", "--keyint 1 --ctu 32 --qp 20 --signhide --tskip --no-sao"},
    {"intra_deep_tu_rd6", 64, 64, 3, "testsrc2", "--keyint 1 --ctu 32 --qp 25 --rd 6 --tu-intra-depth 3 --sao"},
    {"intra_aq_cu_qp_delta", 128, 64, 3, "mandelbrot", "--keyint 1 --ctu 32 --crf 24 --aq-mode 2 --sao"},
    {"intra_lossless", 64, 64, 3, "testsrc2", "--keyint 1 --ctu 16 --lossless"},
    {"intra_qp51", 64, 64, 3, "mandelbrot", "--keyint 1 --ctu 32 --qp 51 --sao"},
    {"intra_qp0", 64, 32, 3, "testsrc2", "--keyint 1 --ctu 16 --qp 0 --no-sao"},
    // P pictures: initType 1.
    {"p_ctu32_qp27", 96, 64, 5, "testsrc2", "--bframes 0 --ref 1 --ctu 32 --qp 27 --sao"},
    {"p_ref3_amp_rect", 128, 64, 5, "mandelbrot", "--bframes 0 --ref 3 --ctu 32 --qp 22 --amp --rect --rd 6 --tu-inter-depth 2"},
    {"p_min8_weightp_merge2", 64, 64, 5, "testsrc2", "--bframes 0 --ref 2 --ctu 16 --min-cu-size 8 --qp 32 --weightp --max-merge 2"},
    // B pictures: initType 2.
    {"b_ctu32_qp30", 96, 64, 7, "mandelbrot", "--bframes 3 --b-adapt 0 --ref 4 --ctu 32 --qp 30 --sao"},
    {"b_ctu64_amp_weightb_odd_size", 200, 120, 6, "testsrc2", "--bframes 2 --b-adapt 0 --ref 3 --ctu 64 --qp 35 --amp --rect --weightb --sao"},
    {"b_ctu16_tskip_signhide_lossless", 64, 64, 5, "mandelbrot", "--bframes 2 --b-adapt 0 --ref 2 --ctu 16 --lossless --tskip"},
};

INSTANTIATE_TEST_SUITE_P(X265, SliceData, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<stream_case>& p) { return std::string(p.param.name); });

}  // namespace
