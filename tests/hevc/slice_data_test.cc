// Slice data structures that x265 never writes (wavefront rows in pictures one
// CTB wide, slices starting inside a CTB row, dependent slice segments, tiles,
// PCM) and damaged slice data, on slice data written bin by bin here with the
// CABAC encoder and its own copy of the contexts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "hevc/cabac_encoder.h"
#include "hevc/decoder_context.h"
#include "hevc/dsp.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/slice_data.h"
#include "hevc/slice_header.h"
#include "hevc/sps.h"
#include "hevc/thread_context.h"
#include "rbsp_bytes.h"

using namespace vorlan::hevc;

namespace {

// Offsets are magnitudes. Edge offsets have no coded sign: the first two count as positive and the
// last two as negative.
struct sao_component {
  int type = 0;  // 0 off, 1 band, 2 edge
  int offset_abs[4] = {};
  int sign[4] = {};  // band offset only
  // Coded in 5 bits, so 0 to 31; eo_class takes 2 bits, so 0 to 3.
  int band_position = 0;
  int eo_class = 0;
};

// What one CTB codes: its SAO syntax and a coding unit that is either an
// intra 2Nx2N block without residual or a PCM block.
struct ctb_syntax {
  // Written only where write_sao() finds that neighbour in the same slice and tile. A flag that is
  // written as 1 ends the SAO syntax, and the parameters in sao are then not coded.
  int merge_left = 0, merge_up = 0;
  // Y, Cb, Cr. Type and edge class are coded for Cb only and hold for Cr too, so sao[2] must
  // repeat those two values of sao[1]; otherwise the writer emits bins that the decoder does not
  // expect.
  sao_component sao[3];
  bool pcm = false;
  // Used for luma and chroma samples alike, so it must fit the smaller of the two PCM bit depths.
  int pcm_value = 0;
  // A luma DC level of 1 after cu_qp_delta (the PPS must enable it).
  bool luma_dc = false;
  int cu_qp_delta = 0;
};

// Writes slice data as an H.265 encoder would, one substream per writer.
class slice_data_writer {
 public:
  // Keeps references to the three parameter structures, so they must outlive the writer. The
  // header's initType and SliceQpY must be set beforehand, because the contexts are initialised
  // from them here.
  slice_data_writer(const seq_parameter_set& sps, const pic_parameter_set& pps,
                    const slice_segment_header& shdr)
      : sps_(sps), pps_(pps), shdr_(shdr) {
    init_contexts();
  }

  void init_contexts() { ctx_.init(shdr_.initType, shdr_.SliceQpY); }
  // Writable, so that a test can save the contexts after one CTB and put them back at a row or
  // segment start, as wavefront decoding does.
  context_model_table& contexts() { return ctx_; }

  // Bins must come in exactly the order the decoder parses them, since each context-coded bin also
  // adapts its context. The caller adds end_of_slice_segment_flag after each CTB.
  void write_ctb(int ctb_addr_rs, const ctb_syntax& s) {
    if (shdr_.slice_sao_luma_flag || shdr_.slice_sao_chroma_flag) write_sao(ctb_addr_rs, s);
    // The CTB is one minimum-size coding block: no split_cu_flag.
    w_.encode_bin(ctx_[CONTEXT_MODEL_PART_MODE], 1);  // PART_2Nx2N
    // pcm_flag is a terminate bin, and it is present only when the SPS enables PCM.
    if (sps_.pcm_enabled_flag) w_.encode_terminate(s.pcm);
    if (s.pcm) {
      write_pcm(s.pcm_value);
      return;
    }
    w_.encode_bin(ctx_[CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG], 1);
    w_.encode_tu_bypass(0, 2);                                      // mpm_idx 0
    w_.encode_bin(ctx_[CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE], 0);  // mode 4
    // No split_transform_flag comes first: set_up() allows 16x16 transform blocks and a hierarchy
    // depth of 0, so one transform block fills the coding block. The two bins are the Cb and Cr
    // flags.
    w_.encode_bin(ctx_[CONTEXT_MODEL_CBF_CHROMA], 0);
    w_.encode_bin(ctx_[CONTEXT_MODEL_CBF_CHROMA], 0);
    // Context 1 is the one for a transform block at depth 0.
    w_.encode_bin(ctx_[CONTEXT_MODEL_CBF_LUMA + 1], s.luma_dc);
    if (s.luma_dc) write_luma_dc(s.cu_qp_delta);
  }

  void end_of_slice_segment_flag(int flag) { w_.encode_terminate(flag); }

  // end_of_subset_one_bit, byte alignment, and a fresh substream.
  void end_substream(int bit = 1) {
    // A bit of 0 produces the damaged substream end that damaged_end_flags_are_reported needs.
    w_.encode_terminate(bit);
    finish_substream();
  }

  // Also called directly after the last CTB of a segment, where no end_of_subset_one_bit follows.
  // The contexts stay as they are, so the caller must initialise or restore them before writing
  // the next substream.
  void finish_substream() {
    w_.flush_cabac();
    // Must come before reset(), because it takes the bytes out of the writer.
    append_unescaped();
    w_.reset();
  }

  // Cumulative start offsets of the substreams after the first.
  std::vector<int> entry_points() const {
    // The end of one substream is the start of the next, and the last end is merely the data
    // length. Substreams of 10 and 14 bytes give ends {10, 24} and the result {10}. At least one
    // substream must be finished before the call.
    return std::vector<int>(substream_ends_.begin(), substream_ends_.end() - 1);
  }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  // A merge flag is present only if the neighbour lies in the same slice and tile. The comparison
  // uses SliceAddrRs, the start of the whole slice, so a dependent segment can still refer to CTBs
  // of the segment before it.
  void write_sao(int addr, const ctb_syntax& s) {
    const int W = sps_.PicWidthInCtbsY;
    const int tile = pps_.TileIdRs[size_t(addr)];
    if (addr % W > 0 && addr > shdr_.SliceAddrRs && pps_.TileIdRs[size_t(addr - 1)] == tile) {
      w_.encode_bin(ctx_[CONTEXT_MODEL_SAO_MERGE_FLAG], s.merge_left);
      if (s.merge_left) return;
    }
    // With a width of 3 and a slice starting at CTB 2, CTBs 3 and 4 have CTBs 0 and 1 above them,
    // outside the slice, and get no flag. CTB 5 has CTB 2 above it and gets one.
    if (addr / W > 0 && addr - W >= shdr_.SliceAddrRs && pps_.TileIdRs[size_t(addr - W)] == tile) {
      w_.encode_bin(ctx_[CONTEXT_MODEL_SAO_MERGE_FLAG], s.merge_up);
      if (s.merge_up) return;
    }
    for (int c = 0; c < 3; c++) {
      if (c == 0 ? !shdr_.slice_sao_luma_flag : !shdr_.slice_sao_chroma_flag) continue;
      const sao_component& p = s.sao[c];
      if (c < 2) {
        // The first bin tells off from on and has a context; the second is a bypass bin, 0 for
        // band and 1 for edge.
        w_.encode_bin(ctx_[CONTEXT_MODEL_SAO_TYPE_IDX], p.type != 0);
        if (p.type) w_.encode_bypass(p.type == 2);
      }
      if (p.type == 0) continue;
      // Truncated unary with a maximum of 7, the largest offset for 8-bit samples.
      for (int i = 0; i < 4; i++) w_.encode_tu_bypass(p.offset_abs[i], 7);
      if (p.type == 1) {
        // The four signs follow the four magnitudes, and an offset of 0 has none.
        for (int i = 0; i < 4; i++)
          if (p.offset_abs[i]) w_.encode_bypass(p.sign[i]);
        w_.encode_fl_bypass(p.band_position, 5);
      } else if (c < 2) {
        w_.encode_fl_bypass(p.eo_class, 2);
      }
    }
  }

  // Codes the delta as a prefix of up to five 1 bins, an Exp-Golomb rest from 5 upwards, and a
  // sign unless it is 0. Then comes a residual with a single coefficient. The first prefix bin has
  // its own context and the later ones share another.
  void write_luma_dc(int cu_qp_delta) {
    const int abs = cu_qp_delta < 0 ? -cu_qp_delta : cu_qp_delta;
    for (int i = 0; i < std::min(abs, 5); i++)
      w_.encode_bin(ctx_[CONTEXT_MODEL_CU_QP_DELTA_ABS + (i > 0)], 1);
    // Below 5 a 0 bin ends the prefix. A prefix of five 1 bins is complete without it, and the
    // rest follows at once.
    if (abs < 5) w_.encode_bin(ctx_[CONTEXT_MODEL_CU_QP_DELTA_ABS + (abs > 0)], 0);
    else write_egk(abs - 5, 0);
    if (abs) w_.encode_bypass(cu_qp_delta < 0);
    // 16x16 block, last position (0, 0): one 0 bin per prefix.
    w_.encode_bin(ctx_[CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX + 6], 0);
    // For a 16x16 luma block the prefix contexts start at 3 * (4 - 2) + ((4 - 1) >> 2) = 6.
    w_.encode_bin(ctx_[CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX + 6], 0);
    // The coefficient at the last position is significant by definition, so no flag says so; a 0
    // here leaves its level at 1.
    w_.encode_bin(ctx_[CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG + 1], 0);
    w_.encode_bypass(0);  // positive
  }

  // Each 1 bin takes 2^k off the value and raises k; after the 0 bin the remainder follows in k
  // bits. A delta of 25 leaves 20 for order 0: 1, 2, 4 and 8 come off, then 5 is written in 4
  // bits, giving 1111 0 0101.
  void write_egk(uint32_t value, int k) {
    while (value >= (1u << k)) {
      w_.encode_bypass(1);
      value -= 1u << k;
      k++;
    }
    w_.encode_bypass(0);
    w_.encode_fl_bypass(int(value), k);
  }

  void write_pcm(int value) {
    // pcm_flag ends the arithmetic code; the samples follow byte aligned.
    w_.flush_cabac();
    const int n = 1 << sps_.MinCbLog2SizeY;
    for (int i = 0; i < n * n; i++) w_.write_bits(value, sps_.pcm_sample_bit_depth_luma);
    // Two chroma planes at half width and half height make n * n / 2 samples together: 128 for a
    // 16x16 block.
    for (int i = 0; i < n * n / 2; i++) w_.write_bits(value, sps_.pcm_sample_bit_depth_chroma);
    w_.pad_to_byte();
    // Restarts the arithmetic coder behind the samples. The contexts in ctx_ are untouched and
    // carry on from before the PCM block.
    w_.init_cabac();
  }

  // Slice data reach the decoder without emulation prevention bytes.
  void append_unescaped() {
    const std::vector<uint8_t> bytes = rbsp_bytes(w_);
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    substream_ends_.push_back(int(data_.size()));
  }

  const seq_parameter_set& sps_;
  const pic_parameter_set& pps_;
  const slice_segment_header& shdr_;
  context_model_table ctx_;
  CABAC_encoder_bitwriter w_;
  std::vector<uint8_t> data_;
  std::vector<int> substream_ends_;
};

// A picture of CTBs of 16 luma samples, each one intra coding block.
class slice_data_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(hevc_lib_init(), 0); }
  static void TearDownTestSuite() { hevc_lib_free(); }

  // The tests fill this by position: {4, 1, false, 2, false, false, true} is 4x1 CTBs in two tile
  // columns with cu_qp_delta on. New fields belong at the end, or those lists change meaning.
  struct layout {
    int width_ctbs, height_ctbs;
    bool wpp = false;
    int tile_columns = 1;
    bool dependent_slices = false;
    bool pcm = false;
    bool cu_qp_delta = false;
  };

  // Can be called again for each case of a test. It renews the parameter sets, the picture and the
  // wavefront storage, but not unit_.headers or errors_, which looping tests reset themselves
  // where they need to.
  void set_up(const layout& l) {
    sps_.set_defaults();
    sps_.set_resolution(16 * l.width_ctbs, 16 * l.height_ctbs);
    // Smallest and largest coding block are both 16x16, so a CTB is one coding block and
    // write_ctb() needs no split flag.
    sps_.set_cb_log2_size_range(4, 4);
    sps_.set_tb_log2_size_range(2, 4);
    sps_.max_transform_hierarchy_depth_intra = 0;
    sps_.sample_adaptive_offset_enabled_flag = 1;
    if (l.pcm) {
      sps_.pcm_enabled_flag = 1;
      // Depths of 5 and 7 differ from each other and from the 8 bits of the picture, so a mixed-up
      // shift shows in the samples.
      sps_.pcm_sample_bit_depth_luma = 5;
      sps_.pcm_sample_bit_depth_chroma = 7;
      sps_.log2_min_pcm_luma_coding_block_size = 4;
      sps_.log2_diff_max_min_pcm_luma_coding_block_size = 0;
    }
    // The derived values must exist before the PPS derives its own from this SPS and before the
    // picture is allocated.
    sps_.compute_derived_values();

    pps_.set_defaults();
    pps_.entropy_coding_sync_enabled_flag = l.wpp;
    pps_.dependent_slice_segments_enabled_flag = l.dependent_slices;
    pps_.cu_qp_delta_enabled_flag = l.cu_qp_delta;
    if (l.tile_columns > 1) {
      pps_.tiles_enabled_flag = 1;
      pps_.num_tile_columns = l.tile_columns;
      pps_.uniform_spacing_flag = 1;
    }
    ASSERT_TRUE(pps_.compute_derived_values(sps_));

    ASSERT_EQ(img_.alloc(sps_, true, {}, 0, nullptr), HEVC_OK);
    img_.MinTbAddrZs = pps_.MinTbAddrZs;
    img_.TileIdRs = pps_.TileIdRs;
    img_.clear_metadata();
    img_.fill(0, 0, 0);
    // Cleared so that a value found after decoding comes from the decoder.
    img_.integrity = 0;
    // One saved set of contexts per CTB row.
    wpp_storage_.assign(size_t(sps_.PicHeightInCtbsY), context_model_table{});
    dsp_init(&dsp_);
  }

  // A slice segment header of an I slice with SAO on, QP 30.
  slice_segment_header& add_segment(int address, bool dependent = false) {
    // The vector holds pointers, so a header reference returned earlier stays valid when another
    // segment is added. Clearing the vector ends it.
    std::vector<std::unique_ptr<slice_segment_header>>& headers = unit_.headers;
    headers.push_back(std::make_unique<slice_segment_header>());
    slice_segment_header& h = *headers.back();
    h.header_index = int(headers.size()) - 1;
    h.slice_type = 2;
    h.slice_segment_address = address;
    h.dependent_slice_segment_flag = dependent;
    h.first_slice_segment_in_pic_flag = address == 0;
    h.SliceAddrRs = address;
    // A dependent segment belongs to the slice of the nearest independent header before it. The
    // search starts at rbegin() + 1 to pass over the header just added. With an independent
    // segment at 0 and a dependent one at 2, SliceAddrRs becomes 0.
    if (dependent)
      for (auto it = headers.rbegin() + 1; it != headers.rend(); ++it)
        if (!(*it)->dependent_slice_segment_flag) {
          h.SliceAddrRs = (*it)->slice_segment_address;
          break;
        }
    h.slice_sao_luma_flag = h.slice_sao_chroma_flag = 1;
    h.SliceQpY = 30;
    h.initType = 0;
    return h;
  }

  // Copies the writer's true entry points into the header, and expects decoding to return 0. Tests
  // with a wrong entry point or shortened data therefore call start_segment() themselves.
  void decode_segment(slice_segment_header& h, const slice_data_writer& w) {
    h.entry_point_offset = w.entry_points();
    h.num_entry_point_offsets = int(h.entry_point_offset.size());
    EXPECT_EQ(read_slice_segment_data(&start_segment(h, w.data())), 0);
  }

  // The thread context that decodes BYTES as the data of segment h.
  thread_context& start_segment(slice_segment_header& h, const std::vector<uint8_t>& bytes) {
    set_segment_data(bytes);
    thread_context& t = *tctx_;
    // A fresh context for each segment. What passes from one segment to the next does so through
    // the picture, the image unit, the wavefront storage and the error queue, which the fixture
    // owns.
    t = thread_context{};
    t.img = &img_;
    t.imgunit = &unit_;
    t.shdr = &h;
    t.sps = &sps_;
    t.pps = &pps_;
    t.dsp = &dsp_;
    t.errors = errors_.get();
    t.wpp_storage = wpp_storage_.data();
    t.last_QpY = h.SliceQpY;
    // The header gives a raster address, but the decoder counts CTBs in tile scan order; the two
    // differ once there are several tile columns.
    t.CtbAddrInTS = pps_.CtbAddrRsToTs[size_t(h.slice_segment_address)];
    cabac_decoder_init(&t.cabac, segment_data_.get(), segment_length_);
    return t;
  }

  void set_segment_data(const std::vector<uint8_t>& bytes) {
    segment_length_ = int(bytes.size());
    // Frees the previous segment's bytes, so a thread context started on them must not decode any
    // further.
    segment_data_.reset(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), segment_data_.get());
  }

  // Comparing the whole list also catches a warning that a test did not expect.
  std::vector<int> warnings() const {
    std::vector<int> codes;
    for (int i = 0; i < errors_->count(); i++) codes.push_back(errors_->warning(i));
    return codes;
  }

  // Expects the CTB's own parameters, so it fits CTBs written without a merge flag set.
  void expect_sao(int ctb_addr_rs, const ctb_syntax& s) {
    const sao_info& got = img_.ctb[size_t(ctb_addr_rs)].sao;
    for (int c = 0; c < 3; c++) {
      // Type and edge class of Cr are those of Cb, while offsets and band position are its own.
      const sao_component& want = s.sao[c == 2 ? 1 : c];
      SCOPED_TRACE(testing::Message() << "CTB " << ctb_addr_rs << " component " << c);
      ASSERT_EQ(got.type_idx(c), want.type);
      if (want.type == 0) continue;
      for (int i = 0; i < 4; i++) {
        // Offsets 1, 2, 3, 4 come back as 1, 2, -3, -4 for edge offset; for band offset the coded
        // signs decide.
        const int sign = want.type == 1 ? (want.sign[i] ? -1 : 1) : (i < 2 ? 1 : -1);
        EXPECT_EQ(got.SaoOffsetVal[c][i], sign * s.sao[c].offset_abs[i]);
      }
      if (want.type == 1) {
        EXPECT_EQ(got.sao_band_position[c], s.sao[c].band_position);
      } else {
        EXPECT_EQ(got.eo_class(c), want.eo_class);
      }
    }
  }

  // Distinct SAO parameters for every CTB, so that decoding with wrong
  // contexts shows.
  static ctb_syntax varied_ctb(int n) {
    // For n = 1, luma is a band offset at position 7 with magnitudes 1, 2, 3, 4 and signs 1, 0, 1,
    // 0, that is -1, 2, -3, 4, and both chroma components are edge offsets.
    ctb_syntax s;
    for (int c = 0; c < 3; c++) {
      sao_component& p = s.sao[c];
      // Cr copies from Cb, which the loop has already filled.
      p.type = c == 2 ? s.sao[1].type : (n + c) % 3;
      p.band_position = (n * 7 + c) % 32;
      p.eo_class = c == 2 ? s.sao[1].eo_class : (n + 2 * c) % 4;
      for (int i = 0; i < 4; i++) {
        // Covers 0 to 7. CTB 7 has luma magnitudes 7, 0, 1, 2 in band mode, so one sign is left
        // out there.
        p.offset_abs[i] = (n + i + c) % 8;
        p.sign[i] = (n + i) & 1;
      }
    }
    return s;
  }

  seq_parameter_set sps_;
  pic_parameter_set pps_;
  picture img_;
  std::unique_ptr<error_queue> errors_ = std::make_unique<error_queue>();
  dsp_function_table dsp_;
  std::vector<context_model_table> wpp_storage_;
  image_unit unit_;
  // Exactly the coded bytes, so that the sanitizers see any read past them.
  std::unique_ptr<uint8_t[]> segment_data_;
  int segment_length_ = 0;
  std::unique_ptr<thread_context> tctx_ = std::make_unique<thread_context>();
};

TEST_F(slice_data_test, wavefront_rows_of_a_picture_one_ctb_wide_start_from_initialised_contexts) {
  set_up({1, 4, true});
  slice_segment_header& h = add_segment(0);
  slice_data_writer w(sps_, pps_, h);
  for (int y = 0; y < 4; y++) {
    // With a single column there is no CTB to the upper right whose contexts a new row could take
    // over.
    if (y > 0) w.init_contexts();
    w.write_ctb(y, varied_ctb(y));
    if (y < 3) {
      w.end_of_slice_segment_flag(0);
      w.end_substream();
    }
  }
  // The last row ends with the segment flag alone, without an end_of_subset_one_bit.
  w.end_of_slice_segment_flag(1);
  w.finish_substream();

  decode_segment(h, w);
  EXPECT_EQ(warnings(), std::vector<int>{});
  for (int y = 0; y < 4; y++) expect_sao(y, varied_ctb(y));
  EXPECT_EQ(img_.integrity, 0);
}

TEST_F(slice_data_test, wavefront_row_whose_upper_right_ctb_is_in_another_slice_starts_afresh) {
  // Slice 0 holds CTBs 0 and 1; slice 1 starts inside row 0 at CTB 2 and
  // continues into row 1, where the upper-right CTB 1 belongs to slice 0.
  set_up({3, 2, true});
  slice_segment_header& first = add_segment(0);
  {
    slice_data_writer w(sps_, pps_, first);
    w.write_ctb(0, varied_ctb(0));
    w.end_of_slice_segment_flag(0);
    w.write_ctb(1, varied_ctb(1));
    w.end_of_slice_segment_flag(1);
    w.finish_substream();
    decode_segment(first, w);
  }
  slice_segment_header& second = add_segment(2);
  slice_data_writer w(sps_, pps_, second);
  w.write_ctb(2, varied_ctb(2));
  w.end_of_slice_segment_flag(0);
  // CTB 2 is the last of row 0, so the first substream of this slice holds just one CTB.
  w.end_substream();
  w.init_contexts();
  for (int addr = 3; addr < 6; addr++) {
    w.write_ctb(addr, varied_ctb(addr));
    w.end_of_slice_segment_flag(addr == 5);
  }
  w.finish_substream();
  decode_segment(second, w);

  EXPECT_EQ(warnings(), std::vector<int>{});
  for (int addr = 0; addr < 6; addr++) expect_sao(addr, varied_ctb(addr));
}

TEST_F(slice_data_test, dependent_segments_continue_the_contexts_of_their_predecessor) {
  struct test_case {
    const char* name;
    layout l;
    int split_at;  // first CTB of the dependent segment
  };
  const test_case cases[] = {
      // Inside a row: the contexts saved at the end of the previous segment.
      {"inside row", {3, 1}, 2},
      // Column 0 of a wavefront picture: the contexts saved after CTB 1 of the
      // row above, not those of the end of the previous segment.
      {"wavefront row start", {3, 2, true}, 3},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropped between cases so that header_index starts at 0 again.
    unit_.headers.clear();
    layout l = c.l;
    l.dependent_slices = true;
    set_up(l);
    const int W = l.width_ctbs, total = l.width_ctbs * l.height_ctbs;

    slice_segment_header& first = add_segment(0);
    slice_data_writer w0(sps_, pps_, first);
    context_model_table after_second_ctb;
    for (int addr = 0; addr < c.split_at; addr++) {
      if (l.wpp && addr > 0 && addr % W == 0) {
        w0.end_substream();
        w0.contexts() = after_second_ctb;
      }
      w0.write_ctb(addr, varied_ctb(addr));
      // The writer's counterpart of the wavefront storage: column 1 is the CTB to the upper right
      // of the next row's start.
      if (addr % W == 1) after_second_ctb = w0.contexts();
      w0.end_of_slice_segment_flag(addr == c.split_at - 1);
    }
    // In the wavefront case this is the state after CTB 2, which differs from the one saved after
    // CTB 1. A decoder that picks the wrong one misreads the SAO parameters.
    const context_model_table at_end = w0.contexts();
    w0.finish_substream();
    decode_segment(first, w0);

    slice_segment_header& dependent = add_segment(c.split_at, true);
    slice_data_writer w1(sps_, pps_, dependent);
    w1.contexts() = l.wpp && c.split_at % W == 0 ? after_second_ctb : at_end;
    // In both cases the rest of the picture lies within one CTB row, so no substream change is
    // needed here.
    for (int addr = c.split_at; addr < total; addr++) {
      w1.write_ctb(addr, varied_ctb(addr));
      w1.end_of_slice_segment_flag(addr == total - 1);
    }
    w1.finish_substream();
    decode_segment(dependent, w1);

    EXPECT_EQ(warnings(), std::vector<int>{});
    for (int addr = 0; addr < total; addr++) expect_sao(addr, varied_ctb(addr));
  }
}

TEST_F(slice_data_test, segment_after_a_lost_one_does_not_wait_for_its_ctbs) {
  // The dependent segment at CTB 2 follows a segment that never arrived: the
  // CTB before it is not decoded and never will be.
  set_up({4, 1, false, 1, true});
  // Only the header is added and nothing is decoded for it; it makes the slice address of the
  // dependent segment 0.
  add_segment(0);
  slice_segment_header& dependent = add_segment(2, true);
  // The writer keeps its initial contexts, as the lost segment left no end state to continue from.
  // CTB 2 still carries a merge-left flag, because its slice starts at CTB 0.
  slice_data_writer w(sps_, pps_, dependent);
  for (int addr = 2; addr < 4; addr++) {
    w.write_ctb(addr, varied_ctb(addr));
    w.end_of_slice_segment_flag(addr == 3);
  }
  w.finish_substream();
  decode_segment(dependent, w);

  EXPECT_EQ(warnings(), std::vector<int>{HEVC_WARNING_PREMATURE_END_OF_SLICE_SEGMENT});
  EXPECT_EQ(img_.integrity, 3);
  for (int addr = 2; addr < 4; addr++) expect_sao(addr, varied_ctb(addr));
}

TEST_F(slice_data_test, tiles_decode_across_wrong_entry_points_with_one_warning) {
  set_up({4, 2, false, 2});
  slice_segment_header& h = add_segment(0);
  slice_data_writer w(sps_, pps_, h);
  const int total = 8;
  // Walks in tile scan order: two columns of two CTBs give the raster addresses 0, 1, 4, 5, 2, 3,
  // 6, 7, and the tile changes at ts 4.
  for (int ts = 0; ts < total; ts++) {
    const int addr = pps_.CtbAddrTsToRs[size_t(ts)];
    if (ts > 0 && pps_.TileId[size_t(ts)] != pps_.TileId[size_t(ts - 1)]) {
      w.end_substream();
      w.init_contexts();
    }
    w.write_ctb(addr, varied_ctb(addr));
    w.end_of_slice_segment_flag(ts == total - 1);
  }
  w.finish_substream();

  // The true offset is the length of the first substream. decode_segment() would fill that in
  // again, so the segment is started directly.
  h.entry_point_offset = {1};
  h.num_entry_point_offsets = 1;
  read_slice_segment_data(&start_segment(h, w.data()));

  EXPECT_EQ(warnings(), std::vector<int>{HEVC_WARNING_INCORRECT_ENTRY_POINT_OFFSET});
  for (int addr = 0; addr < total; addr++) expect_sao(addr, varied_ctb(addr));
}

TEST_F(slice_data_test, damaged_end_flags_are_reported) {
  struct test_case {
    const char* name;
    layout l;
    int warning;
  };
  const test_case cases[] = {
      {"end_of_slice_segment_flag 0 on the last CTB", {2, 1}, HEVC_WARNING_CTB_OUTSIDE_IMAGE_AREA},
      {"end_of_subset_one_bit 0", {1, 2, true}, HEVC_WARNING_EOSS_BIT_NOT_SET},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    unit_.headers.clear();
    // A new queue for each case, so that the exact comparison below sees only this case's warning.
    errors_ = std::make_unique<error_queue>();
    set_up(c.l);
    slice_segment_header& h = add_segment(0);
    slice_data_writer w(sps_, pps_, h);
    w.write_ctb(0, varied_ctb(0));
    w.end_of_slice_segment_flag(0);
    if (c.l.wpp) {
      // The subset ends with a 0 bit, and no data follow for the second row.
      w.end_substream(0);
    } else {
      w.write_ctb(1, varied_ctb(1));
      w.end_of_slice_segment_flag(0);
      w.finish_substream();
    }
    decode_segment(h, w);
    EXPECT_EQ(warnings(), std::vector<int>{c.warning});
    EXPECT_EQ(img_.integrity, 3);
  }
}

TEST_F(slice_data_test, pcm_samples_are_shifted_to_the_bit_depth_and_decoding_resumes_after_them) {
  set_up({3, 1, false, 1, false, true});
  slice_segment_header& h = add_segment(0);
  slice_data_writer w(sps_, pps_, h);
  ctb_syntax pcm = varied_ctb(1);
  pcm.pcm = true;
  pcm.pcm_value = 21;
  // The CTB after the PCM block shows whether arithmetic decoding restarts at the right byte and
  // with the right contexts.
  const ctb_syntax ctbs[3] = {varied_ctb(0), pcm, varied_ctb(2)};
  for (int addr = 0; addr < 3; addr++) {
    w.write_ctb(addr, ctbs[addr]);
    w.end_of_slice_segment_flag(addr == 2);
  }
  w.finish_substream();
  decode_segment(h, w);

  EXPECT_EQ(warnings(), std::vector<int>{});
  for (int addr = 0; addr < 3; addr++) expect_sao(addr, ctbs[addr]);
  // Luma 21 in 5 bits, chroma 21 in 7 bits, both to 8 bits.
  EXPECT_EQ(img_.planes[0][16 + 5 * img_.luma_stride], 21 << 3);
  // CTB 1 covers chroma columns 8 to 15, so this tests its left edge and the next line its last
  // sample. The expected value is 42, against 168 for luma.
  EXPECT_EQ(img_.planes[1][8 + 3 * img_.chroma_stride], 21 << 1);
  EXPECT_EQ(img_.planes[2][15 + 7 * img_.chroma_stride], 21 << 1);
  EXPECT_TRUE(img_.cb_at(16, 0).pcm_flag());
}

TEST_F(slice_data_test, cu_qp_delta_out_of_range_is_clamped_with_a_warning) {
  struct test_case {
    int cu_qp_delta;
    int QpY;  // ((30 + CuQpDeltaVal + 52) mod 52) for 8-bit samples
    bool warned;
  };
  // For 8-bit samples the delta ranges from -26 to 25. So 1000 acts as 25, giving (30 + 25 + 52)
  // mod 52 = 3, and -70000 acts as -26, giving 56 mod 52 = 4.
  const test_case cases[] = {{25, 3, false}, {-26, 4, false}, {1000, 3, true}, {-70000, 4, true}};
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.cu_qp_delta);
    errors_ = std::make_unique<error_queue>();
    unit_.headers.clear();
    set_up({2, 1, false, 1, false, false, true});
    slice_segment_header& h = add_segment(0);
    slice_data_writer w(sps_, pps_, h);
    ctb_syntax s = varied_ctb(0);
    s.luma_dc = true;
    s.cu_qp_delta = c.cu_qp_delta;
    w.write_ctb(0, s);
    w.end_of_slice_segment_flag(0);
    w.write_ctb(1, varied_ctb(1));
    w.end_of_slice_segment_flag(1);
    w.finish_substream();
    decode_segment(h, w);

    EXPECT_EQ(warnings(), c.warned ? std::vector<int>{HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE}
                                   : std::vector<int>{});
    EXPECT_EQ(img_.cb_at(0, 0).QpY, c.QpY);
    // The next coding unit predicts from the clamped QP and codes no delta.
    EXPECT_EQ(img_.cb_at(16, 0).QpY, c.QpY);
    // Comes out right only if the decoder has consumed the whole oversized code rather than
    // stopping at the limit.
    expect_sao(1, varied_ctb(1));
  }
}

TEST_F(slice_data_test, pcm_samples_past_the_end_of_the_substream_read_as_zero) {
  set_up({1, 1, false, 1, false, true});
  slice_segment_header& h = add_segment(0);
  slice_data_writer w(sps_, pps_, h);
  ctb_syntax pcm = varied_ctb(0);
  pcm.pcm = true;
  // The largest 5-bit value, so samples that were read are clearly different from 0.
  pcm.pcm_value = 31;
  w.write_ctb(0, pcm);
  w.end_of_slice_segment_flag(1);
  w.finish_substream();
  std::vector<uint8_t> cut = w.data();
  // The block has 256 * 5 / 8 = 160 luma bytes and 128 * 7 / 8 = 112 chroma bytes, 272 in total;
  // at least 42 of them remain.
  cut.resize(cut.size() - 230);  // inside the luma samples
  thread_context& t = start_segment(h, cut);
  read_slice_segment_data(&t);

  EXPECT_EQ(img_.planes[0][0], 31 << 3);
  EXPECT_EQ(img_.planes[0][15 + 15 * img_.luma_stride], 0);
  EXPECT_EQ(img_.planes[2][7 + 7 * img_.chroma_stride], 0);
  // The read position must not have moved beyond the shortened data.
  EXPECT_LE(t.cabac.current, t.cabac.end);
}

TEST_F(slice_data_test, first_quantization_group_of_a_tile_or_wavefront_row_predicts_from_the_slice_qp) {
  // CTB 0 codes cu_qp_delta +5 (QpY 35); every later CTB codes none, so it
  // takes the last coding unit's QpY unless its group starts a tile or, with
  // wavefronts, a CTB row, where the prediction is SliceQpY (30).
  struct test_case {
    const char* name;
    layout l;
    std::vector<int> QpY;  // per CTB in raster order
  };
  const test_case cases[] = {
      {"one tile", {4, 1, false, 1, false, false, true}, {35, 35, 35, 35}},
      {"two tiles", {4, 1, false, 2, false, false, true}, {35, 35, 30, 30}},
      {"rows without wavefronts", {2, 2, false, 1, false, false, true}, {35, 35, 35, 35}},
      {"wavefront rows", {2, 2, true, 1, false, false, true}, {35, 35, 30, 30}},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    errors_ = std::make_unique<error_queue>();
    unit_.headers.clear();
    set_up(c.l);
    slice_segment_header& h = add_segment(0);
    slice_data_writer w(sps_, pps_, h);
    const int total = c.l.width_ctbs * c.l.height_ctbs;
    context_model_table after_second_ctb;
    for (int ts = 0; ts < total; ts++) {
      const int addr = pps_.CtbAddrTsToRs[size_t(ts)];
      const bool new_tile = ts > 0 && pps_.TileId[size_t(ts)] != pps_.TileId[size_t(ts - 1)];
      const bool new_row = c.l.wpp && ts > 0 && addr % c.l.width_ctbs == 0;
      if (new_tile || new_row) {
        w.end_substream();
        // A wavefront row resumes from the state after the second CTB of the row above, whereas a
        // tile starts from initial contexts.
        if (new_row) w.contexts() = after_second_ctb;
        else w.init_contexts();
      }
      ctb_syntax s = varied_ctb(addr);
      s.luma_dc = true;
      // The later CTBs code an explicit 0, so their QpY equals the prediction and the expected
      // values show it directly.
      s.cu_qp_delta = addr == 0 ? 5 : 0;
      w.write_ctb(addr, s);
      if (c.l.wpp && addr % c.l.width_ctbs == 1) after_second_ctb = w.contexts();
      w.end_of_slice_segment_flag(ts == total - 1);
    }
    w.finish_substream();
    decode_segment(h, w);

    EXPECT_EQ(warnings(), std::vector<int>{});
    for (int addr = 0; addr < total; addr++)
      EXPECT_EQ(img_.cb_at((addr % c.l.width_ctbs) * 16, (addr / c.l.width_ctbs) * 16).QpY,
                c.QpY[size_t(addr)])
          << "CTB " << addr;
  }
}

}  // namespace
