// The video type a payload name stands for, and the payload record made of
// them, shared by the RTP video sender and receiver.
#pragma once

#include <cstdint>
#include <memory>

#include "rtc/kit/rtp_defines.h"

namespace webrtc {

// VP8, H264 and H265 by their prefix, case-blind; I420 and any other name
// are generic.
RtpVideoCodecTypes VideoTypeOfPayloadName(const char* payload_name);

std::unique_ptr<RtpPayloadRecord> VideoPayloadRecord(const char* payload_name, RtpVideoCodecTypes video_type,
                                                     uint32_t max_rate);

}  // namespace webrtc
