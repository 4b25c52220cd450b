#include "rtc/kit/rtp_receiver_video.h"

#include <cstring>

namespace webrtc {

namespace {

constexpr size_t kFixedHeaderLength = 12;

// RFC 3550 section 5.1: version 2, CSRCs, an optional extension and padding.
bool ParseRtpHeader(const uint8_t* packet, size_t length, RTPHeader* header, size_t* payload_length) {
  if (length < kFixedHeaderLength || (packet[0] >> 6) != 2) return false;
  size_t header_length = kFixedHeaderLength + 4 * (packet[0] & 0x0f);
  if (packet[0] & 0x10) {
    if (length < header_length + 4) return false;
    header_length += 4 + 4 * size_t(packet[header_length + 2] << 8 | packet[header_length + 3]);
  }
  if (header_length > length) return false;
  size_t padding = 0;
  if (packet[0] & 0x20) {
    padding = packet[length - 1];
    if (padding == 0 || padding > length - header_length) return false;
  }
  header->marker_bit = packet[1] & 0x80;
  header->payload_type = packet[1] & 0x7f;
  header->sequence_number = uint16_t(packet[2] << 8 | packet[3]);
  header->timestamp = uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 | uint32_t(packet[6]) << 8 | packet[7];
  header->ssrc = uint32_t(packet[8]) << 24 | uint32_t(packet[9]) << 16 | uint32_t(packet[10]) << 8 | packet[11];
  header->header_length = header_length;
  *payload_length = length - header_length - padding;
  return true;
}

}  // namespace

int32_t RTPReceiverVideo::RegisterReceivePayload(const char* payload_name, int8_t payload_type,
                                                 uint32_t max_rate) {
  if (payload_type < 0 || std::strlen(payload_name) >= size_t(kPayloadNameSize)) return -1;
  payloads_[payload_type] = PayloadNameToVideoType(payload_name, payload_type, max_rate);
  return 0;
}

int32_t RTPReceiverVideo::ReceivePacket(const uint8_t* packet, size_t length) {
  WebRtcRTPHeader rtp_header;
  size_t payload_length = 0;
  if (!ParseRtpHeader(packet, length, &rtp_header.header, &payload_length) || payload_length > 0xffff) return -1;
  if (payloads_.find(int8_t(rtp_header.header.payload_type)) == payloads_.end()) return -1;
  return ReceivePayloadByType(&rtp_header, packet + rtp_header.header.header_length, uint16_t(payload_length));
}

int32_t RTPReceiverVideo::ReceiveGenericPayload(WebRtcRTPHeader* rtp_header, const uint8_t* payload,
                                                uint16_t length) {
  rtp_header->video_header.codec = kRtpVideoGeneric;
  rtp_header->video_header.is_first_packet_in_frame = true;
  return payload_sink_->OnReceivedPayloadData(payload, length, rtp_header) == 0 ? 0 : -1;
}

}  // namespace webrtc
