// RTP header records of the kit and the receiving side's payload sink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtc/h265_rtp_header.h"
#include "rtc/kit/common_types.h"

namespace webrtc {

struct RTPVideoHeaderVP8 {
  bool non_reference;
  int16_t picture_id;
  int16_t tl0_pic_idx;
  uint8_t temporal_idx;
  bool layer_sync;
  int key_idx;
  int partition_id;
  bool beginning_of_partition;
};

union RTPVideoTypeHeader {
  RTPVideoHeaderVP8 VP8;
  H265RtpHeader H265;
  RTPVideoTypeHeader() : H265() {}
};

struct RTPVideoHeader {
  uint16_t width = 0;
  uint16_t height = 0;
  bool is_first_packet_in_frame = false;
  uint8_t simulcast_idx = 0;
  RtpVideoCodecTypes codec = kRtpVideoNone;
  RTPVideoTypeHeader codec_header;
};

struct RTPHeader {
  bool marker_bit = false;
  uint8_t payload_type = 0;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  size_t header_length = 0;
};

struct WebRtcRTPHeader {
  RTPHeader header;
  FrameType frame_type = kDeltaFrame;
  RTPVideoHeader video_header;
};

// Where the RTP receiver hands parsed payloads (the coding module's jitter buffer).
class RtpData {
 public:
  virtual ~RtpData() = default;
  virtual int32_t OnReceivedPayloadData(const uint8_t* payload_data, uint16_t payload_size,
                                        const WebRtcRTPHeader* rtp_header) = 0;
};

// Payload registration record of the sender and the receiver.
struct RtpPayloadRecord {
  char name[kPayloadNameSize] = {};
  bool audio = false;
  RtpVideoCodecTypes video_codec_type = kRtpVideoNone;
  uint32_t max_rate = 0;
};

}  // namespace webrtc
