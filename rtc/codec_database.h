// The coding module's codec database: the built-in codec list, encoder and
// decoder creation by codec type, and the send-codec comparison that decides
// when the encoder must be rebuilt.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "rtc/kit/common_types.h"
#include "rtc/kit/video_codec_interface.h"

namespace webrtc {

constexpr uint8_t H265PayloadType = 125;

class CodecDatabase {
 public:
  static int NumberOfCodecs();
  static bool CodecByIndex(int list_id, VideoCodec* settings);
  static bool CodecByType(VideoCodecType codec_type, VideoCodec* settings);

  static std::unique_ptr<VideoDecoder> CreateDecoderForType(VideoCodecType type);
  static std::unique_ptr<VideoEncoder> CreateEncoderForType(VideoCodecType type);

  // True when there is no encoder or a setting that the encoder is built for
  // differs; start bit rate and frame rate do not count.
  bool NeedsEncoderReset(const VideoCodec& new_send_codec) const;

  // Makes the send codec current: a new encoder when NeedsEncoderReset says
  // so, else new rates for the current one. 0, or the encoder's error.
  int32_t SetSendCodec(const VideoCodec& send_codec, int number_of_cores, uint32_t max_payload_size,
                       EncodedImageCallback* callback);
  VideoEncoder* encoder() const { return encoder_.get(); }
  const VideoCodec& send_codec() const { return send_codec_; }

  void RegisterReceiveCodec(const VideoCodec& receive_codec, int number_of_cores);
  // The decoder for frames of the payload type; made for its first frame and
  // replaced when frames of another payload type arrive. Null when the type
  // has no registered codec or no decoder.
  VideoDecoder* DecoderForPayloadType(uint8_t payload_type, DecodedImageCallback* callback);

 private:
  std::unique_ptr<VideoEncoder> encoder_;
  VideoCodec send_codec_{};

  struct ReceiveCodec {
    VideoCodec settings;
    int number_of_cores;
  };
  std::map<uint8_t, ReceiveCodec> receive_codecs_;
  std::unique_ptr<VideoDecoder> decoder_;
  uint8_t decoder_payload_type_ = 0;
};

}  // namespace webrtc
