#include "rtc/kit/media_packet.h"

namespace webrtc {

MediaPacket::MediaPacket(const uint8_t* payload, size_t size, const WebRtcRTPHeader& rtp_header)
    : payload_type(rtp_header.header.payload_type),
      timestamp(rtp_header.header.timestamp),
      sequence_number(rtp_header.header.sequence_number),
      data(payload, payload + size),
      marker_bit(rtp_header.header.marker_bit),
      frame_type(rtp_header.frame_type),
      is_first_packet(rtp_header.video_header.is_first_packet_in_frame),
      video_header(rtp_header.video_header) {
  SetCodecFromRtpHeader(rtp_header);
}

}  // namespace webrtc
