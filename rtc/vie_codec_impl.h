// The video engine's check of codec settings handed to it.
#pragma once

#include "rtc/kit/common_types.h"

namespace webrtc {

class ViECodecImpl {
 public:
  static bool CodecValid(const VideoCodec& video_codec);
};

}  // namespace webrtc
