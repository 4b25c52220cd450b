// The copy of an encoded frame's codec-specific info into the RTP video header.
#pragma once

#include "rtc/kit/rtp_defines.h"
#include "rtc/kit/video_codec_interface.h"

namespace webrtc {

// Fills *rtp from the info; *rtp becomes null without info or for a codec
// type that has no RTP video header.
void CopyCodecInfoToRtpHeader(const CodecSpecificInfo* info, RTPVideoHeader** rtp);

}  // namespace webrtc
