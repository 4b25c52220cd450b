/*
 * Sends a frame that needs no codec-specific splitting as one RTP packet, and reports failure for
 * video types that would need a packetizer.
 */
#include "rtc/kit/rtp_sender_video.h"

#include <cstring>

#include "rtc/kit/logging.h"

namespace webrtc {

int32_t RTPSenderVideo::SendGeneric(int8_t payload_type, uint32_t capture_timestamp, int64_t capture_time_ms,
                                    const uint8_t* payload_data, size_t payload_size) {
  const size_t header_length = rtp_sender_->RTPHeaderLength();
  // Nothing is split here: a payload over either limit is refused before any byte is written,
  // since header and payload share the fixed stack buffer. With a 12-byte header, at most 1488
  // payload bytes fit.
  if (payload_size > rtp_sender_->MaxPayloadLength() || header_length + payload_size > kPacketBufferSize)
    return -1;
  uint8_t packet[kPacketBufferSize];
  rtp_sender_->BuildRTPheader(packet, payload_type, true, capture_timestamp, capture_time_ms);
  std::memcpy(packet + header_length, payload_data, payload_size);
  return rtp_sender_->SendToNetwork(packet, payload_size, header_length, capture_time_ms, kAllowRetransmission,
                                    true);
}

int32_t RTPSenderVideo::SendByKitPacketizer(RtpVideoCodecTypes video_type) {
  LOG(LS_ERROR) << "The stand-in kit has no packetizer for RTP video type " << video_type;
  return -1;
}

}  // namespace webrtc
