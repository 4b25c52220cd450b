// The H.265 parts of channel set-up and of frame delivery from the capturer.
#include "rtc/kit/vie_channel.h"

namespace webrtc {

int ViEChannel::InitDefaults() {
  std::lock_guard<std::mutex> lock(send_crit_);
  // The kit's own set-up registers VP8 here; the stand-in has no VP8 codec.
  VideoCodec h265;
  if (CodecDatabase::CodecByType(VideoCodecTypeH265, &h265)) {
    if (RegisterSendPayload(h265) != 0) return -1;
    if (receiver_.RegisterReceivePayload(h265.pl_name, int8_t(h265.pl_type), h265.max_bitrate) != 0) return -1;
    {
      std::lock_guard<std::mutex> receive_lock(receive_crit_);
      receive_codecs_.RegisterReceiveCodec(h265, number_of_cores_);
    }
    codec_database_.SetSendCodec(h265, number_of_cores_, uint32_t(rtp_sender_.MaxPayloadLength()), this);
  }
  return 0;
}

void ViEChannel::OnCapturedFrame(const I420VideoFrame& video_frame) {
  std::lock_guard<std::mutex> lock(send_crit_);
  VideoEncoder* encoder = codec_database_.encoder();
  if (!encoder) return;
  const std::vector<FrameType> frame_types = NextFrameTypes();
  if (codec_database_.send_codec().codec_type == VideoCodecTypeH265) {
    CodecSpecificInfo info{};
    info.codec_type = VideoCodecTypeH265;
    encoder->Encode(video_frame, &info, &frame_types);
    return;
  }
  encoder->Encode(video_frame, nullptr, &frame_types);
}

}  // namespace webrtc
