// The kit's RTCP feedback messages that ask a sender for a key frame: picture
// loss indication (RFC 4585 section 6.3.1) and full intra request (RFC 5104
// section 4.3.1). They share the call's UDP path with RTP (RFC 5761).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {

// RTP and RTCP on one port: RTCP packet types 192 to 223 take the place of the
// marker bit and payload type.
bool IsRtcpPacket(const uint8_t* packet, size_t length);

// A picture loss indication from sender_ssrc about the stream media_ssrc.
std::vector<uint8_t> BuildPictureLossIndication(uint32_t sender_ssrc, uint32_t media_ssrc);

// True when the compound packet holds a picture loss indication or a full
// intra request for media_ssrc. Malformed packets ask for nothing.
bool RequestsKeyFrame(const uint8_t* packet, size_t length, uint32_t media_ssrc);

}  // namespace webrtc
