// The kit's RTP receiver for video: RTP header parsing, the receive payload
// registry and dispatch of payloads by RTP video type to the payload sink.
// The H.265 parts are the system's (rtc/rtp_receiver_video_h265.cc); the
// stand-in has no VP8 or H.264 depacketizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "rtc/kit/rtp_defines.h"
#include "rtc/rtp_format_h265.h"

namespace webrtc {

// The kit's parsed-payload record; its H.265 form is the system's.
struct ParsedPayload {
  ParsedH265Payload h265;
};

// A registry record for a video payload name.
std::unique_ptr<RtpPayloadRecord> PayloadNameToVideoType(const char* payload_name, int8_t payload_type,
                                                         uint32_t max_rate);

// Prepares the record for the type and runs the type's parser.
bool ParsePayloadByType(const uint8_t* payload, uint16_t length, RtpVideoCodecTypes type, ParsedPayload* parsed);

class RTPReceiverVideo {
 public:
  explicit RTPReceiverVideo(RtpData* payload_sink) : payload_sink_(payload_sink) {}

  // -1 when the name cannot be registered (too long, or a payload type outside 0..127).
  int32_t RegisterReceivePayload(const char* payload_name, int8_t payload_type, uint32_t max_rate);

  // One received RTP packet: 0, or -1 when it is malformed, of an unknown
  // payload type, or its payload cannot be parsed.
  int32_t ReceivePacket(const uint8_t* packet, size_t length);

  int32_t ReceivePayloadByType(WebRtcRTPHeader* rtp_header, const uint8_t* payload, uint16_t length);

 private:
  int32_t ReceiveGenericPayload(WebRtcRTPHeader* rtp_header, const uint8_t* payload, uint16_t length);
  int32_t ReceiveH265Payload(WebRtcRTPHeader* rtp_header, const uint8_t* payload, uint16_t length);

  RtpData* payload_sink_;
  std::map<int8_t, std::unique_ptr<RtpPayloadRecord>> payloads_;
  ParsedPayload parsed_;  // reused: the H.265 record carries its own output buffer
};

}  // namespace webrtc
