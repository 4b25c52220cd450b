#include "rtc/rtp_video_header_h265.h"

namespace webrtc {

void CopyCodecInfoToRtpHeader(const CodecSpecificInfo* info, RTPVideoHeader** rtp) {
  if (!info) {
    *rtp = nullptr;
    return;
  }
  switch (info->codec_type) {
    case VideoCodecTypeH265:
      (*rtp)->codec = RtpVideoTypeH265;
      (*rtp)->codec_header.H265 = H265RtpHeader{};
      (*rtp)->simulcast_idx = info->codec_specific.H265.simulcast_idx;
      return;
    default:
      // The kit's VP8 copy is not part of the stand-in.
      *rtp = nullptr;
      return;
  }
}

}  // namespace webrtc
