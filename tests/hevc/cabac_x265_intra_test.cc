// The entropy decoding of real x265 intra pictures: a walker over the slice
// data syntax of I slices (7.3.8: SAO, coding quadtree, coding unit, transform
// tree, residual coding) that decodes every bin with the CABAC engine, the
// initType 0 contexts and decode_residual_block. One wrong initValue, table
// entry or context selection desynchronises the arithmetic decoder, so the
// check is that every picture ends exactly where its slice data ends, with
// end_of_slice_segment_flag 1 after the last CTB and 0 after every other.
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
#include "hevc/residual_coding.h"
#include "hevc/sps.h"
#include "x265_stream.h"

namespace {

// Slice header values that the later parsing depends on: the QP delta feeds the context
// initialisation, and the two SAO flags decide whether SAO syntax is present in the CTBs. Both
// flags stay false when the SPS disables SAO, because the header then carries no bits for them.
struct intra_slice_header {
  int slice_qp_delta = 0;
  bool slice_sao_luma_flag = false;
  bool slice_sao_chroma_flag = false;
};

// 7.3.6.1 for the first slice segment of an IDR picture with one I slice.
bool read_idr_slice_header(bit_reader& r, const seq_parameter_set& sps, const pic_parameter_set& pps,
                           intra_slice_header* h) {
  // Reads the elements strictly in bitstream order, since a bit missed or read twice shifts
  // everything after it. A false return means the header is outside what the walker handles, and
  // the test asserts on it.
  if (r.get_bits(1) != 1) return false;  // first_slice_segment_in_pic_flag
  r.get_bits(1);                         // no_output_of_prior_pics_flag
  r.get_uvlc();                          // slice_pic_parameter_set_id
  r.skip_bits(pps.num_extra_slice_header_bits);
  if (r.get_uvlc() != 2) return false;  // slice_type I
  if (pps.output_flag_present_flag) r.get_bits(1);
  if (sps.sample_adaptive_offset_enabled_flag) {
    h->slice_sao_luma_flag = r.get_bits(1);
    h->slice_sao_chroma_flag = r.get_bits(1);
  }
  h->slice_qp_delta = r.get_svlc();
  if (pps.pps_slice_chroma_qp_offsets_present_flag) {
    r.get_svlc();
    r.get_svlc();
  }
  // The PPS value holds unless the slice overrides it. It has to be tracked, although nothing is
  // deblocked here, because the presence of the loop filter flag further down depends on the
  // effective value.
  bool deblocking_disabled = pps.pps_deblocking_filter_disabled_flag;
  if (pps.deblocking_filter_override_enabled_flag && r.get_bits(1)) {
    deblocking_disabled = r.get_bits(1);
    if (!deblocking_disabled) {
      r.get_svlc();
      r.get_svlc();
    }
  }
  if (pps.pps_loop_filter_across_slices_enabled_flag &&
      (h->slice_sao_luma_flag || h->slice_sao_chroma_flag || !deblocking_disabled)) {
    r.get_bits(1);
  }
  // With tiles or wavefronts the header would continue with entry points and the slice data would
  // be split into substreams. The walker runs one arithmetic decoder straight through, so such
  // streams are refused.
  if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) return false;
  if (pps.slice_segment_header_extension_present_flag) r.skip_bits(8 * r.get_uvlc());
  if (r.get_bits(1) != 1) return false;  // byte_alignment
  r.prepare_for_cabac();
  return true;
}

class intra_slice_walker {
 public:
  // The maps hold one entry per 4x4 luma block, so 200x120 gives 50 * 30 = 1500 entries. Modes
  // start as 1 (DC), the value a neighbour counts as when it has none. The slice bytes and the
  // three referenced structures must outlive the walker.
  intra_slice_walker(const seq_parameter_set& sps, const pic_parameter_set& pps, const intra_slice_header& h,
                     const uint8_t* data, int length)
      : sps_(sps), pps_(pps), header_(h),
        width4_(sps.pic_width_in_luma_samples / 4), height4_(sps.pic_height_in_luma_samples / 4),
        depth_(width4_ * height4_, 0), mode_(width4_ * height4_, 1) {
    cabac_decoder_init(&d_, data, length);
    cabac_decoder_start(&d_);
    m_.init(0, 26 + pps.pic_init_qp - 26 + h.slice_qp_delta);
  }

  // CTBs decoded before end_of_slice_segment_flag was 1; -1 when it came early
  // or never.
  int walk() {
    const int ctbs = sps_.PicSizeInCtbsY;
    for (int ctb = 0; ctb < ctbs; ctb++) {
      const int rx = ctb % sps_.PicWidthInCtbsY, ry = ctb / sps_.PicWidthInCtbsY;
      if (header_.slice_sao_luma_flag || header_.slice_sao_chroma_flag) sao(rx, ry);
      coding_quadtree(rx << sps_.CtbLog2SizeY, ry << sps_.CtbLog2SizeY, sps_.CtbLog2SizeY, 0);
      // The terminate bin follows the whole coding quadtree of a CTB. Comparing it with "is this
      // the last CTB" catches both failures: a 1 too early and a 0 at the end.
      const int end_of_slice_segment_flag = cabac_decode_terminate(&d_);
      if (end_of_slice_segment_flag != (ctb == ctbs - 1)) return -1;
    }
    return ctbs;
  }
  // Distance the decoder has advanced from the first slice data byte. The test compares it with
  // the slice length after walk(), which catches a decoder that saw the right end flag at the
  // wrong position.
  int consumed() const { return static_cast<int>(d_.current - d_.start); }
  long coefficients() const { return coefficients_; }

 private:
  int bin(int ctxIdx) { return cabac_decode_bin(&d_, &m_[ctxIdx]); }

  // 7.3.8.3
  void sao(int rx, int ry) {
    // A merge flag of 1 ends the SAO syntax of this CTB, as the parameters come from the left or
    // upper neighbour. The upper flag is read only when the left one is absent or 0.
    if (rx > 0 && bin(CONTEXT_MODEL_SAO_MERGE_FLAG)) return;
    if (ry > 0 && bin(CONTEXT_MODEL_SAO_MERGE_FLAG)) return;
    // Declared outside the loop because Cr has no type of its own: at cIdx 2 the value read for Cb
    // is still in place.
    int type = 0;
    for (int cIdx = 0; cIdx < 3; cIdx++) {
      if (!(cIdx == 0 ? header_.slice_sao_luma_flag : header_.slice_sao_chroma_flag)) continue;
      if (cIdx < 2) {
        // The context coded bin tells off from on, then a bypass bin picks the kind: bins 1,0 give
        // type 1 (band offset) and 1,1 give type 2 (edge offset).
        type = bin(CONTEXT_MODEL_SAO_TYPE_IDX) ? 1 + cabac_decode_bypass(&d_) : 0;
      }
      if (type == 0) continue;
      int offset_abs[4];
      // Truncated unary with a maximum that depends on bit depth: 8 bits give (1 << 3) - 1 = 7,
      // and 10 bits or more give 31. At the maximum there is no terminating zero, so a wrong limit
      // would cost or steal a bin.
      for (int& a : offset_abs) a = cabac_decode_tu_bypass(&d_, (1 << (std::min(sps_.BitDepthY, 10) - 5)) - 1);
      // Band offsets carry a sign bin for nonzero magnitudes only, then a 5-bit band position.
      // Edge offsets have implied signs and carry a 2-bit class, which Cr shares with Cb and so
      // does not send.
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

  void coding_quadtree(int x0, int y0, int log2CbSize, int cqtDepth) {
    const int size = 1 << log2CbSize;
    int split_cu_flag;
    // A split flag is coded only when the block lies fully inside the picture and can still be
    // divided. Otherwise the split is inferred: in a 200x120 picture, the 64x64 CTB at y = 64
    // would reach 128, so it splits without a bin.
    if (x0 + size <= sps_.pic_width_in_luma_samples && y0 + size <= sps_.pic_height_in_luma_samples &&
        log2CbSize > sps_.MinCbLog2SizeY) {
      // The context index grows by one for each neighbour, left and above, that was coded deeper
      // than the current depth. This works because those blocks come earlier in decoding order and
      // have already stored their depth.
      const int condL = x0 > 0 && depth_at(x0 - 1, y0) > cqtDepth;
      const int condA = y0 > 0 && depth_at(x0, y0 - 1) > cqtDepth;
      split_cu_flag = bin(CONTEXT_MODEL_SPLIT_CU_FLAG + condL + condA);
    } else {
      split_cu_flag = log2CbSize > sps_.MinCbLog2SizeY;
    }
    // Starts a new quantization group. Blocks smaller than the group size leave the flag alone, so
    // the CUs inside one group share a single cu_qp_delta.
    if (pps_.cu_qp_delta_enabled_flag && log2CbSize >= pps_.Log2MinCuQpDeltaSize) IsCuQpDeltaCoded_ = false;
    if (split_cu_flag) {
      const int half = size / 2;
      for (int i = 0; i < 4; i++) {
        const int x = x0 + (i & 1) * half, y = y0 + (i >> 1) * half;
        // Quadrants that start outside the picture have no syntax at all and must not be visited.
        if (x < sps_.pic_width_in_luma_samples && y < sps_.pic_height_in_luma_samples) {
          coding_quadtree(x, y, log2CbSize - 1, cqtDepth + 1);
        }
      }
      return;
    }
    // Stored before the CU is parsed and clipped to the picture, so that later CUs can select
    // their split_cu_flag context from it.
    for (int y = y0; y < y0 + size && y < sps_.pic_height_in_luma_samples; y += 4) {
      for (int x = x0; x < x0 + size && x < sps_.pic_width_in_luma_samples; x += 4) depth_at(x, y) = cqtDepth;
    }
    coding_unit(x0, y0, log2CbSize);
  }

  // 8.4.2
  int luma_mode(int xPb, int yPb, int prev_intra_luma_pred_flag, int mpm_idx, int rem) {
    const int A = xPb > 0 ? mode_at(xPb - 1, yPb) : 1;
    // A neighbour above the current CTB row counts as DC, even though its mode is in the map. The
    // left neighbour has no such limit.
    const bool above_in_ctb = yPb - 1 >= ((yPb >> sps_.CtbLog2SizeY) << sps_.CtbLog2SizeY);
    const int B = yPb > 0 && above_in_ctb ? mode_at(xPb, yPb - 1) : 1;
    int cand[3];
    if (A == B) {
      if (A < 2) {
        cand[0] = 0, cand[1] = 1, cand[2] = 26;
      } else {
        // The angular mode and its two nearest angles, wrapping within 2..34: A = 10 gives 10, 9,
        // 11, and A = 2 gives 2, 33, 3.
        cand[0] = A, cand[1] = 2 + ((A + 29) % 32), cand[2] = 2 + ((A - 2 + 1) % 32);
      }
    } else {
      cand[0] = A, cand[1] = B;
      // The third candidate is the first of planar, DC and 26 that neither neighbour uses.
      cand[2] = (A != 0 && B != 0) ? 0 : (A != 1 && B != 1) ? 1 : 26;
    }
    if (prev_intra_luma_pred_flag) return cand[mpm_idx];
    // The candidates must be ascending for the loop that steps over them. With 0, 1, 26 and rem 24
    // the mode goes 25, 26, 27, while rem 23 stops at 25.
    std::sort(cand, cand + 3);
    int mode = rem;
    for (int c : cand) mode += mode >= c;
    return mode;
  }

  void coding_unit(int x0, int y0, int log2CbSize) {
    cu_transquant_bypass_flag_ = pps_.transquant_bypass_enabled_flag && bin(CONTEXT_MODEL_CU_TRANSQUANT_BYPASS_FLAG);
    const int size = 1 << log2CbSize;
    bool NxN = false;
    // part_mode is present only at the minimum CU size, where bin 1 means one 2Nx2N partition and
    // 0 means four NxN ones. Larger CUs are 2Nx2N without a bin.
    if (log2CbSize == sps_.MinCbLog2SizeY) NxN = bin(CONTEXT_MODEL_PART_MODE) == 0;
    const int pb = NxN ? size / 2 : size, parts = NxN ? 4 : 1;
    int prev[4];
    for (int& p : prev) p = 0;
    // The flags of all partitions come first in the bitstream, ahead of the first mpm_idx or
    // remaining mode, so the two loops cannot be merged.
    for (int i = 0; i < parts; i++) prev[i] = bin(CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG);
    for (int i = 0; i < parts; i++) {
      const int xPb = x0 + (i & 1) * pb, yPb = y0 + (i >> 1) * pb;
      int mpm_idx = 0, rem = 0;
      if (prev[i]) {
        mpm_idx = cabac_decode_tu_bypass(&d_, 2);
      } else {
        rem = static_cast<int>(cabac_decode_fl_bypass(&d_, 5));
      }
      const int mode = luma_mode(xPb, yPb, prev[i], mpm_idx, rem);
      // Must be stored before the next partition is handled, since partition 1 uses partition 0 as
      // its left neighbour and partition 2 uses it as its upper one.
      for (int y = yPb; y < yPb + pb; y += 4) {
        for (int x = xPb; x < xPb + pb; x += 4) {
          if (x < sps_.pic_width_in_luma_samples && y < sps_.pic_height_in_luma_samples) mode_at(x, y) = mode;
        }
      }
    }
    const int intra_chroma_pred_mode =
        bin(CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE) ? static_cast<int>(cabac_decode_fl_bypass(&d_, 2)) : 4;
    // Chroma follows the first partition's luma mode, also for NxN.
    const int luma = mode_at(x0, y0);
    if (intra_chroma_pred_mode == 4) {
      IntraPredModeC_ = luma;
    } else {
      static const int kModes[4] = {0, 26, 10, 1};
      // An explicit chroma mode equal to the luma mode would duplicate choice 4, so it stands for
      // mode 34 instead. With luma 26, value 1 gives 34; with luma 10 it gives 26.
      IntraPredModeC_ = kModes[intra_chroma_pred_mode] == luma ? 34 : kModes[intra_chroma_pred_mode];
    }
    IntraSplitFlag_ = NxN;
    // The forced first split of an NxN CU does not use up the depth the SPS allows, hence the
    // extra level.
    MaxTrafoDepth_ = sps_.max_transform_hierarchy_depth_intra + IntraSplitFlag_;
    transform_tree(x0, y0, x0, y0, log2CbSize, 0, 0, false, false);
  }

  // Recurses down to the transform blocks, passing the chroma cbf flags from parent to child. At a
  // leaf it reads cbf_luma, the QP delta if one is due, and then the residuals in the order luma,
  // Cb, Cr.
  void transform_tree(int x0, int y0, int xBase, int yBase, int log2TrafoSize, int trafoDepth, int blkIdx,
                      bool parent_cbf_cb, bool parent_cbf_cr) {
    int split_transform_flag;
    if (log2TrafoSize <= sps_.Log2MaxTrafoSize && log2TrafoSize > sps_.Log2MinTrafoSize &&
        trafoDepth < MaxTrafoDepth_ && !(IntraSplitFlag_ && trafoDepth == 0)) {
      split_transform_flag = bin(CONTEXT_MODEL_SPLIT_TRANSFORM_FLAG + 5 - log2TrafoSize);
    } else {
      // Without a coded flag, the split is forced when the block exceeds the largest transform,
      // such as a 64x64 CU with 32x32 transforms, or at the root of an NxN CU. In other cases it
      // is 0.
      split_transform_flag = log2TrafoSize > sps_.Log2MaxTrafoSize || (IntraSplitFlag_ && trafoDepth == 0);
    }
    bool cbf_cb = false, cbf_cr = false;
    if (log2TrafoSize > 2) {
      // A chroma flag is read only if the parent's was 1. A zero at one level therefore means no
      // chroma flags for that component anywhere below it.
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
    const int cbf_luma = bin(CONTEXT_MODEL_CBF_LUMA + (trafoDepth == 0 ? 1 : 0));
    // For 4x4 luma blocks the chroma flags are the parent's, so the first of the four can carry
    // the QP delta even when its own luma is empty and the chroma follows only after the fourth.
    if (!cbf_luma && !cbf_cb && !cbf_cr) return;
    if (pps_.cu_qp_delta_enabled_flag && !IsCuQpDeltaCoded_) {
      // The prefix is up to five ones, with one context for the first bin and another for the
      // rest. Five ones add an Exp-Golomb suffix: 7 is coded as five ones and then suffix 2. The
      // sign is read but dropped, as the QP does not affect parsing.
      int cu_qp_delta_abs = 0;
      while (cu_qp_delta_abs < 5 && bin(CONTEXT_MODEL_CU_QP_DELTA_ABS + (cu_qp_delta_abs > 0))) cu_qp_delta_abs++;
      if (cu_qp_delta_abs == 5) cu_qp_delta_abs += cabac_decode_egk_bypass(&d_, 0);
      if (cu_qp_delta_abs > 0) cabac_decode_bypass(&d_);
      IsCuQpDeltaCoded_ = true;
    }
    if (cbf_luma) residual(log2TrafoSize, 0, mode_at(x0, y0));
    if (log2TrafoSize > 2) {
      if (cbf_cb) residual(log2TrafoSize - 1, 1, IntraPredModeC_);
      if (cbf_cr) residual(log2TrafoSize - 1, 2, IntraPredModeC_);
    } else if (blkIdx == 3) {
      if (cbf_cb) residual(2, 1, IntraPredModeC_);
      if (cbf_cr) residual(2, 2, IntraPredModeC_);
    }
    (void)xBase;
    (void)yBase;
  }

  // 7.4.9.11: mode-dependent scans for 4x4 blocks and 8x8 luma blocks.
  void residual(int log2TrafoSize, int cIdx, int predModeIntra) {
    int scanIdx = 0;
    if (log2TrafoSize == 2 || (log2TrafoSize == 3 && cIdx == 0)) {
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
  const intra_slice_header& header_;
  // Must stay declared before depth_ and mode_: members are initialised in declaration order, and
  // the vector sizes are computed from these two.
  int width4_, height4_;
  std::vector<int> depth_, mode_;
  cabac_decoder d_;
  context_model_table m_;
  coeff_list coeffs_;
  long coefficients_ = 0;
  bool IsCuQpDeltaCoded_ = false;
  bool cu_transquant_bypass_flag_ = false;
  bool IntraSplitFlag_ = false;
  int MaxTrafoDepth_ = 0;
  int IntraPredModeC_ = 0;
};

// One encoder run: the case name, the picture size, the video source and the x265 options appended
// to those common to all cases.
struct intra_case {
  const char* name;
  int width, height;
  const char* source;
  const char* x265;
};

// Pairs library set-up and tear-down around each case. A failed assertion in SetUp keeps the test
// body from running.
class IntraSliceData : public ::testing::TestWithParam<intra_case> {
 protected:
  void SetUp() override { ASSERT_EQ(hevc_lib_init(), 0); }
  void TearDown() override { hevc_lib_free(); }
};

// Encodes three frames, parses the parameter sets as they arrive and walks each IDR picture.
// Parameter sets are stored by id, so they must precede the slices that refer to them. Without the
// external tools the case is skipped, not failed.
TEST_P(IntraSliceData, EveryPictureEndsWhereItsSliceDataEnds) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not installed";
  const intra_case& c = GetParam();
  x265_stream::options o;
  o.width = c.width;
  o.height = c.height;
  o.frames = 3;
  o.source = c.source;
  // A keyframe interval of 1 makes each frame an intra picture, which is why three frames must
  // yield three walked pictures.
  o.x265 = std::string("--keyint 1 --no-open-gop ") + c.x265;
  x265_stream::stream s(o);
  ASSERT_TRUE(s.ok()) << s.log();
  const std::vector<uint8_t> bytes = s.bytes();

  nal_parser parser;
  parser.push_data(bytes.data(), static_cast<int>(bytes.size()), 0, nullptr);
  parser.flush_data();
  error_queue errors;
  auto sps_table = std::make_unique<seq_parameter_set[]>(16);
  auto pps_table = std::make_unique<pic_parameter_set[]>(64);
  int pictures = 0;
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
      ASSERT_TRUE(pps.read(errors, r, sps_table.get()));
      pps_table[pps.pps_pic_parameter_set_id] = pps;
    } else if (is_idr(header.nal_unit_type)) {
      SCOPED_TRACE(::testing::Message() << "picture " << pictures);
      // The PPS id is the third element of the header; peek at it.
      bit_reader peek = r;
      peek.get_bits(2);
      pic_parameter_set& pps = pps_table[peek.get_uvlc()];
      const seq_parameter_set& sps = sps_table[pps.pps_seq_parameter_set_id];
      ASSERT_TRUE(pps.compute_derived_values(sps));
      intra_slice_header h;
      ASSERT_TRUE(read_idr_slice_header(r, sps, pps, &h));
      // A NAL unit never ends in a zero byte (7.4.2); one before a four-byte
      // start code belongs to that start code.
      int length = static_cast<int>(unit->data.get() + unit->size - r.data);
      while (length > 0 && r.data[length - 1] == 0) length--;
      std::vector<uint8_t> slice_data(r.data, r.data + length);  // exactly the bytes, for the sanitizers
      intra_slice_walker walker(sps, pps, h, slice_data.data(), length);
      // Both checks are needed: the first covers the end flags of the CTBs, the second that the
      // decoder stopped exactly on the last byte.
      EXPECT_EQ(walker.walk(), sps.PicSizeInCtbsY);
      EXPECT_EQ(walker.consumed(), length);
      coefficients += walker.coefficients();
      pictures++;
    }
    parser.free_unit(std::move(unit));
  }
  EXPECT_EQ(pictures, 3);
  // Guards against a stream with hardly any residual data, which could pass the position checks
  // without exercising coefficient decoding.
  EXPECT_GT(coefficients, 100);
}

// The cases vary CTB size, QP and tools to reach different branches. For example, 200x120 with
// 64x64 CTBs gives 4 * 2 = 8 CTBs and inferred splits at the right and bottom edges.
const intra_case kIntraCases[] = {
    {"ctu16_min8_qp30", 64, 64, "testsrc2", "--ctu 16 --min-cu-size 8 --qp 30 --no-sao"},
    {"ctu32_qp12_sao", 96, 64, "mandelbrot", "--ctu 32 --qp 12 --sao"},
    {"ctu64_qp40_sao_odd_size", 200, 120, "testsrc2", "--ctu 64 --qp 40 --sao"},
    {"signhide_tskip_qp20", 64, 64, "mandelbrot", "--ctu 32 --qp 20 --signhide --tskip --no-sao"},
    {"deep_tu_rd6", 64, 64, "testsrc2", "--ctu 32 --qp 25 --rd 6 --tu-intra-depth 3 --sao"},
    {"aq_cu_qp_delta", 128, 64, "mandelbrot", "--ctu 32 --crf 24 --aq-mode 2 --sao"},
    {"lossless", 64, 64, "testsrc2", "--ctu 16 --lossless"},
    {"qp51", 64, 64, "mandelbrot", "--ctu 32 --qp 51 --sao"},
    {"qp0", 64, 32, "testsrc2", "--ctu 16 --qp 0 --no-sao"},
};

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(X265, IntraSliceData, ::testing::ValuesIn(kIntraCases),
                         [](const ::testing::TestParamInfo<intra_case>& p) { return std::string(p.param.name); });

}  // namespace
