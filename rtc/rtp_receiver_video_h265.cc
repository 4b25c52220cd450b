// The H.265 parts of the RTP video receiver: the registry entry for the
// payload name, dispatch by RTP video type and the H.265 receive path.
#include <strings.h>

#include "rtc/kit/rtp_receiver_video.h"
#include "rtc/video_payload_name.h"

namespace webrtc {

std::unique_ptr<RtpPayloadRecord> PayloadNameToVideoType(const char* payload_name, int8_t payload_type,
                                                         uint32_t max_rate) {
  // FEC payloads carry no video to depacketize.
  const RtpVideoCodecTypes video_type =
      strncasecmp(payload_name, "ULPFEC", 6) == 0 ? kRtpVideoNone : VideoTypeOfPayloadName(payload_name);
  return VideoPayloadRecord(payload_name, video_type, max_rate);
}

bool ParsePayloadByType(const uint8_t* payload, uint16_t length, RtpVideoCodecTypes type, ParsedPayload* parsed) {
  switch (type) {
    case RtpVideoTypeH265:
      parsed->h265.kind = -1;
      parsed->h265.start = false;
      parsed->h265.end = false;
      return ParseH265Payload(payload, length, &parsed->h265);
    default:
      // VP8 is the kit's parser, which the stand-in does not have.
      return false;
  }
}

int32_t RTPReceiverVideo::ReceivePayloadByType(WebRtcRTPHeader* rtp_header, const uint8_t* payload,
                                               uint16_t length) {
  const auto record = payloads_.find(int8_t(rtp_header->header.payload_type));
  if (record == payloads_.end()) return -1;
  switch (record->second->video_codec_type) {
    case kRtpVideoGeneric:
      return ReceiveGenericPayload(rtp_header, payload, length);
    case RtpVideoTypeH265:
      return ReceiveH265Payload(rtp_header, payload, length);
    default:
      // VP8 and H.264 are the kit's receivers, which the stand-in does not have.
      return -1;
  }
}

int32_t RTPReceiverVideo::ReceiveH265Payload(WebRtcRTPHeader* rtp_header, const uint8_t* payload,
                                             uint16_t length) {
  if (!ParsePayloadByType(payload, length, RtpVideoTypeH265, &parsed_)) return -1;
  const ParsedH265Payload& h265 = parsed_.h265;
  if (h265.length == 0) return 0;
  rtp_header->frame_type = h265.frame_type;
  rtp_header->video_header.codec = RtpVideoTypeH265;
  rtp_header->video_header.is_first_packet_in_frame = h265.kind != kH265Fragmentation || h265.start;
  rtp_header->video_header.codec_header.H265 = H265RtpHeader{h265.kind, h265.start, h265.end};
  return payload_sink_->OnReceivedPayloadData(h265.data, h265.length, rtp_header) == 0 ? 0 : -1;
}

}  // namespace webrtc
