// The kit's video part of the RTP sender: payload registration and per-frame
// dispatch to the payload format of the codec. H.265 is the system's addition
// (rtc/rtp_sender_video_h265.cc); the stand-in sends generic payloads whole and
// has no VP8 or H.264 packetizers and no FEC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "rtc/kit/common_types.h"
#include "rtc/kit/encoded_image.h"
#include "rtc/kit/rtp_defines.h"
#include "rtc/kit/rtp_sender.h"

namespace webrtc {

class RTPSenderVideo {
 public:
  explicit RTPSenderVideo(RTPSender* rtp_sender) : rtp_sender_(rtp_sender) {}

  int32_t RegisterPayloadType(const char* payload_name, int8_t payload_type, uint32_t max_rate,
                              std::unique_ptr<RtpPayloadRecord>* payload);

  int32_t SendEncodedFrame(RtpVideoCodecTypes video_type, FrameType frame_type, int8_t payload_type,
                           uint32_t capture_timestamp, int64_t capture_time_ms, const uint8_t* payload_data,
                           size_t payload_size, const RTPFragmentationHeader* fragmentation,
                           const RTPVideoTypeHeader* rtp_type_header);

  int32_t SendH265(FrameType frame_type, int8_t payload_type, uint32_t capture_timestamp,
                   int64_t capture_time_ms, const uint8_t* payload_data, size_t payload_size,
                   const RTPFragmentationHeader* fragmentation, const RTPVideoTypeHeader* rtp_type_header);

  // The buffer that each packet is built in.
  static constexpr size_t kPacketBufferSize = 1500;

 private:
  // The kit's senders that H.265 sits beside.
  int32_t SendGeneric(int8_t payload_type, uint32_t capture_timestamp, int64_t capture_time_ms,
                      const uint8_t* payload_data, size_t payload_size);
  int32_t SendByKitPacketizer(RtpVideoCodecTypes video_type);

  std::mutex send_video_critsect_;
  RTPSender* rtp_sender_;
};

}  // namespace webrtc
