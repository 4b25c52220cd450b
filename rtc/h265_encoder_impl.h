// The real-time stack's H.265 encoder: the kit's video encoder interface over
// the codec library's encoder. Each captured frame is copied into an encoder
// picture, encoded at once, and its NAL units are handed on as one encoded
// frame with one fragmentation entry per unit.
#pragma once

#include "hevc/hevc.h"
#include "rtc/h265.h"
#include "rtc/kit/common_types.h"

namespace webrtc {

class H265EncoderImpl : public H265Encoder {
 public:
  H265EncoderImpl();
  ~H265EncoderImpl() override;

  int32_t InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores,
                     uint32_t max_payload_size) override;
  int32_t Encode(const I420VideoFrame& input_image, const CodecSpecificInfo* codec_specific_info,
                 const std::vector<FrameType>* frame_types) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t SetChannelParameters(uint32_t packet_loss, int rtt) override;
  int32_t SetRates(uint32_t new_bitrate_kbit, uint32_t frame_rate) override;
  int32_t SetPeriodicKeyFrames(bool enable) override;
  int32_t CodecConfigParameters(uint8_t* buffer, int32_t size) override;

  // The encoder's release hook for input pictures (reached through a thunk).
  virtual void ReleaseImage(encoder_context* encoder, picture* pic);

 private:
  // Collects the encoder's packets into the encoded frame and hands it on.
  void GetEncodedPartitions(const I420VideoFrame& input_image);
  bool AppendToBuffer(const uint8_t* data, size_t length);
  // A started encoder with the wrapper's options and release hook; false when
  // none can be made.
  bool CreateEncoder();
  void FreeBuffer();

  EncodedImage encoded_image_;
  EncodedImageCallback* encoded_complete_callback_ = nullptr;
  VideoCodec codec_{};
  bool inited_ = false;
  encoder_context* encoder_ = nullptr;
};

}  // namespace webrtc
