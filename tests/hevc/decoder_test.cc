// The decoder interface and decoding loop on streams built from our own
// header writers and uniform slice data.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hevc/cabac_encoder.h"
#include "hevc/decoder_context.h"
#include "hevc/hevc.h"
#include "hevc/nal.h"
#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/slice_header.h"
#include "hevc/sps.h"
#include "uniform_slice_data.h"

using namespace vorlan::hevc;

namespace {

using bytes = std::vector<uint8_t>;

// Builds an Annex B stream NAL unit by NAL unit.
class stream_builder {
 public:
  stream_builder() {
    sps.set_defaults();
    sps.set_cb_log2_size_range(3, 4);
    sps.set_tb_log2_size_range(2, 4);
    sps.set_resolution(64, 64);
    // Four bits give POC lsb values 0 to 15, which is why the tests pass lsb values below 16 or
    // reduce a counter with i % 16.
    sps.log2_max_pic_order_cnt_lsb = 4;
    sps.sps_max_dec_pic_buffering[0] = 5;
    // With no reordering announced, pictures come out in decoding order, even where the POC goes
    // down from one picture to the next.
    sps.sps_max_num_reorder_pics[0] = 0;
    // Set 0: the previous picture; set 1: POC -2; set 2: none.
    for (int delta : {-1, -2}) {
      // Each of these sets names one earlier picture at the given POC distance and marks it as
      // used by the current picture. The position in ref_pic_sets is the rps_idx that slice()
      // takes, so the order of the pushes matters.
      ref_pic_set set;
      set.NumNegativePics = 1;
      set.DeltaPocS0[0] = static_cast<int16_t>(delta);
      set.UsedByCurrPicS0[0] = 1;
      set.compute_derived_values();
      sps.ref_pic_sets.push_back(set);
    }
    sps.ref_pic_sets.push_back(ref_pic_set{});
    sps.compute_derived_values();
    pps.set_defaults();
    // The PPS derives values from the SPS, so this must follow the SPS's own derivation. A test
    // that changes the picture size has to repeat both calls in the same order.
    pps.compute_derived_values(sps);
  }

  // Writes the unit header, lets the payload callback append its bits, then closes the unit with
  // the stop bit and padding. Callbacks must therefore leave out the trailing bits. The start code
  // goes into data first, since it is not part of the unit's own bytes.
  void add(int type, const std::function<void(CABAC_encoder&)>& payload, int temporal_id = 0) {
    CABAC_encoder_bitwriter out;
    nal_header header;
    header.nal_unit_type = static_cast<uint8_t>(type);
    header.nuh_temporal_id = static_cast<uint8_t>(temporal_id);
    header.write(out);
    payload(out);
    out.write_bit(1);  // rbsp_stop_one_bit / alignment_bit_equal_to_one
    out.pad_to_byte();
    data.insert(data.end(), {0, 0, 0, 1});
    data.insert(data.end(), out.data(), out.data() + out.size());
  }

  void add_parameter_sets() {
    // The sets are written as they stand at this moment, so a test must change sps or pps before
    // calling this.
    add(NAL_SPS, [&](CABAC_encoder& out) { EXPECT_EQ(sps.write(errors, out), 0); });
    add(NAL_PPS, [&](CABAC_encoder& out) { EXPECT_TRUE(pps.write(errors, out, sps)); });
  }

  // Gives a header with both the set index and a copy of the set itself, so rps_idx must be 0, 1
  // or 2 unless a test adds sets. Tests adjust the returned header before passing it to add_slice.
  slice_segment_header slice(int type, int poc_lsb, int rps_idx) const {
    slice_segment_header h;
    h.reset();
    h.slice_type = type;
    h.slice_pic_order_cnt_lsb = poc_lsb;
    h.short_term_ref_pic_set_idx = rps_idx;
    h.CurrRps = sps.ref_pic_sets[rps_idx];
    return h;
  }

  void add_slice(int nal_type, const slice_segment_header& h, int temporal_id = 0) {
    add(nal_type,
        [&](CABAC_encoder& out) {
          // The header is written against the builder's current sps and pps, so these must still
          // match the parameter sets already in the stream.
          EXPECT_EQ(h.write(errors, out, sps, pps, nal_type), 0);
          out.write_bit(1);  // byte_alignment()
          out.pad_to_byte();
          write_uniform_slice_data(out, sps, pps, h);
        },
        temporal_id);
  }
  // An IDR picture starts afresh with POC 0 and no references, hence the empty set 2.
  void add_idr() { add_slice(NAL_IDR_W_RADL, slice(SLICE_TYPE_I, 0, 2)); }
  void add_p(int poc_lsb, int rps_idx = 0) { add_slice(NAL_TRAIL_R, slice(SLICE_TYPE_P, poc_lsb, rps_idx)); }
  // A non-IRAP intra picture that keeps no reference.
  void add_intra(int poc_lsb) { add_slice(NAL_TRAIL_R, slice(SLICE_TYPE_I, poc_lsb, 2)); }

  seq_parameter_set sps;
  pic_parameter_set pps;
  error_queue errors;
  bytes data;
};

// Entry i of poc and entry i of integrity belong to the same picture, in output order.
struct output {
  std::vector<int> poc;
  std::vector<int> integrity;
  std::vector<int> statuses;  // every non-zero step status except 9 and 13
};

class Decoder : public ::testing::Test {
 protected:
  void SetUp() override { decoder_ = hevc_dec_new(); ASSERT_NE(decoder_, nullptr); }
  // Freeing must return 0, so every test using this fixture also checks that shutdown succeeds in
  // whatever state it left the decoder.
  void TearDown() override { EXPECT_EQ(hevc_dec_free(decoder_), 0); }

  void push(const bytes& data) {
    hevc_dec_push_data(decoder_, data.data(), static_cast<int>(data.size()), 0, nullptr);
  }
  void take_pictures(output* out) {
    while (const picture* pic = hevc_dec_next_picture(decoder_)) {
      out->poc.push_back(pic->PicOrderCntVal);
      out->integrity.push_back(pic->integrity);
    }
  }
  // Steps until the decoder wants input, taking pictures when asked to.
  void drain(output* out, bool take = true) {
    for (int step = 0; step < 10000; ++step) {
      int more = 0;
      const int status = hevc_dec_decode(decoder_, &more);
      // Pictures are taken before the status is examined, so those released by the very step that
      // asks for input are not lost.
      if (take) take_pictures(out);
      if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA) return;
      if (status == HEVC_ERR_IMAGE_BUFFER_FULL) {
        // Without taking pictures a full buffer can never empty, so stepping on would only use up
        // the step limit. The pictures stay in the decoder for a later drain.
        if (!take) return;
        continue;
      }
      if (status != 0) out->statuses.push_back(status);
    }
    FAIL() << "decoding never asked for input";
  }
  output decode_all(const bytes& data) {
    output out;
    push(data);
    // The end is marked before the first step, so the whole stream is queued and one drain also
    // delivers the final pictures.
    hevc_dec_push_end_of_stream(decoder_);
    drain(&out);
    return out;
  }
  std::vector<int> warnings() const {
    std::vector<int> codes;
    for (int i = 0; i < decoder_->errors.count(); ++i) codes.push_back(decoder_->errors.warning(i));
    return codes;
  }

  decoder_context* decoder_ = nullptr;
};

TEST(DecoderInterface, LifeCycleAndParameters) {
  EXPECT_EQ(hevc_dec_free(nullptr), 0);
  decoder_context* decoder = hevc_dec_new();
  ASSERT_NE(decoder, nullptr);
  // The start value 7 is neither 0 nor 1, so the check below proves that the call wrote to it even
  // though there was no data.
  int more = 7;
  EXPECT_EQ(hevc_dec_decode(decoder, &more), 13);
  EXPECT_EQ(more, 1);
  EXPECT_EQ(hevc_dec_decode(decoder, nullptr), 13);
  EXPECT_EQ(hevc_dec_next_picture(decoder), nullptr);

  hevc_dec_set_param_bool(decoder, 3, 1);
  // Parameter 3 switches deblocking off, while setting 7 must leave the other three flags checked
  // here false.
  hevc_dec_set_param_bool(decoder, 7, 5);
  EXPECT_TRUE(decoder->disable_deblocking);
  EXPECT_FALSE(decoder->check_picture_hash || decoder->disable_sao || decoder->suppress_faulty_pictures);

  int user = 0;
  // Null hooks must change nothing: the user pointer passed with them is dropped too, and the
  // default allocator stays in place.
  hevc_dec_set_alloc_hooks(decoder, nullptr, &user);
  EXPECT_EQ(decoder->hooks_user_data, nullptr);
  EXPECT_EQ(decoder->hooks.allocate, hevc_get_default_alloc_hooks()->allocate);

  // Zero, negative and large thread counts are all accepted with status 0.
  for (int count : {0, -1, 100}) EXPECT_EQ(hevc_dec_start_threads(decoder, count), 0);
  EXPECT_EQ(hevc_dec_free(decoder), 0);
  // The decoder's reference is gone with it: nothing is left to release.
  EXPECT_EQ(hevc_lib_free(), 12);
}

TEST_F(Decoder, NonVclUnitsAreConsumedQuietly) {
  stream_builder s;
  s.add(NAL_AUD, [](CABAC_encoder& out) { out.write_bits(0, 3); });
  s.add(NAL_FD, [](CABAC_encoder& out) { out.write_bits(0xFF, 8); });
  push(s.data);
  hevc_dec_push_end_of_frame(decoder_);
  int more = 0;
  // Each step consumes one unit, so two units take two steps and the third finds no input left.
  EXPECT_EQ(hevc_dec_decode(decoder_, &more), 0);
  EXPECT_EQ(hevc_dec_decode(decoder_, &more), 0);
  EXPECT_EQ(hevc_dec_decode(decoder_, &more), 13);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(Decoder, RefusedPpsLeavesTheTableEntry) {
  stream_builder s;
  s.add_parameter_sets();
  // The first value is PPS id 0, the same id as the good PPS before it, so a careless parser would
  // overwrite table entry 0.
  s.add(NAL_PPS, [](CABAC_encoder& out) { out.write_uvlc(0); out.write_uvlc(9); });  // SPS 9 unknown
  push(s.data);
  hevc_dec_push_end_of_frame(decoder_);
  int more = 0;
  EXPECT_EQ(hevc_dec_decode(decoder_, &more), 0);
  EXPECT_EQ(hevc_dec_decode(decoder_, &more), 0);
  EXPECT_EQ(hevc_dec_decode(decoder_, &more), 1006);
  // The error is returned with more at 0, unlike the waiting status, which sets it to 1.
  EXPECT_EQ(more, 0);
  EXPECT_TRUE(decoder_->pps_table[0].pps_read);
  // The default reference counts run into the trailing bits first.
  EXPECT_EQ(warnings(), std::vector<int>{1006});
}

TEST_F(Decoder, PictureOrderCountWrapsBothWays) {
  // MaxPicOrderCntLsb 16: after lsb 14, lsb 1 is POC 17; after lsb 1, lsb 14
  // is POC 14 - 16 + 16; after the IDR, lsb 14 is POC -2.
  stream_builder s;
  s.add_parameter_sets();
  s.add_idr();
  s.add_p(7);
  s.add_p(14, 0);
  s.add_p(1, 1);
  s.add_intra(14);
  s.add_idr();
  s.add_intra(14);
  const output out = decode_all(s.data);
  EXPECT_EQ(out.poc, (std::vector<int>{0, 7, 14, 17, 14, 0, -2}));
  EXPECT_TRUE(out.statuses.empty());
}

TEST_F(Decoder, MissingReferenceIsGeneratedAndTaintsItsUser) {
  stream_builder s;
  s.add_parameter_sets();
  s.add_idr();
  s.add_p(3, 0);  // refers to POC 2, which never came
  s.add_p(4, 0);
  const output out = decode_all(s.data);
  EXPECT_EQ(out.poc, (std::vector<int>{0, 3, 4}));
  // The grey picture taints POC 3, and POC 3 taints POC 4.
  EXPECT_EQ(out.integrity, (std::vector<int>{0, 4, 4}));
}

TEST_F(Decoder, EndOfFrameLetsTheLastSliceFinishThePicture) {
  stream_builder s;
  s.add_parameter_sets();
  s.add_idr();
  push(s.data);
  // No later unit arrives to show that the slice has ended, so this mark is what allows the third
  // step to complete the picture.
  hevc_dec_push_end_of_frame(decoder_);
  output out;
  int more = 0;
  EXPECT_EQ(hevc_dec_decode(decoder_, &more), 0);  // SPS
  EXPECT_EQ(hevc_dec_decode(decoder_, &more), 0);  // PPS
  EXPECT_EQ(hevc_dec_decode(decoder_, &more), 0);  // the slice, and the picture is done
  take_pictures(&out);
  EXPECT_EQ(out.poc, std::vector<int>{0});
}

TEST_F(Decoder, FullBufferOfUntakenPicturesAsksForOutput) {
  stream_builder s;
  s.add_parameter_sets();
  s.add_idr();
  // With the IDR this makes 32 pictures. The lsb wraps at i = 16, where lsb 0 means POC 16.
  for (int i = 1; i <= 31; ++i) s.add_intra(i % 16);
  push(s.data);
  hevc_dec_push_end_of_stream(decoder_);
  output out;
  drain(&out, false);
  int more = 0;
  // The full status repeats on a further step while nothing is taken. Once pictures are taken,
  // decoding resumes and all 32 arrive, so the stall loses none.
  EXPECT_EQ(hevc_dec_decode(decoder_, &more), 9);
  EXPECT_EQ(more, 1);
  drain(&out);
  EXPECT_EQ(out.poc.size(), 32u);
}

TEST_F(Decoder, UnboundedReorderValueIsClampedToTheBuffer) {
  stream_builder s;
  // Taken literally, 1000 would hold back all 41 pictures until the end of the stream.
  s.sps.sps_max_num_reorder_pics[0] = 1000;
  s.add_parameter_sets();
  s.add_idr();
  for (int i = 1; i <= 40; ++i) s.add_intra(i % 16);
  push(s.data);
  output out;
  drain(&out);
  // Pictures come out while the stream goes on, not only at its end.
  EXPECT_GE(out.poc.size(), 30u);
  hevc_dec_push_end_of_stream(decoder_);
  drain(&out);
  EXPECT_EQ(out.poc.size(), 41u);
}

TEST_F(Decoder, RaslPicturesOfTheFirstCraAreNotOutput) {
  stream_builder s;
  s.add_parameter_sets();
  s.add_slice(NAL_CRA_NUT, s.slice(SLICE_TYPE_I, 8, 2));
  s.add_slice(NAL_RASL_R, s.slice(SLICE_TYPE_P, 7, 0));  // leads the CRA, refers to POC 6
  // POC 9 refers to POC 8, the CRA picture itself, so it is decodable and must be output although
  // the RASL picture before it is not.
  s.add_p(9);
  const output out = decode_all(s.data);
  EXPECT_EQ(out.poc, (std::vector<int>{8, 9}));
}

TEST_F(Decoder, UnitsAboveTheStreamsSubLayersAreIgnored) {
  stream_builder s;
  s.add_parameter_sets();
  s.add_idr();
  s.add_slice(NAL_TRAIL_N, s.slice(SLICE_TYPE_I, 1, 2), 3);  // the SPS has one sub-layer
  s.add_intra(2);
  const output out = decode_all(s.data);
  EXPECT_EQ(out.poc, (std::vector<int>{0, 2}));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(Decoder, LongTermReferenceFoundByItsPocLsb) {
  stream_builder s;
  // Must be set before both the SPS and the slice headers are written, since the header carries
  // long-term fields only when the SPS allows them.
  s.sps.long_term_ref_pics_present_flag = 1;
  s.add_parameter_sets();
  s.add_idr();
  s.add_p(1);
  slice_segment_header h = s.slice(SLICE_TYPE_P, 2, 0);  // POC 1 short-term ...
  h.num_long_term_pics = 1;                              // ... and POC 0 long-term
  // Lsb 0 matches the IDR picture, the only one in the buffer with that lsb.
  h.poc_lsb_lt[0] = 0;
  h.used_by_curr_pic_lt_flag[0] = 1;
  h.num_ref_idx_active_override_flag = 1;
  // Two active entries give list 0 room for both pictures, the short-term one first and the
  // long-term one after it.
  h.num_ref_idx_l0_active = 2;
  s.add_slice(NAL_TRAIL_R, h);
  const output out = decode_all(s.data);
  EXPECT_EQ(out.poc, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(out.integrity, (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(warnings().empty());
  // The decoder keeps the last slice's header, which lets the test look at the finished reference
  // list: POC 1 in entry 0, POC 0 in entry 1 marked long-term.
  const slice_segment_header& last = decoder_->previous_header;
  EXPECT_EQ(last.RefPicList_POC[0][0], 1);
  EXPECT_EQ(last.RefPicList_POC[0][1], 0);
  EXPECT_EQ(last.LongTermRefPic[0][1], 1);
  EXPECT_EQ(last.RefPicList_PicState[0][1], 2);
}

TEST_F(Decoder, DroppedSegmentsStillReleaseTheirReferences) {
  // P slices without any reference picture cannot build a list: every segment
  // is dropped, yet the pictures they replaced must leave the buffer.
  stream_builder s;
  s.add_parameter_sets();
  s.add_idr();
  // Set 2 is empty, so these P slices have nothing to refer to. All 41 pictures must still come
  // out, the last with integrity 2 rather than 0.
  for (int i = 1; i <= 40; ++i) s.add_p(i % 16, 2);
  const output out = decode_all(s.data);
  EXPECT_EQ(out.poc.size(), 41u);
  EXPECT_EQ(out.integrity.back(), 2);
  EXPECT_EQ(warnings().front(), 1016);
}

TEST_F(Decoder, ParameterSetChangeInsideAPictureIsRefused) {
  stream_builder s;
  s.add_parameter_sets();
  slice_segment_header first = s.slice(SLICE_TYPE_I, 0, 2);
  s.add_slice(NAL_IDR_W_RADL, first);
  // The same SPS id now describes a larger picture; the second segment of the
  // picture must not be decoded into the 64x64 planes.
  stream_builder larger;
  larger.sps.set_resolution(128, 128);
  larger.sps.compute_derived_values();
  larger.pps.compute_derived_values(larger.sps);
  larger.add_parameter_sets();
  slice_segment_header second = larger.slice(SLICE_TYPE_I, 0, 2);
  second.first_slice_segment_in_pic_flag = 0;
  // The 128x128 picture has 64 blocks of 16x16, so address 40 is valid there, but the 64x64
  // picture has only 16.
  second.slice_segment_address = 40;
  larger.add_slice(NAL_IDR_W_RADL, second);
  bytes stream = s.data;
  stream.insert(stream.end(), larger.data.begin(), larger.data.end());

  const output out = decode_all(stream);
  EXPECT_EQ(out.poc, std::vector<int>{0});
  // The picture begun by the first segment is still output, but marked as damaged because the
  // second was refused.
  EXPECT_EQ(out.integrity, std::vector<int>{2});
  EXPECT_EQ(warnings(), std::vector<int>{1007});
}

TEST_F(Decoder, OrphanSegmentLeavesTheFinishedPictureAlone) {
  stream_builder s;
  s.add_parameter_sets();
  s.add_idr();
  push(s.data);
  hevc_dec_push_end_of_frame(decoder_);
  output out;
  drain(&out);
  ASSERT_EQ(out.integrity, std::vector<int>{0});

  // This builder adds no parameter sets; the decoder uses those it already holds, which match
  // because both builders start from the same defaults.
  stream_builder late;
  slice_segment_header orphan = late.slice(SLICE_TYPE_I, 0, 2);
  orphan.first_slice_segment_in_pic_flag = 0;
  orphan.slice_segment_address = 3;
  late.add_slice(NAL_IDR_W_RADL, orphan);
  push(late.data);
  hevc_dec_push_end_of_frame(decoder_);
  drain(&out);
  // The finished picture is still the current one, so a stray segment wrongly attached to it would
  // show up in its integrity or as a second output.
  EXPECT_EQ(decoder_->current_picture->integrity, 0);
  EXPECT_EQ(out.poc.size(), 1u);
}

TEST_F(Decoder, EntryPointsBeyondTheSliceDataAreRefused) {
  stream_builder s;
  // Set before the PPS is written, because slice headers carry entry points only when the PPS
  // enables a tool that needs them.
  s.pps.entropy_coding_sync_enabled_flag = 1;
  s.add_parameter_sets();
  slice_segment_header h = s.slice(SLICE_TYPE_I, 0, 2);
  h.num_entry_point_offsets = 1;
  h.offset_len = 8;
  // One entry point claims 200 bytes, which fits the 8-bit offset field but reaches past the slice
  // data.
  h.entry_point_offset = {200};
  s.add_slice(NAL_IDR_W_RADL, h);
  const output out = decode_all(s.data);
  EXPECT_EQ(warnings(), std::vector<int>{1003});
  EXPECT_EQ(out.integrity, std::vector<int>{2});
}

TEST_F(Decoder, DependentSegmentWithoutItsIndependentOneIsRefused) {
  stream_builder s;
  // Without this PPS flag the header could not signal a dependent segment at all.
  s.pps.dependent_slice_segments_enabled_flag = 1;
  s.add_parameter_sets();
  slice_segment_header h = s.slice(SLICE_TYPE_I, 0, 2);
  h.first_slice_segment_in_pic_flag = 0;
  h.dependent_slice_segment_flag = 1;
  // Address 5 lies within the 16 blocks of the picture, so the refusal comes from the missing
  // independent segment and not from the address. No picture was ever started, hence the empty
  // output.
  h.slice_segment_address = 5;
  s.add_slice(NAL_IDR_W_RADL, h);
  const output out = decode_all(s.data);
  EXPECT_TRUE(out.poc.empty());
  EXPECT_EQ(warnings(), std::vector<int>{1007});
}

}  // namespace
