// The H.265 send and receive paths around the payload format: payload
// registration by name, the sender's per-frame packets, and the receiver's
// header fields and frame assembly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtc/kit/frame_assembler.h"
#include "rtc/kit/logging.h"
#include "rtc/kit/rtp_receiver_video.h"
#include "rtc/kit/rtp_sender_video.h"

namespace webrtc {
namespace {

// Runs the H.265 sender and receiver against each other in memory, without sockets or threads. A
// frame goes into RTPSenderVideo, its packets pile up in RecordingTransport, and the test hands
// the ones it chooses to RTPReceiverVideo, so a loss is simply an index that is skipped. The
// receiver calls back into RecordingSink, which records each payload and feeds it to a
// FrameAssembler, from which NextCompleteFrame takes finished frames. Payload type 125 has to be
// registered with the receiver before packets arrive. Other tests bypass the sender with
// handwritten packets or build MediaPacket objects directly.
struct RecordingTransport : Transport {
  bool SendRtp(const uint8_t* packet, size_t length) override {
    packets.emplace_back(packet, packet + length);
    return accept;
  }
  std::vector<std::vector<uint8_t>> packets;
  bool accept = true;
};

// Each callback is recorded twice over: as raw payload and header for field checks, and as a
// MediaPacket in the assembler for frame checks. Index i in payloads and in headers belongs to the
// same callback.
struct RecordingSink : RtpData {
  int32_t OnReceivedPayloadData(const uint8_t* data, uint16_t size, const WebRtcRTPHeader* header) override {
    payloads.emplace_back(data, data + size);
    headers.push_back(*header);
    assembler.InsertPacket(MediaPacket(data, size, *header));
    return 0;
  }
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<WebRtcRTPHeader> headers;
  FrameAssembler assembler;
};

// Sender and receiver map names through separate functions, so each row holds an expectation for
// both. They differ for ULPFEC alone: generic when sending, none when receiving. The case of the
// letters does not affect the choice, yet the record keeps the name as it was spelled.
TEST(RtpVideoH265, PayloadNamesChooseTheVideoType) {
  const struct {
    const char* name;
    RtpVideoCodecTypes sender, receiver;
  } cases[] = {
      {"H265", RtpVideoTypeH265, RtpVideoTypeH265}, {"h265", RtpVideoTypeH265, RtpVideoTypeH265},
      {"H263", kRtpVideoGeneric, kRtpVideoGeneric}, {"VP8", kRtpVideoVp8, kRtpVideoVp8},
      {"h264", kRtpVideoH264, kRtpVideoH264},       {"I420", kRtpVideoGeneric, kRtpVideoGeneric},
      {"ULPFEC", kRtpVideoGeneric, kRtpVideoNone},  {"red", kRtpVideoGeneric, kRtpVideoGeneric},
  };
  // Registration sends nothing, so a null transport is enough here.
  RTPSender rtp_sender(1, nullptr);
  RTPSenderVideo sender(&rtp_sender);
  for (const auto& c : cases) {
    std::unique_ptr<RtpPayloadRecord> record;
    ASSERT_EQ(sender.RegisterPayloadType(c.name, 125, 0, &record), 0);
    EXPECT_EQ(record->video_codec_type, c.sender) << c.name;
    EXPECT_EQ(std::string(record->name), c.name);
    EXPECT_FALSE(record->audio);
    EXPECT_EQ(PayloadNameToVideoType(c.name, 125, 0)->video_codec_type, c.receiver) << c.name;
  }
}

// Joins one sender and one receiver without connecting them: packets stop in transport_ until a
// test passes them to receiver_, which lets it inspect, drop or replace them in between.
class RtpVideoH265Path : public testing::Test {
 protected:
  RtpVideoH265Path() : rtp_sender_(0x1234, &transport_), sender_(&rtp_sender_), receiver_(&sink_) {
    receiver_.RegisterReceivePayload("H265", 125, 0);
  }

  // NAL units of the given lengths, type 1, bytes counting up.
  int32_t SendFrame(const std::vector<size_t>& lengths, uint32_t timestamp) {
    // The units lie back to back without start codes, so the fragmentation header alone tells
    // where each begins. Lengths {24, 40, 8, 5000} give the offsets 0, 24, 64 and 72. The buffer
    // is a member so that a test can still compare against it after the call.
    frame_.clear();
    RTPFragmentationHeader fragmentation;
    fragmentation.VerifyAndAllocateFragmentationHeader(uint16_t(lengths.size()));
    for (size_t i = 0; i < lengths.size(); i++) {
      // The offset is the buffer's size before this unit's bytes are appended, so it must be taken
      // ahead of the inner loop.
      fragmentation.fragmentation_offset[i] = uint32_t(frame_.size());
      fragmentation.fragmentation_length[i] = uint32_t(lengths[i]);
      // The first two bytes form the H.265 unit header: 0x02 is type 1 shifted left by one. From
      // the third byte on the value is the index modulo 256, which makes misplaced or swapped
      // pieces show up in a comparison.
      for (size_t b = 0; b < lengths[i]; b++) frame_.push_back(b == 0 ? 0x02 : b == 1 ? 0x01 : uint8_t(b));
    }
    return sender_.SendEncodedFrame(RtpVideoTypeH265, kKeyFrame, 125, timestamp, 0, frame_.data(), frame_.size(),
                                    &fragmentation, nullptr);
  }

  // Members are built in this order and destroyed in reverse. Each sender or receiver is given the
  // address of a member declared above it, so moving one of them up would hand out a pointer to an
  // object not yet constructed.
  RecordingTransport transport_;
  RTPSender rtp_sender_;
  RTPSenderVideo sender_;
  RecordingSink sink_;
  RTPReceiverVideo receiver_;
  std::vector<uint8_t> frame_;
};

TEST_F(RtpVideoH265Path, PacketsCarryTimestampAndMarkerOnTheLast) {
  ASSERT_EQ(SendFrame({24, 40, 8, 5000}, 9000), 0);
  ASSERT_EQ(transport_.packets.size(), 6u);
  for (size_t i = 0; i < transport_.packets.size(); i++) {
    const auto& p = transport_.packets[i];
    // The second header byte holds the payload type in its low seven bits and the marker in the
    // top bit, hence the two masks. The marker may be set on index 5 alone, the end of the frame.
    EXPECT_EQ(p[1] & 0x7f, 125);
    EXPECT_EQ(bool(p[1] & 0x80), i == 5);
    EXPECT_EQ(p[2] << 8 | p[3], int(i));
    EXPECT_EQ(uint32_t(p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7]), 9000u);
    EXPECT_LE(p.size(), RTPSender::kDefaultMaxPacketLength);
  }
  // The three small units share one aggregation packet: a 2-byte payload header, then each unit
  // behind a 2-byte length, 2 + 26 + 42 + 10 = 80. The 5,000-byte unit fills the other five
  // packets.
  EXPECT_EQ(transport_.packets[0].size(), 12u + 80u);
  // Max 1,188 after the header: pieces of 1,185 bytes, the last 5,000 − 4 × 1,185.
  EXPECT_EQ(transport_.packets[5].size(), 12u + 3u + 260u);
}

TEST_F(RtpVideoH265Path, MaxPayloadBelowThreeSendsNothing) {
  // This leaves 2 bytes of payload, while a fragment spends 3 on its headers before it carries any
  // data. The 100-byte unit does not fit whole either, so the call fails before a packet goes out.
  rtp_sender_.SetMaxPacketLength(RTPSender::kRtpHeaderLength + 2);
  EXPECT_EQ(SendFrame({100}, 0), -1);
  EXPECT_TRUE(transport_.packets.empty());
}

TEST_F(RtpVideoH265Path, EmptyFrameIsRefused) {
  EXPECT_EQ(sender_.SendEncodedFrame(RtpVideoTypeH265, kKeyFrame, 125, 0, 0, nullptr, 0, nullptr, nullptr), -1);
}

TEST_F(RtpVideoH265Path, RefusedPacketsAreLoggedAndTheRestStillGo) {
  std::vector<std::string> warnings;
  LogMessage::SetSink([&](LoggingSeverity severity, const std::string& text) {
    if (severity == LS_WARNING) warnings.push_back(text);
  });
  transport_.accept = false;
  // A refusing transport does not make the call fail: the unit's three fragments are each offered
  // once and the result is still 0. The transport records a packet before refusing it, so the
  // refused ones can be counted.
  EXPECT_EQ(SendFrame({3000}, 0), 0);
  // The sink captures the local vector by reference, so it must be removed before the test
  // returns. Doing it ahead of the ASSERT below keeps an early exit from leaving it installed.
  LogMessage::SetSink(nullptr);
  EXPECT_EQ(transport_.packets.size(), 3u);
  ASSERT_EQ(warnings.size(), 3u);
  // The number in the text counts from 1 within the frame, unlike the vector index.
  EXPECT_EQ(warnings[0], "RTPSenderVideo::SendH265 failed to send packet number 1");
}

TEST_F(RtpVideoH265Path, ReceivedPacketsAssembleTheAnnexBFrame) {
  ASSERT_EQ(SendFrame({24, 40, 8, 3000}, 3000), 0);
  for (const auto& packet : transport_.packets) EXPECT_EQ(receiver_.ReceivePacket(packet.data(), packet.size()), 0);
  ASSERT_EQ(sink_.headers.size(), transport_.packets.size());
  // The flag is set where a packet begins a unit, not just at the start of the frame: on the
  // aggregation packet and again on the first fragment. The 3,000-byte unit takes three fragments
  // of 1,185, 1,185 and 630 bytes, which makes four packets in total.
  const std::vector<bool> first = {true, true, false, false};
  for (size_t i = 0; i < sink_.headers.size(); i++) {
    const WebRtcRTPHeader& h = sink_.headers[i];
    // SendFrame passes kKeyFrame, yet the receiver reports a delta frame, because it judges by the
    // unit types in the payload and not by what the sender was told.
    EXPECT_EQ(h.frame_type, kDeltaFrame) << "TRAIL_R units start no IDR picture";
    EXPECT_EQ(h.video_header.codec, RtpVideoTypeH265);
    EXPECT_EQ(h.video_header.is_first_packet_in_frame, first[i]) << i;
    EXPECT_EQ(h.video_header.codec_header.H265.kind, i == 0 ? kH265Aggregation : kH265Fragmentation);
    EXPECT_EQ(h.video_header.codec_header.H265.start, i == 1);
    EXPECT_EQ(h.video_header.codec_header.H265.end, i == 3);
  }
  std::unique_ptr<EncodedFrame> frame = sink_.assembler.NextCompleteFrame(0);
  ASSERT_NE(frame, nullptr);
  std::vector<uint8_t> expected;
  size_t at = 0;
  // Each unit comes back behind a 3-byte start code, also the three that travelled in one
  // aggregation packet, although the sender's buffer had none.
  for (size_t length : {24, 40, 8, 3000}) {
    expected.insert(expected.end(), {0, 0, 1});
    expected.insert(expected.end(), frame_.begin() + at, frame_.begin() + at + length);
    at += length;
  }
  EXPECT_EQ(frame->data, expected);
  EXPECT_EQ(frame->image.timestamp, 3000u);
  EXPECT_TRUE(frame->image.complete_frame);
  EXPECT_FALSE(frame->missing_frames);
  EXPECT_EQ(frame->codec_specific_info.codec_type, VideoCodecTypeH265);
}

// Whichever fragment is lost (the first one too: later fragments then come
// without a start), the frame never completes and the next one says so.
TEST(RtpVideoH265LostPackets, FrameIsKeptBackAndTheNextOneMarked) {
  for (size_t lost = 0; lost < 3; lost++) {
    RecordingTransport transport;
    RTPSender rtp_sender(1, &transport);
    RTPSenderVideo sender(&rtp_sender);
    RecordingSink sink;
    RTPReceiverVideo receiver(&sink);
    receiver.RegisterReceivePayload("H265", 125, 0);
    std::vector<uint8_t> big(3000, 0x07), small(100, 0x07);
    big[0] = small[0] = 0x02;
    big[1] = small[1] = 0x01;
    // Without a fragmentation header the whole buffer is sent as one unit. The 3,000 bytes become
    // packets 0 to 2 and the small frame becomes packet 3, so the loop over lost hits each
    // fragment of the big frame once.
    ASSERT_EQ(sender.SendEncodedFrame(RtpVideoTypeH265, kKeyFrame, 125, 3000, 0, big.data(), big.size(), nullptr,
                                      nullptr),
              0);
    ASSERT_EQ(sender.SendEncodedFrame(RtpVideoTypeH265, kKeyFrame, 125, 6000, 0, small.data(), small.size(),
                                      nullptr, nullptr),
              0);
    ASSERT_EQ(transport.packets.size(), 4u);
    for (size_t i = 0; i < transport.packets.size(); i++) {
      if (i == lost) continue;
      EXPECT_EQ(receiver.ReceivePacket(transport.packets[i].data(), transport.packets[i].size()), 0);
    }
    std::unique_ptr<EncodedFrame> frame = sink.assembler.NextCompleteFrame(0);
    ASSERT_NE(frame, nullptr) << lost;
    EXPECT_EQ(frame->image.timestamp, 6000u);
    EXPECT_TRUE(frame->missing_frames);
    // The incomplete frame must not surface later, once the newer one has been handed out.
    EXPECT_EQ(sink.assembler.NextCompleteFrame(0), nullptr);
  }
}

// A frame lost with every packet leaves no trace but the gap in the sequence
// numbers; the frame after it says that frames are missing.
TEST(RtpVideoH265LostPackets, AWholeFrameLostIsNoticed) {
  RecordingTransport transport;
  RTPSender rtp_sender(1, &transport);
  rtp_sender.SetSequenceNumber(65534);  // the gap crosses the wrap
  RTPSenderVideo sender(&rtp_sender);
  RecordingSink sink;
  RTPReceiverVideo receiver(&sink);
  receiver.RegisterReceivePayload("H265", 125, 0);
  std::vector<uint8_t> unit = {0x02, 0x01, 0x07};
  for (uint32_t timestamp : {3000u, 6000u, 9000u})
    ASSERT_EQ(sender.SendEncodedFrame(RtpVideoTypeH265, kDeltaFrame, 125, timestamp, 0, unit.data(), unit.size(),
                                      nullptr, nullptr),
              0);
  // Each frame fits one packet, so packet and frame indexes agree; leaving out index 1 removes the
  // frame stamped 6000 entirely.
  ASSERT_EQ(transport.packets.size(), 3u);
  EXPECT_EQ(receiver.ReceivePacket(transport.packets[0].data(), transport.packets[0].size()), 0);
  std::unique_ptr<EncodedFrame> first = sink.assembler.NextCompleteFrame(0);
  ASSERT_NE(first, nullptr);
  // Nothing came before this frame, so a high starting sequence number must not count as a gap.
  // Taking it out before the next packet arrives also gives the assembler a point to measure the
  // later gap from.
  EXPECT_FALSE(first->missing_frames);
  EXPECT_EQ(receiver.ReceivePacket(transport.packets[2].data(), transport.packets[2].size()), 0);
  std::unique_ptr<EncodedFrame> third = sink.assembler.NextCompleteFrame(0);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->image.timestamp, 9000u);
  EXPECT_TRUE(third->missing_frames);
}

// Parameter sets ahead of an IDR picture: the packet that makes the frame a
// key frame is not its first.
TEST(RtpVideoH265, FrameWithAnIdrPictureIsAKeyFrame) {
  RecordingTransport transport;
  RTPSender rtp_sender(1, &transport);
  RTPSenderVideo sender(&rtp_sender);
  RecordingSink sink;
  RTPReceiverVideo receiver(&sink);
  receiver.RegisterReceivePayload("H265", 125, 0);
  // Three 3-byte units whose first bytes, shifted right by one, give types 32, 33 and 34: VPS, SPS
  // and PPS. The 0x28 below is type 20, an IDR picture.
  std::vector<uint8_t> frame = {0x40, 0x01, 0x0C, 0x42, 0x01, 0x0D, 0x44, 0x01, 0x0E};
  std::vector<uint8_t> idr(2000, 0x09);
  idr[0] = 0x28;
  idr[1] = 0x01;
  frame.insert(frame.end(), idr.begin(), idr.end());
  RTPFragmentationHeader fragmentation;
  fragmentation.VerifyAndAllocateFragmentationHeader(4);
  const uint32_t lengths[] = {3, 3, 3, 2000};
  // The step adds lengths[i] before i moves on, giving the offsets 0, 3, 6 and 9. Swapping the two
  // would skip the first length and read past the array at the end.
  for (uint32_t i = 0, at = 0; i < 4; at += lengths[i], i++) {
    fragmentation.fragmentation_offset[i] = at;
    fragmentation.fragmentation_length[i] = lengths[i];
  }
  ASSERT_EQ(sender.SendEncodedFrame(RtpVideoTypeH265, kKeyFrame, 125, 3000, 0, frame.data(), frame.size(),
                                    &fragmentation, nullptr),
            0);
  for (const auto& packet : transport.packets) EXPECT_EQ(receiver.ReceivePacket(packet.data(), packet.size()), 0);
  // One aggregation packet for the parameter sets and two fragments for the 2,000-byte picture,
  // 1,185 + 815.
  ASSERT_GE(sink.headers.size(), 3u);
  EXPECT_EQ(sink.headers[0].frame_type, kDeltaFrame) << "parameter sets alone";
  EXPECT_EQ(sink.headers[1].frame_type, kKeyFrame) << "the IDR picture's first fragment";
  std::unique_ptr<EncodedFrame> assembled = sink.assembler.NextCompleteFrame(0);
  ASSERT_NE(assembled, nullptr);
  // The assembled frame takes the key type although its first packet was marked delta, so one key
  // packet is enough to turn the whole frame.
  EXPECT_EQ(assembled->image.frame_type, kKeyFrame);
}

// The packet kind stays at fragmentation in all four rows, so completeness can depend on nothing
// but the two flags: first alone opens, marker alone closes, both together make a whole, neither
// is a middle piece.
TEST(MediaPacket, H265CompletenessFromFirstFlagAndMarker) {
  const struct {
    bool first, marker;
    VCMNaluCompleteness completeness;
  } cases[] = {{true, true, kNaluComplete}, {true, false, kNaluStart}, {false, true, kNaluEnd},
               {false, false, kNaluIncomplete}};
  for (const auto& c : cases) {
    WebRtcRTPHeader header;
    header.video_header.codec = RtpVideoTypeH265;
    header.video_header.is_first_packet_in_frame = c.first;
    header.header.marker_bit = c.marker;
    header.video_header.codec_header.H265 = H265RtpHeader{kH265Fragmentation, c.first, c.marker};
    const uint8_t byte = 0;
    MediaPacket packet(&byte, 1, header);
    EXPECT_EQ(packet.codec, VideoCodecTypeH265);
    EXPECT_EQ(packet.complete_nalu, c.completeness);
    // The receiver's payload already contains its start codes; inserting another here would double
    // them.
    EXPECT_FALSE(packet.insert_start_code);
    EncodedFrame frame;
    frame.TakeCodecInfoFromRtpHeader(packet);
    EXPECT_EQ(frame.codec_specific_info.codec_type, VideoCodecTypeH265);
    // The H.265 values travel in fields named for something else: picture_id holds the packet
    // kind, non_reference the value of first, and layer_sync that of marker.
    EXPECT_EQ(frame.codec_specific_info.codec_specific.H265.picture_id, kH265Fragmentation);
    EXPECT_EQ(frame.codec_specific_info.codec_specific.H265.non_reference, c.first);
    EXPECT_EQ(frame.codec_specific_info.codec_specific.H265.layer_sync, c.marker);
  }
}

// Packets of a frame that never ends are not kept without bound.
TEST(FrameAssembler, GivesUpAFrameThatNeverCompletes) {
  FrameAssembler assembler;
  WebRtcRTPHeader header;
  header.header.timestamp = 100;
  header.video_header.codec = RtpVideoTypeH265;
  const uint8_t byte = 0;
  for (int i = 0; i < 5000; i++) {
    header.header.sequence_number = uint16_t(i);
    header.video_header.is_first_packet_in_frame = i == 0;
    assembler.InsertPacket(MediaPacket(&byte, 1, header));
  }
  // The header still has its first flag cleared from the last turn of the loop. This packet would
  // close an unbroken run from 0 to 5000, so if the assembler had kept them all the frame would be
  // complete; a null result shows that it gave up.
  header.header.sequence_number = 5000;
  header.header.marker_bit = true;
  assembler.InsertPacket(MediaPacket(&byte, 1, header));
  EXPECT_EQ(assembler.NextCompleteFrame(0), nullptr);
}

// Byte 12 is 0x60, type 48, an aggregation packet, with no units behind its 2-byte header. That
// counts as handled, result 0, in contrast to the truncated unit in the next test, which gives -1.
TEST_F(RtpVideoH265Path, EmptyAggregationDeliversNothing) {
  const uint8_t packet[] = {0x80, 125, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x60, 0x01};
  EXPECT_EQ(receiver_.ReceivePacket(packet, sizeof packet), 0);
  EXPECT_TRUE(sink_.payloads.empty());
}

// Damaged packets are refused one by one; none reads outside what arrived.
TEST_F(RtpVideoH265Path, DamagedPacketsAreRefused) {
  // The sizes claimed exceed what follows the 12-byte header: 0x8f announces 15 CSRCs, 60 bytes;
  // the extension length 9 means 36 bytes; the padding count 9 faces 3 bytes. In the last two rows
  // an aggregation packet announces a 5-byte unit but holds 1 byte of it, and a fragmentation
  // packet, type 49, ends before its fragment header.
  const std::vector<std::vector<uint8_t>> packets = {
      {},
      {0x80, 125, 0, 1},                                                   // shorter than the header
      {0x40, 125, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x40, 0x01},              // version 1
      {0x8f, 125, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x40, 0x01},              // CSRCs past the end
      {0x90, 125, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0x40, 0x01},  // extension past the end
      {0xa0, 125, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x40, 0x01, 9},           // padding past the start
      {0x80, 99, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x40, 0x01},               // unregistered payload type
      {0x80, 125, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x60, 0x01, 0x00, 0x05, 0xAA},
      {0x80, 125, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x62, 0x01},
  };
  for (const auto& packet : packets) {
    // Each packet gets a heap buffer of its own, where an address sanitizer can notice a read past
    // the end. For the empty packet the length is 0 and data() may be null.
    std::vector<uint8_t> copy(packet);
    EXPECT_EQ(receiver_.ReceivePacket(copy.data(), copy.size()), -1) << copy.size();
  }
  EXPECT_TRUE(sink_.payloads.empty());
}

}  // namespace
}  // namespace webrtc
