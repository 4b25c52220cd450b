// Received RTP packets and H.265 payloads from a peer: the payload parser on
// the raw bytes, the RTCP key-frame request parser on them, and the whole
// receive path (RTP header, parser, frame assembly) on the same bytes taken as
// a packet.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rtc/kit/frame_assembler.h"
#include "rtc/kit/logging.h"
#include "rtc/kit/rtcp_feedback.h"
#include "rtc/kit/rtp_receiver_video.h"
#include "rtc/rtp_format_h265.h"

namespace {

struct AssemblingSink : webrtc::RtpData {
  int32_t OnReceivedPayloadData(const uint8_t* data, uint16_t size, const webrtc::WebRtcRTPHeader* header) override {
    assembler.InsertPacket(webrtc::MediaPacket(data, size, *header));
    return 0;
  }
  webrtc::FrameAssembler assembler;
};

}  // namespace

// Refused payloads of type 50 log a line each; the run needs none of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  webrtc::LogMessage::SetSink([](webrtc::LoggingSeverity, const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xffff) return 0;
  // libFuzzer hands over exactly size bytes on the heap, so any read past them shows.
  webrtc::ParsedH265Payload parsed;
  if (webrtc::ParseH265Payload(data, uint16_t(size), &parsed) && parsed.length > 0) {
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < parsed.length; i++) sink = sink ^ parsed.data[i];
    (void)sink;
  }
  if (webrtc::IsRtcpPacket(data, size)) webrtc::RequestsKeyFrame(data, size, 0xA);
  AssemblingSink sink;
  webrtc::RTPReceiverVideo receiver(&sink);
  receiver.RegisterReceivePayload("H265", 125, 0);
  // The input as a run of packets, each behind a two-byte length.
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = size_t(data[at] << 8 | data[at + 1]);
    at += 2;
    if (length > size - at) break;
    std::vector<uint8_t> packet(data + at, data + at + length);
    receiver.ReceivePacket(packet.data(), packet.size());
    at += length;
  }
  while (auto frame = sink.assembler.NextCompleteFrame(0)) {
  }
  return 0;
}
