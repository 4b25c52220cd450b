// The H.265 part of the kit's RTP video header: the packet kind of the payload
// format and, for fragmentation units, their S and E bits.
#pragma once

#include <cstdint>

namespace webrtc {

enum H265PacketKind : int32_t {
  kH265SingleNalu = 0,
  kH265Aggregation = 1,
  kH265Fragmentation = 2,
};

struct H265RtpHeader {
  int32_t kind = -1;  // an H265PacketKind, -1 where it is not filled
  bool start = false;
  bool end = false;
};

}  // namespace webrtc
