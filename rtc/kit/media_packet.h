// The coding module's records of one received media packet and of an assembled
// frame. Their codec cases for H.265 are the system's (rtc/media_packet_h265.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtc/kit/common_types.h"
#include "rtc/kit/encoded_image.h"
#include "rtc/kit/rtp_defines.h"
#include "rtc/kit/video_codec_interface.h"

namespace webrtc {

enum VCMNaluCompleteness { kNaluUnset = 0, kNaluComplete = 1, kNaluStart = 2, kNaluIncomplete = 3, kNaluEnd = 4 };

struct MediaPacket {
  MediaPacket(const uint8_t* data, size_t size, const WebRtcRTPHeader& rtp_header);

  void SetCodecFromRtpHeader(const WebRtcRTPHeader& rtp_header);

  uint8_t payload_type;
  uint32_t timestamp;
  uint16_t sequence_number;
  std::vector<uint8_t> data;
  bool marker_bit;
  FrameType frame_type;
  VideoCodecType codec = kVideoCodecUnknown;
  bool is_first_packet = false;
  VCMNaluCompleteness complete_nalu = kNaluUnset;
  bool insert_start_code = false;
  RTPVideoHeader video_header;
};

// One frame as the jitter buffer hands it to the decoder.
struct EncodedFrame {
  void TakeCodecInfoFromRtpHeader(const MediaPacket& packet);

  EncodedImage image;
  std::vector<uint8_t> data;  // image.buffer points here
  uint8_t payload_type = 0;
  bool missing_frames = false;
  int64_t render_time_ms = 0;
  CodecSpecificInfo codec_specific_info{};
  bool codec_info_set = false;
};

}  // namespace webrtc
