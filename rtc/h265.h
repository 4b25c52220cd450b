// The real-time stack's H.265 encoder and decoder, made by codec type in the
// codec database.
#pragma once

#include "rtc/kit/video_codec_interface.h"

namespace webrtc {

class H265Encoder : public VideoEncoder {
 public:
  static H265Encoder* Create();
};

class H265Decoder : public VideoDecoder {
 public:
  static H265Decoder* Create();
};

}  // namespace webrtc
