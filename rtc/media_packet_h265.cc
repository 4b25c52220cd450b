// The H.265 cases of the coding module's packet and frame records.
#include "rtc/kit/media_packet.h"

namespace webrtc {

void MediaPacket::SetCodecFromRtpHeader(const WebRtcRTPHeader& rtp_header) {
  switch (rtp_header.video_header.codec) {
    case RtpVideoTypeH265: {
      codec = VideoCodecTypeH265;
      const bool first = rtp_header.video_header.is_first_packet_in_frame;
      const bool last = rtp_header.header.marker_bit;
      complete_nalu = first && last ? kNaluComplete : first ? kNaluStart : last ? kNaluEnd : kNaluIncomplete;
      // The payload parser has put the start codes in already.
      insert_start_code = false;
      break;
    }
    case kRtpVideoGeneric:
      codec = kVideoCodecGeneric;
      complete_nalu = kNaluComplete;
      break;
    default:
      codec = kVideoCodecUnknown;
      complete_nalu = kNaluUnset;
      break;
  }
}

void EncodedFrame::TakeCodecInfoFromRtpHeader(const MediaPacket& packet) {
  if (packet.video_header.codec != RtpVideoTypeH265) return;
  if (!codec_info_set) {
    codec_specific_info.codec_type = VideoCodecTypeH265;
    codec_specific_info.codec_specific.H265 = H265CodecSpecificInfo{-1, false, false, 0};
    codec_info_set = true;
  }
  // The decoder reads none of this; the record mirrors the packet's header.
  const H265RtpHeader& header = packet.video_header.codec_header.H265;
  codec_specific_info.codec_specific.H265.picture_id = header.kind;
  codec_specific_info.codec_specific.H265.non_reference = header.start;
  codec_specific_info.codec_specific.H265.layer_sync = header.end;
}

}  // namespace webrtc
