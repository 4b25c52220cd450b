// The H.265 parts of the RTP video sender: payload registration by name, the
// per-frame dispatch and the H.265 send path.
#include <algorithm>

#include "rtc/kit/logging.h"
#include "rtc/kit/rtp_sender_video.h"
#include "rtc/rtp_format_h265.h"
#include "rtc/video_payload_name.h"

namespace webrtc {

// An unknown name is not refused; its record gets the generic type. The new record replaces
// whatever *payload held and belongs to the caller.
int32_t RTPSenderVideo::RegisterPayloadType(const char* payload_name, int8_t payload_type, uint32_t max_rate,
                                            std::unique_ptr<RtpPayloadRecord>* payload) {
  std::lock_guard<std::mutex> lock(send_video_critsect_);
  *payload = VideoPayloadRecord(payload_name, VideoTypeOfPayloadName(payload_name), max_rate);
  return 0;
}

int32_t RTPSenderVideo::SendEncodedFrame(RtpVideoCodecTypes video_type, FrameType frame_type,
                                         int8_t payload_type, uint32_t capture_timestamp,
                                         int64_t capture_time_ms, const uint8_t* payload_data,
                                         size_t payload_size, const RTPFragmentationHeader* fragmentation,
                                         const RTPVideoTypeHeader* rtp_type_header) {
  // An empty frame fails before the dispatch, whatever its codec type.
  if (payload_size == 0) return -1;
  switch (video_type) {
    case kRtpVideoGeneric:
      return SendGeneric(payload_type, capture_timestamp, capture_time_ms, payload_data, payload_size);
    case kRtpVideoVp8:
    case kRtpVideoH264:
      return SendByKitPacketizer(video_type);
    case RtpVideoTypeH265:
      return SendH265(frame_type, payload_type, capture_timestamp, capture_time_ms, payload_data, payload_size,
                      fragmentation, rtp_type_header);
    // Nothing is sent for this type, yet the caller gets 0, the same result as a sent H.265 frame.
    case kRtpVideoNone:
      break;
  }
  return 0;
}

int32_t RTPSenderVideo::SendH265(FrameType frame_type, int8_t payload_type, uint32_t capture_timestamp,
                                 int64_t capture_time_ms, const uint8_t* payload_data, size_t payload_size,
                                 const RTPFragmentationHeader* fragmentation,
                                 const RTPVideoTypeHeader* rtp_type_header) {
  const size_t header_length = rtp_sender_->RTPHeaderLength();
  // Both sizes are unsigned, so without this check a header longer than the buffer would make the
  // subtraction below wrap to a huge payload limit. Equality is refused too, as it leaves no room
  // for payload.
  if (header_length >= kPacketBufferSize) return -1;
  // Each payload is written straight after the header in a fixed buffer.
  const size_t max_payload_length = std::min(rtp_sender_->MaxPayloadLength(), kPacketBufferSize - header_length);
  H265Packetizer packetizer =
      fragmentation ? H265Packetizer(payload_data, payload_size, max_payload_length, *fragmentation)
                    : H265Packetizer(payload_data, payload_size, max_payload_length);
  bool last = false;
  while (!last) {
    uint8_t packet[kPacketBufferSize] = {};
    size_t payload_length = 0;
    // The payload is taken before the header is built because the header needs last, which is
    // known only after this call. A failure here ends the frame with -1, but packets already
    // handed on stay sent.
    if (packetizer.TakeNextPacket(packet + header_length, &payload_length, &last) < 0) return -1;
    rtp_sender_->BuildRTPheader(packet, payload_type, last, capture_timestamp, capture_time_ms);
    // A failed send is only logged. The loop goes on with the remaining packets, and the method
    // still returns 0.
    if (rtp_sender_->SendToNetwork(packet, payload_length, header_length, capture_time_ms, kAllowRetransmission,
                                   true) == -1) {
      LOG(LS_WARNING) << "RTPSenderVideo::SendH265 failed to send packet number "
                      << rtp_sender_->SequenceNumber();
    }
  }
  return 0;
}

}  // namespace webrtc
